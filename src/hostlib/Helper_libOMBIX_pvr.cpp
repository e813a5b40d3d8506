/*
 * Passes channel records, update requests and demux packets between the add-on and the host's PVR
 * library. Each call fetches its function from the binding by index and adds the binding's handle
 * and context. Without a bound entry the calls do nothing, and packet allocation returns null.
 */
#include "Helper_libOMBIX_pvr.h"

#include "OmbixHostLibraries.h"

namespace
{
// Positions in ENTRY_NAMES from 0, not a call order: the free function is listed before the
// allocate function, so they are 15 and 16. The type given to Entry has to fit the name at that
// index.
enum eEntry
{
  eTransferChannelEntry = 3,
  eTriggerChannelUpdate = 8,
  eFreeDemuxPacket = 15,
  eAllocateDemuxPacket = 16
};
}  // namespace

const char* const CHelper_libOMBIX_pvr::ENTRY_NAMES[ENTRY_COUNT] = {
  "PVR_register_me",
  "PVR_unregister_me",
  "PVR_transfer_epg_entry",
  "PVR_transfer_channel_entry",
  "PVR_transfer_timer_entry",
  "PVR_transfer_recording_entry",
  "PVR_add_menu_hook",
  "PVR_recording",
  "PVR_trigger_channel_update",
  "PVR_trigger_channel_groups_update",
  "PVR_trigger_timer_update",
  "PVR_trigger_recording_update",
  "PVR_trigger_epg_update",
  "PVR_transfer_channel_group",
  "PVR_transfer_channel_group_member",
  "PVR_free_demux_packet",
  "PVR_allocate_demux_packet"};

CHelper_libOMBIX_pvr::CHelper_libOMBIX_pvr()
  : m_Binding(OMBIX_LIB_PVR, ENTRY_NAMES, ENTRY_COUNT)
{
}

CHelper_libOMBIX_pvr::~CHelper_libOMBIX_pvr() = default;

bool CHelper_libOMBIX_pvr::RegisterMe(void* handle) { return m_Binding.Register(handle); }

void CHelper_libOMBIX_pvr::TransferChannelEntry(const ADDON_HANDLE handle,
                                                const PVR_CHANNEL* channel)
{
  if (auto entry = m_Binding.Entry<PVR_transfer_channel_entry_t>(eTransferChannelEntry))
    entry(m_Binding.Handle(), m_Binding.Context(), handle, channel);
}

void CHelper_libOMBIX_pvr::TriggerChannelUpdate()
{
  if (auto entry = m_Binding.Entry<PVR_trigger_channel_update_t>(eTriggerChannelUpdate))
    entry(m_Binding.Handle(), m_Binding.Context());
}

DemuxPacket* CHelper_libOMBIX_pvr::AllocateDemuxPacket(int payloadSize)
{
  auto entry = m_Binding.Entry<PVR_allocate_demux_packet_t>(eAllocateDemuxPacket);
  // Null here looks the same to the caller as a host without a packet, so one test covers both.
  if (!entry)
    return nullptr;
  return entry(m_Binding.Handle(), m_Binding.Context(), payloadSize);
}

// For packets from AllocateDemuxPacket: the host made them, so they go back to it rather than to
// delete or free.
void CHelper_libOMBIX_pvr::FreeDemuxPacket(DemuxPacket* packet)
{
  if (auto entry = m_Binding.Entry<PVR_free_demux_packet_t>(eFreeDemuxPacket))
    entry(m_Binding.Handle(), m_Binding.Context(), packet);
}
