// Stand-in for the host's PVR service library: registration, channel entries, channel-update
// triggers and demux packets.

#include "StandInEntry.h"

using VantrelHost::cHostRecorder;

// The variant built with VANTREL_LACKING_ENTRY lacks "PVR_transfer_epg_entry".

STANDIN_EXPORT void* PVR_register_me(void* handle)
{
  // The context returned here is the one PVR_unregister_me later expects back.
  return cHostRecorder::Instance().Register(VantrelHost::eLibraryPvr, handle);
}

STANDIN_EXPORT void PVR_unregister_me(void* handle, void* context)
{
  cHostRecorder::Instance().Unregister(VantrelHost::eLibraryPvr, handle, context);
}

// The transfer handle goes along with the channel, so the recorder can tell which request an entry
// belongs to.
STANDIN_EXPORT void PVR_transfer_channel_entry(void* /*handle*/, void* /*context*/,
                                               const ADDON_HANDLE transferHandle,
                                               const PVR_CHANNEL* channel)
{
  cHostRecorder::Instance().TransferChannelEntry(transferHandle, channel);
}

// Carries no detail of what changed; the recorder learns only that the add-on asked for an update.
STANDIN_EXPORT void PVR_trigger_channel_update(void* /*handle*/, void* /*context*/)
{
  cHostRecorder::Instance().TriggerChannelUpdate();
}

// The size is passed on unchecked, so zero or negative values reach the recorder too. A packet
// obtained here goes back through PVR_free_demux_packet.
STANDIN_EXPORT DemuxPacket* PVR_allocate_demux_packet(void* /*handle*/, void* /*context*/,
                                                      int payloadSize)
{
  return cHostRecorder::Instance().AllocateDemuxPacket(payloadSize);
}

// Counterpart of PVR_allocate_demux_packet: the recorder handed the packet out, so it also takes
// it back.
STANDIN_EXPORT void PVR_free_demux_packet(void* /*handle*/, void* /*context*/, DemuxPacket* packet)
{
  cHostRecorder::Instance().FreeDemuxPacket(packet);
}

#ifndef VANTREL_LACKING_ENTRY
// Only this name disappears in the variant; the stubs below stay bindable.
STANDIN_UNUSED_ENTRY(PVR_transfer_epg_entry)
#endif
STANDIN_UNUSED_ENTRY(PVR_transfer_timer_entry)
STANDIN_UNUSED_ENTRY(PVR_transfer_recording_entry)
STANDIN_UNUSED_ENTRY(PVR_add_menu_hook)
STANDIN_UNUSED_ENTRY(PVR_recording)
STANDIN_UNUSED_ENTRY(PVR_trigger_channel_groups_update)
STANDIN_UNUSED_ENTRY(PVR_trigger_timer_update)
STANDIN_UNUSED_ENTRY(PVR_trigger_recording_update)
STANDIN_UNUSED_ENTRY(PVR_trigger_epg_update)
STANDIN_UNUSED_ENTRY(PVR_transfer_channel_group)
STANDIN_UNUSED_ENTRY(PVR_transfer_channel_group_member)
