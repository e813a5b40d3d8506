#pragma once
// The host's signal display: asks the add-on for the signal status (SignalStatus) once, or in a
// thread of its own at a fixed interval, and keeps the answers.
//
//   VantrelHost::sSignalReport now = VantrelHost::cSignalPoller::Poll(addon.Pvr());
//   if (now.result == PVR_ERROR_NO_ERROR) puts(now.AdapterStatus().c_str());
//
//   VantrelHost::cSignalPoller poller(addon.Pvr());
//   poller.Start(std::chrono::milliseconds(100));
//   poller.WaitFor([](const VantrelHost::sSignalReport& r) { return r.Stereo(); }, seconds(5));
//   poller.Stop();

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "OmbixPvrTypes.h"

namespace VantrelHost
{
struct sSignalReport
{
  PVR_ERROR result = PVR_ERROR_FAILED;
  PVR_SIGNAL_STATUS status;  // as the add-on left it (zero-filled before the call)

  // The text fields, read up to their first zero byte and never beyond the field.
  std::string AdapterName() const;
  std::string AdapterStatus() const;
  std::string ProviderName() const;
  // "Stereo" in the status text.
  bool Stereo() const;
};

class cSignalPoller
{
public:
  explicit cSignalPoller(const PVRClient& pvr);
  ~cSignalPoller();  // stops the thread
  cSignalPoller(const cSignalPoller&) = delete;
  cSignalPoller& operator=(const cSignalPoller&) = delete;

  // One SignalStatus call with a zero-filled record.
  static sSignalReport Poll(const PVRClient& pvr);

  // Polls every `interval` on a thread of its own; `alsoPoll`, when given, runs after each
  // poll on that thread (another status query of the caller's).
  void Start(std::chrono::milliseconds interval, std::function<void()> alsoPoll = nullptr);
  void Stop();

  uint64_t Polls() const { return m_Polls.load(); }
  uint64_t Answers() const { return m_Answers.load(); }  // polls that returned no error
  // The last answer without error, if any.
  std::optional<sSignalReport> LastAnswer() const;
  // Waits until an answer satisfies `done`, or the time is over.
  bool WaitFor(const std::function<bool(const sSignalReport&)>& done,
               std::chrono::milliseconds timeout) const;

private:
  void Loop(std::chrono::milliseconds interval, const std::function<void()>& alsoPoll);

  const PVRClient& m_Pvr;
  std::thread m_Thread;
  mutable std::mutex m_Lock;
  mutable std::condition_variable m_Changed;
  bool m_StopRequested = false;
  std::optional<sSignalReport> m_Last;
  std::atomic<uint64_t> m_Polls{0};
  std::atomic<uint64_t> m_Answers{0};
};
}  // namespace VantrelHost
