#pragma once
// The air the replay device hands the add-on while a recording is decoded: the recording's
// samples, scaled, shifted so that the station to decode lies at 0 Hz (before resampling,
// which keeps only the middle of a wider recording) and brought to the device's rate of 1 000 000
// samples/s with a band-limited resampler (libsamplerate) when recorded at another rate, once
// through and then silence. It is the replay's feed (replay/ReplayControl.h): Fill runs on the
// device's streaming thread; the counters may be read from any thread.

#include <samplerate.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "IqRecording.h"

namespace VantrelFm
{
class cDecodeFeed
{
public:
  static constexpr double DEVICE_RATE = 1000000.0;

  explicit cDecodeFeed(cIqRecording& recording);
  ~cDecodeFeed();
  cDecodeFeed(const cDecodeFeed&) = delete;
  cDecodeFeed& operator=(const cDecodeFeed&) = delete;

  // Sets up the resampler; `shiftHz` is the station's offset from the recording's centre.
  // False with the reason.
  bool Start(float gain, double shiftHz, std::string& error);
  // The feed callback: `context` is the feed.
  static size_t Fill(float* iq, size_t count, void* context);

  // Samples at the device rate the recording gives, about.
  uint64_t OutputSamples() const;
  // How far the recording has been read, 0 to 1.
  double Progress() const;
  bool Ended() const { return m_Ended.load(); }

private:
  size_t FillSamples(float* iq, size_t count);
  static long Input(void* context, float** samples);
  // Reads from the recording, shifted and scaled.
  size_t Read(float* iq, size_t count);

  cIqRecording& m_Recording;
  float m_Gain = 1.0f;
  double m_Step = 0.0;  // radians per sample of the shift
  double m_Phase = 0.0;
  SRC_STATE* m_Resampler = nullptr;  // null at the device rate
  double m_Ratio = 1.0;
  std::vector<float> m_Input;  // one piece of the recording, for the resampler
  std::atomic<uint64_t> m_Read{0};
  std::atomic<bool> m_Ended{false};
};
}  // namespace VantrelFm
