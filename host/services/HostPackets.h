#pragma once
// The PVR library's demux packets: allocated with the payload the add-on asks for, freed by the
// host once its demux reader has consumed them, counted, with the fault that makes allocations
// fail. Every member is thread-safe.

#include <cstddef>
#include <mutex>
#include <set>

#include "OmbixPvrTypes.h"

namespace VantrelHost
{
class cHostPackets
{
public:
  cHostPackets() = default;
  cHostPackets(const cHostPackets&) = delete;
  cHostPackets& operator=(const cHostPackets&) = delete;

  // Frees the outstanding packets, forgets the counts and turns the fault off.
  void Reset();

  // A packet with a zeroed payload of `payloadSize` bytes (none for 0); null on a negative
  // size or while the allocation fault is active.
  DemuxPacket* AllocateDemuxPacket(int payloadSize);
  // Frees a packet handed out by AllocateDemuxPacket; the demux reader calls it once it has
  // consumed the packet. An unknown pointer is counted, not freed.
  void FreeDemuxPacket(DemuxPacket* packet);
  // Fault: the next `count` allocations fail (-1: every allocation fails, 0: none).
  void FailPacketAllocations(int count);
  size_t PacketsAllocated() const;  // successful allocations since Reset
  size_t PacketAllocationsRefused() const;
  size_t PacketsOutstanding() const;  // allocated and not yet freed
  size_t BadPacketFrees() const;      // frees of pointers that were not outstanding
  void FreeAllPackets();

private:
  void FreeAllLocked();

  mutable std::mutex m_Lock;
  std::set<DemuxPacket*> m_Outstanding;
  size_t m_PacketsAllocated = 0;
  size_t m_PacketsRefused = 0;
  size_t m_BadFrees = 0;
  int m_FailAllocations = 0;
};
}  // namespace VantrelHost
