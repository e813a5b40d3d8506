#pragma once
// Helper for the host's PVR service library: registration, channel transfer, list updates and
// demux packets.

#include <cstddef>

#include "HostLibraryBinding.h"
#include "OmbixAddonTypes.h"
#include "OmbixPvrTypes.h"

class CHelper_libOMBIX_pvr
{
public:
  static const size_t ENTRY_COUNT = 17;
  static const char* const ENTRY_NAMES[ENTRY_COUNT];

  CHelper_libOMBIX_pvr();
  virtual ~CHelper_libOMBIX_pvr();
  CHelper_libOMBIX_pvr(const CHelper_libOMBIX_pvr&) = delete;
  CHelper_libOMBIX_pvr& operator=(const CHelper_libOMBIX_pvr&) = delete;

  bool RegisterMe(void* handle);

  // The host copies the record during the call.
  void TransferChannelEntry(const ADDON_HANDLE handle, const PVR_CHANNEL* channel);
  // Asks the host to fetch the channel list again.
  void TriggerChannelUpdate();
  // A host packet with a payload of the given size, or null when the host has none.
  DemuxPacket* AllocateDemuxPacket(int payloadSize);
  void FreeDemuxPacket(DemuxPacket* packet);

private:
  cHostLibraryBinding m_Binding;
};
