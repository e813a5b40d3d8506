/*
 * Takes channel entries one at a time and either passes them to an installed sink or appends a
 * copy to a list, which readers get as a snapshot. One mutex guards the list, the sink and the
 * trigger count, and TransferChannelEntry releases it while the sink runs.
 */
#include "HostChannels.h"

namespace VantrelHost
{
void cHostChannels::Reset()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_ChannelEntries.clear();
  m_ChannelUpdateTriggers = 0;
}

void cHostChannels::TransferChannelEntry(const ADDON_HANDLE_STRUCT* handle,
                                         const PVR_CHANNEL* channel)
{
  if (!channel)
    return;
  std::unique_lock<std::mutex> lock(m_Lock);
  // Running a copy keeps the function alive if SetChannelSink replaces it during the call; the old
  // sink may therefore still finish after SetChannelSink has returned.
  ChannelSink sink = m_ChannelSink;
  lock.unlock();
  // Outside the lock: the sink may call back into the record.
  if (sink && sink(handle, *channel))
    return;
  lock.lock();
  m_ChannelEntries.push_back(sChannelEntry{handle, *channel});
}

void cHostChannels::SetChannelSink(ChannelSink sink)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_ChannelSink = std::move(sink);
}

std::vector<sChannelEntry> cHostChannels::ChannelEntries() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_ChannelEntries;
}

void cHostChannels::ClearChannelEntries()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_ChannelEntries.clear();
}

void cHostChannels::TriggerChannelUpdate()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ++m_ChannelUpdateTriggers;
}

int cHostChannels::ChannelUpdateTriggers() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_ChannelUpdateTriggers;
}
}  // namespace VantrelHost
