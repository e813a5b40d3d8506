#pragma once
// The PVR library's channel list: the channel entries the add-on transfers (copied during the
// call, with the handle the host passed to GetChannels) and the channel-update triggers. A
// listing can hand the entries to a sink as they come instead of keeping them. Every member is
// thread-safe.

#include <functional>
#include <mutex>
#include <vector>

#include "OmbixAddonTypes.h"
#include "OmbixPvrTypes.h"

namespace VantrelHost
{
struct sChannelEntry
{
  const ADDON_HANDLE_STRUCT* transferHandle;  // the handle the host passed to GetChannels
  PVR_CHANNEL channel;                        // copied during the call
};

class cHostChannels
{
public:
  cHostChannels() = default;
  cHostChannels(const cHostChannels&) = delete;
  cHostChannels& operator=(const cHostChannels&) = delete;

  // Forgets the entries and the triggers (a sink stays).
  void Reset();

  void TransferChannelEntry(const ADDON_HANDLE_STRUCT* handle, const PVR_CHANNEL* channel);
  // While a sink is set, each transferred entry goes to it first, and is only recorded when the
  // sink does not take it (returns false): a listing of many channels is not kept twice.
  using ChannelSink = std::function<bool(const ADDON_HANDLE_STRUCT*, const PVR_CHANNEL&)>;
  void SetChannelSink(ChannelSink sink);
  std::vector<sChannelEntry> ChannelEntries() const;
  void ClearChannelEntries();
  void TriggerChannelUpdate();
  int ChannelUpdateTriggers() const;

private:
  mutable std::mutex m_Lock;
  std::vector<sChannelEntry> m_ChannelEntries;
  ChannelSink m_ChannelSink;
  int m_ChannelUpdateTriggers = 0;
};
}  // namespace VantrelHost
