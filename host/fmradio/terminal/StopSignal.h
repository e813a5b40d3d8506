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
  // Signals received so far: a question asked after a stop tells by it whether another came
  // while it waited for the answer.
  static int Count();
  // Catches the next signal again (after one, the handler gives way to the default action):
  // before a question, so that Ctrl-C there ends the wait for the answer and the program ends
  // as stopped, with the settings as they were.
  static void Rearm();
  // The exit status of a run ended by a stop request, as shells report a program ended by the
  // signal: 128 + its number (130 for Ctrl-C, 143 for SIGTERM).
  static int ExitStatus();
};
}  // namespace VantrelFm
