/*
 * Creates the one shared recorder on first use and resets its six records in turn, each under its
 * own lock.
 */
#include "HostRecorder.h"

namespace VantrelHost
{
cHostRecorder& cHostRecorder::Instance()
{
  static cHostRecorder recorder;
  return recorder;
}

void cHostRecorder::Reset()
{
  cHostLog::Reset();
  cHostRegistry::Reset();
  cHostChannels::Reset();
  cHostPackets::Reset();
  cHostCodecs::Reset();
  cHostGui::Reset();
}
}  // namespace VantrelHost
