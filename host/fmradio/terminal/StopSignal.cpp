/*
 * Turns the stop signals into a flag that the running work polls, and remembers which signal came
 * for the exit status.
 */
#include "StopSignal.h"

#include <signal.h>

#include <atomic>

namespace VantrelFm
{
namespace
{
std::atomic<bool> s_Requested{false};
// SIGINT is the default, so a stop made through Request() without any signal gives 128 + 2 = 130.
std::atomic<int> s_Signal{SIGINT};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set in a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the number is set in a signal handler");

void OnSignal(int number)
{
  // The number is stored before the flag, so whoever sees the flag set also finds the right
  // number.
  s_Signal = number;
  s_Requested = true;
  // The next one takes the default action.
  signal(number, SIG_DFL);
}
}  // namespace

void cStopSignal::Install()
{
  struct sigaction action;
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART a blocking call such as poll returns with EINTR, and the waiting loop gets
  // to check the flag.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool cStopSignal::Requested() { return s_Requested; }

void cStopSignal::Request() { s_Requested = true; }

int cStopSignal::ExitStatus() { return 128 + s_Signal; }
}  // namespace VantrelFm
