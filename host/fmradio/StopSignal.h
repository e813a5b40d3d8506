#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP ask the program to stop: the work in progress ends at its
// next check, streams are closed and the add-on is destroyed. A second signal ends the program
// at once. SIGPIPE is ignored, so that a closed audio pipe shows up as a write error.

namespace VantrelFm
{
class cStopSignal
{
public:
  static void Install();
  static bool Requested();
  static void Request();
};
}  // namespace VantrelFm
