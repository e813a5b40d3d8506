#pragma once
// The host stand-in's memory: what the add-on asked of the four service libraries and the fault
// switches that make a service misbehave, one record per service:
//   cHostLog        the general library's log
//   cHostRegistry   registrations with each library
//   cHostChannels   the PVR library's channel entries and update triggers
//   cHostPackets    the PVR library's demux packets
//   cHostCodecs     the codec library's look-ups
//   cHostGui        the GUI library's windows, their labels and events, the window script
// The recorder is all of them in one object, so that their operations are its own
// (cHostRecorder::Instance().Log(...), .Label(...)). Each record has its own lock, so the
// services do not wait for one another.
//
// The four stand-in libraries and the loader all link this one shared library, so a test or
// the demo reads what the add-on did and flips faults through cHostRecorder::Instance() while
// the add-on talks to the stand-ins it loaded itself. Every member is thread-safe.

#include "HostChannels.h"
#include "HostCodecs.h"
#include "HostGui.h"
#include "HostLog.h"
#include "HostPackets.h"
#include "HostRegistry.h"

namespace VantrelHost
{
class cHostRecorder : public cHostLog,
                      public cHostRegistry,
                      public cHostChannels,
                      public cHostPackets,
                      public cHostCodecs,
                      public cHostGui
{
public:
  static cHostRecorder& Instance();

  // Forgets every record and turns every fault off (the log echo setting stays).
  void Reset();

private:
  cHostRecorder() = default;
};
}  // namespace VantrelHost
