/*
 * Hands out heap packets and keeps each pointer in m_Outstanding until it is freed, so membership
 * in that set decides what may be deleted. The counts and the allocation fault share one mutex
 * with the set.
 */
#include "HostPackets.h"

#include <cstdint>

namespace VantrelHost
{
void cHostPackets::Reset()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  FreeAllLocked();
  m_PacketsAllocated = 0;
  m_PacketsRefused = 0;
  m_BadFrees = 0;
  m_FailAllocations = 0;
}

DemuxPacket* cHostPackets::AllocateDemuxPacket(int payloadSize)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (payloadSize < 0 || m_FailAllocations != 0)
  {
    // Only a positive count runs down: 2 refuses two requests and lets the third through, while -1
    // stays and refuses until it is changed. A negative size also uses up one of the count.
    if (m_FailAllocations > 0)
      --m_FailAllocations;
    ++m_PacketsRefused;
    return nullptr;
  }
  DemuxPacket* packet = new DemuxPacket();
  // The trailing () zeroes the payload. Size 0 gives a null pData, which delete[] accepts later.
  packet->pData = payloadSize > 0 ? new uint8_t[static_cast<size_t>(payloadSize)]() : nullptr;
  packet->iSize = payloadSize;
  packet->iStreamId = -1;
  packet->pts = 0.0;
  packet->dts = 0.0;
  packet->duration = 0.0;
  m_Outstanding.insert(packet);
  ++m_PacketsAllocated;
  return packet;
}

void cHostPackets::FreeDemuxPacket(DemuxPacket* packet)
{
  if (!packet)
    return;
  std::lock_guard<std::mutex> lock(m_Lock);
  auto it = m_Outstanding.find(packet);
  // Checked before the packet is touched, so a foreign pointer is not dereferenced.
  if (it == m_Outstanding.end())
  {
    ++m_BadFrees;
    return;
  }
  m_Outstanding.erase(it);
  delete[] packet->pData;
  delete packet;
}

void cHostPackets::FailPacketAllocations(int count)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_FailAllocations = count;
}

size_t cHostPackets::PacketsAllocated() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_PacketsAllocated;
}

size_t cHostPackets::PacketAllocationsRefused() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_PacketsRefused;
}

size_t cHostPackets::PacketsOutstanding() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Outstanding.size();
}

size_t cHostPackets::BadPacketFrees() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_BadFrees;
}

// The counts stay as they are. Pointers the caller still holds are dangling afterwards, and
// freeing one counts as a bad free.
void cHostPackets::FreeAllPackets()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  FreeAllLocked();
}

// Needs m_Lock held. The set holds dangling pointers until the clear at the end.
void cHostPackets::FreeAllLocked()
{
  for (DemuxPacket* packet : m_Outstanding)
  {
    delete[] packet->pData;
    delete packet;
  }
  m_Outstanding.clear();
}
}  // namespace VantrelHost
