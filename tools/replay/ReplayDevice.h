#pragma once
// One opened replay dongle: its settings as the library reports them, and the streaming loop
// that hands the callback buffers of mixed, quantised air at the paced rate. Settings may be
// changed from any thread while another thread streams; a retune applies from the next buffer.

#include <rtl-sdr.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ReplayScene.h"
#include "SceneMixer.h"

class cReplayDevice
{
public:
  // Streaming defaults of the library when the caller passes 0 (or an unusable length).
  static constexpr uint32_t DEFAULT_BUFFER_COUNT = 15;
  static constexpr uint32_t DEFAULT_BUFFER_LENGTH = 16 * 32 * 512;
  // The rate a dongle runs at before the first rtlsdr_set_sample_rate.
  static constexpr uint32_t POWER_ON_RATE = 2048000;
  static constexpr uint32_t XTAL_FREQUENCY = 28800000;
  // Longest pacing wait for one buffer, seconds.
  static constexpr double MAX_BUFFER_WAIT = 3600.0;
  // Buffers a stream may run ahead of a consumer that reports what it has taken: enough that
  // the add-on's reader, which wakes early once more than three blocks wait, never idles.
  static constexpr double CONSUMER_LEAD_BUFFERS = 8.0;

  cReplayDevice(std::shared_ptr<const cReplayScene> scene, uint32_t index);
  virtual ~cReplayDevice() = default;

  const sReplayDongle& Dongle() const { return m_Scene->m_Dongles[m_Index]; }
  uint32_t Index() const { return m_Index; }

  // The injected failure code for a call of this dongle (0: none); counts the call.
  int Fault(const char* function);

  int SetSampleRate(uint32_t rate);
  uint32_t GetSampleRate() const { return m_SampleRate.load(); }
  int SetCenterFreq(uint32_t frequency);
  uint32_t GetCenterFreq() const { return m_CenterFreq.load(); }

  int ReadAsync(rtlsdr_read_async_cb_t callback, void* context, uint32_t bufferCount,
                uint32_t bufferLength);
  int CancelAsync();
  int ReadSync(void* buffer, int length, int* read);
  // Blocks until no streaming is in progress (rtlsdr_close waits for it).
  void WaitUntilIdle();

  // Plain settings, kept only to be reported back.
  std::atomic<int> m_TunerGain{0};
  std::atomic<int> m_GainMode{0};  // 0 automatic, 1 manual
  std::atomic<int> m_AgcMode{0};
  std::atomic<int> m_FreqCorrection{0};
  std::atomic<int> m_DirectSampling{0};
  std::atomic<int> m_OffsetTuning{0};
  std::atomic<int> m_TestMode{0};
  std::atomic<int> m_BiasTee{0};
  std::atomic<uint32_t> m_Bandwidth{0};
  std::atomic<uint32_t> m_RtlXtal{XTAL_FREQUENCY};
  std::atomic<uint32_t> m_TunerXtal{XTAL_FREQUENCY};
  std::array<uint8_t, 256> m_Eeprom{};  // touched only by the eeprom calls, under m_EepromLock
  std::mutex m_EepromLock;

private:
  enum eStreamState
  {
    eInactive,
    eRunning,
    eCanceling
  };

  // Mixes `samples` samples at the current tuning into `out`.
  void Generate(uint8_t* out, size_t samples);

  std::shared_ptr<const cReplayScene> m_Scene;
  uint32_t m_Index;
  std::atomic<uint32_t> m_SampleRate{0};
  std::atomic<uint32_t> m_CenterFreq{0};

  std::mutex m_StreamLock;
  std::condition_variable m_StreamChanged;
  eStreamState m_StreamState = eInactive;  // guarded by m_StreamLock
  bool m_SyncReading = false;              // guarded by m_StreamLock
  cSceneMixer m_Mixer;                     // used by the one thread that streams or reads
};
