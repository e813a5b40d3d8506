/*
 * Turns stop signals into a flag that is never cleared and that running code polls. The handler
 * touches only lock-free atomics and signal(), which a signal handler may use.
 */
#include "StopSignal.h"

#include <signal.h>

#include <atomic>

namespace VantrelFm
{
namespace
{
std::atomic<bool> s_Requested{false};
std::atomic<int> s_Signal{SIGINT};
std::atomic<int> s_Count{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the number is set in a signal handler");

void OnSignal(int number)
{
  // Stored before the flag, so that code which sees the request also finds its number.
  s_Signal = number;
  s_Requested = true;
  ++s_Count;
  // The next one takes the default action.
  signal(number, SIG_DFL);
}

void CatchStops()
{
  struct sigaction action;
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a wait for input ends
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}
}  // namespace

void cStopSignal::Install()
{
  CatchStops();
  signal(SIGPIPE, SIG_IGN);
}

int cStopSignal::Count() { return s_Count; }

void cStopSignal::Rearm() { CatchStops(); }

bool cStopSignal::Requested() { return s_Requested; }

void cStopSignal::Request() { s_Requested = true; }

// After Request() with no signal received, s_Signal is still SIGINT, giving 128 + 2 = 130.
int cStopSignal::ExitStatus() { return 128 + s_Signal; }
}  // namespace VantrelFm
