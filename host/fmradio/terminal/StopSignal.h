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
  // The exit status of a run ended by a stop request, as shells report a program ended by the
  // signal: 128 + its number (130 for Ctrl-C, 143 for SIGTERM).
  static int ExitStatus();
};
}  // namespace VantrelFm
