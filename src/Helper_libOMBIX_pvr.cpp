/*
 * Gives the add-on typed calls into the host's PVR library. RegisterMe binds the library and
 * obtains a context, and after that the calls go through a table of untyped slots, each cast to
 * its function type and given the stored handle and context. A call whose slot is null does
 * nothing, or returns null where a packet is expected. The destructor unregisters and closes the
 * library.
 */
#include "Helper_libOMBIX_pvr.h"

#include "HostLibraryBinding.h"
#include "OmbixHostLibraries.h"

namespace
{
// Each value is a position in ENTRY_NAMES and so in m_Entries; 8, for example, is
// "PVR_trigger_channel_update". Renumber these whenever the name list changes.
enum eEntry
{
  eRegisterMe = 0,
  eUnregisterMe = 1,
  eTransferChannelEntry = 3,
  eTriggerChannelUpdate = 8,
  eFreeDemuxPacket = 15,
  eAllocateDemuxPacket = 16
};
}  // namespace

// The register function must stay first, because Register calls slot 0. Every name has to resolve,
// even one without a wrapper here, or RegisterMe fails.
const char* const CHelper_libOMBIX_pvr::ENTRY_NAMES[ENTRY_COUNT] = {
  "PVR_register_me", "PVR_unregister_me", "PVR_transfer_epg_entry", "PVR_transfer_channel_entry",
  "PVR_transfer_timer_entry", "PVR_transfer_recording_entry", "PVR_add_menu_hook",
  "PVR_recording", "PVR_trigger_channel_update", "PVR_trigger_channel_groups_update",
  "PVR_trigger_timer_update", "PVR_trigger_recording_update", "PVR_trigger_epg_update",
  "PVR_transfer_channel_group", "PVR_transfer_channel_group_member", "PVR_free_demux_packet",
  "PVR_allocate_demux_packet"};

CHelper_libOMBIX_pvr::~CHelper_libOMBIX_pvr()
{
  HostLibraryBinding::Release(m_Library, m_Entries[eUnregisterMe], m_Handle, m_Context);
}

bool CHelper_libOMBIX_pvr::RegisterMe(void* handle)
{
  // Stored before binding, since the destructor passes it to the unregister call.
  m_Handle = handle;
  return HostLibraryBinding::Register(handle, OMBIX_LIB_PVR, ENTRY_NAMES, m_Entries, ENTRY_COUNT,
                                      m_Library, m_Context);
}

void CHelper_libOMBIX_pvr::TransferChannelEntry(const ADDON_HANDLE handle,
                                                const PVR_CHANNEL* channel)
{
  if (m_Entries[eTransferChannelEntry])
    HostLibraryBinding::Entry<PVR_transfer_channel_entry_t>(m_Entries[eTransferChannelEntry])(
      m_Handle, m_Context, handle, channel);
}

void CHelper_libOMBIX_pvr::TriggerChannelUpdate()
{
  if (m_Entries[eTriggerChannelUpdate])
    HostLibraryBinding::Entry<PVR_trigger_channel_update_t>(m_Entries[eTriggerChannelUpdate])(
      m_Handle, m_Context);
}

DemuxPacket* CHelper_libOMBIX_pvr::AllocateDemuxPacket(int payloadSize)
{
  if (!m_Entries[eAllocateDemuxPacket])
    return nullptr;
  return HostLibraryBinding::Entry<PVR_allocate_demux_packet_t>(m_Entries[eAllocateDemuxPacket])(
    m_Handle, m_Context, payloadSize);
}

void CHelper_libOMBIX_pvr::FreeDemuxPacket(DemuxPacket* packet)
{
  if (m_Entries[eFreeDemuxPacket])
    HostLibraryBinding::Entry<PVR_free_demux_packet_t>(m_Entries[eFreeDemuxPacket])(
      m_Handle, m_Context, packet);
}
