#pragma once
// Process-wide state of the replay device: the loaded scene, the pacing speed, the counters of
// injected faults and the statistics that tests query (opens, closes, streaming attempts,
// buffers delivered, centre frequencies set). Created on first use, when the scene named by
// VANTREL_SCENE (if any) is loaded; never destroyed, so that a device thread still streaming at
// process exit finds it intact.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <chrono>
#include <condition_variable>
#include <functional>

#include "ReplayScene.h"
#include "SceneMixer.h"

class cReplayState
{
public:
  static cReplayState& Instance();
  static constexpr size_t MAX_HISTORY = 1 << 20;  // centre frequencies kept per scene

  // Replaces the scene (null: no dongles) and resets speed, fault counters and statistics.
  void SetScene(std::shared_ptr<const cReplayScene> scene);
  bool LoadFile(const std::string& path);
  bool LoadJson(const std::string& json);
  std::string LastError();

  std::shared_ptr<const cReplayScene> Scene();
  // A dongle's name with a lifetime beyond the scene's, for rtlsdr_get_device_name().
  const char* InternName(const std::string& name);

  // Returns the result code a call should fail with (0: no fault) and counts the call; calls
  // are counted per function and dongle.
  int CheckFault(const sReplayFaultRule& rule, const std::string& function, uint32_t dongle);
  // Counts one streaming attempt and returns its number, from 0.
  uint64_t NextStreamAttempt() { return m_StreamAttempts.fetch_add(1); }

  double Speed() const { return m_Speed.load(std::memory_order_relaxed); }
  void SetSpeed(double speed) { m_Speed.store(speed, std::memory_order_relaxed); }

  void CountOpen()
  {
    m_Opens.fetch_add(1);
    m_DevicesOpen.fetch_add(1);
  }
  void CountClose()
  {
    m_Closes.fetch_add(1);
    m_DevicesOpen.fetch_sub(1);
  }
  void CountBuffer() { m_BuffersDelivered.fetch_add(1); }
  void RecordFrequency(uint32_t frequency);

  uint32_t Opens() const { return m_Opens.load(); }
  uint32_t Closes() const { return m_Closes.load(); }
  uint32_t DevicesOpen() const { return m_DevicesOpen.load(); }
  uint32_t StreamAttempts() const { return static_cast<uint32_t>(m_StreamAttempts.load()); }
  uint64_t BuffersDelivered() const { return m_BuffersDelivered.load(); }
  std::vector<uint32_t> FrequencyHistory();

  // Pacing by the consumer (ReplayControl.h).
  void FollowConsumer(bool follow);
  void Consumed(double seconds);
  // A retune: the receiver drops the air it had queued from the frequency before, so the
  // consumer counts as having taken everything delivered.
  void Retuned();
  // Before a buffer of `seconds` of air is handed over: waits while the consumer is more than
  // `lead` seconds of air behind, or until `cancelled` holds (checked every few milliseconds),
  // then counts the buffer as delivered.
  void WaitForConsumer(double seconds, double lead, const std::function<bool()>& cancelled);
  // Live air from the program (ReplayControl.h); the feed in use, copied.
  void SetFeed(const sReplayFeed& feed);
  sReplayFeed Feed();

private:
  cReplayState();
  // Makes a parsed scene current, or keeps the old one and records `error` when it is null.
  bool Install(std::shared_ptr<const cReplayScene> scene, const std::string& error);

  std::mutex m_Lock;  // guards everything below that is not atomic
  std::shared_ptr<const cReplayScene> m_Scene;
  std::string m_LastError;
  std::map<std::string, uint64_t> m_FaultCalls;
  std::set<std::string> m_Names;
  std::vector<uint32_t> m_Frequencies;

  sReplayFeed m_Feed;

  std::mutex m_ConsumerLock;  // guards the consumer counts
  std::condition_variable m_ConsumerChanged;
  bool m_FollowConsumer = false;
  double m_Delivered = 0.0;  // seconds of air handed over since follow was turned on
  double m_Consumed = 0.0;   // seconds of air the consumer reported as taken
  std::chrono::steady_clock::time_point m_ConsumedAt;  // when m_Consumed last grew

  std::atomic<double> m_Speed{1.0};
  std::atomic<uint32_t> m_Opens{0};
  std::atomic<uint32_t> m_Closes{0};
  std::atomic<uint32_t> m_DevicesOpen{0};
  std::atomic<uint64_t> m_StreamAttempts{0};
  std::atomic<uint64_t> m_BuffersDelivered{0};
};
