#pragma once
// The air the replay device hands the add-on while a recording is decoded: the recording's
// samples, scaled and shifted so that the station to decode lies at 0 Hz, brought to the
// device's rate of 1 000 000 samples/s when recorded at another rate, once through and then
// silence. The station is picked and shifted first, at the recording's rate, so that only its
// band has to survive the change of rate: one polyphase filter (PolyphaseResampler.h) with a
// wide transition does it in a few taps an output, whatever the rate.
//
// A recording of known length is preceded by a short lead-in (its own start played backwards),
// so that it ends just before the end of one of the device's blocks: the add-on decides stereo
// or mono block by block, and its last block of the recording then holds hardly any silence to
// lose the pilot in. LeadInFrames() tells how much audio the lead-in makes (the caller drops it).
//
// It is the replay's feed (replay/ReplayControl.h): Fill runs on the device's streaming thread;
// the counters may be read from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IqRecording.h"
#include "PolyphaseResampler.h"

namespace VantrelFm
{
class cDecodeFeed
{
public:
  static constexpr double DEVICE_RATE = 1000000.0;
  // Samples of the add-on's blocks (one USB buffer each).
  static constexpr size_t DEVICE_BLOCK = 65536;

  explicit cDecodeFeed(cIqRecording& recording);
  cDecodeFeed(const cDecodeFeed&) = delete;
  cDecodeFeed& operator=(const cDecodeFeed&) = delete;

  // Sets up the shift and the resampler; `shiftHz` is the station's offset from the
  // recording's centre. False with the reason.
  bool Start(float gain, double shiftHz, std::string& error);
  // The feed callback: `context` is the feed.
  static size_t Fill(float* iq, size_t count, void* context);
  // Writes up to `count` samples at the device rate; fewer at the end.
  size_t FillSamples(float* iq, size_t count);

  // Samples at the device rate that the recording gives (0 for a pipe, until it has ended; the
  // samples it gave once it has ended).
  uint64_t OutputSamples() const { return m_Total.load(); }
  // Audio frames (at 48 000 a second) of the lead-in before the recording.
  uint64_t LeadInFrames() const;
  // How far the recording has been read, 0 to 1 (a negative value for a pipe).
  double Progress() const;
  bool Ended() const { return m_Ended.load(); }
  // Called once on the streaming thread when the recording has ended, with the samples at the
  // device rate it gave (before the audio of its end has come out of the add-on).
  void SetEndHandler(std::function<void(uint64_t samples)> handler)
  {
    m_EndHandler = std::move(handler);
  }

private:
  // Reads up to `count` samples of the recording, shifted and scaled; the samples read.
  size_t ReadShifted(float* iq, size_t count);
  // Up to `count` samples of the recording at the device rate.
  size_t Produce(float* iq, size_t count);
  void MakeLeadIn();
  void End();
  void Shift(float* iq, size_t count);

  cIqRecording& m_Recording;
  float m_Gain = 1.0f;
  double m_Step = 0.0;  // radians per sample of the shift
  double m_Phase = 0.0;
  std::vector<float> m_TurnRe;  // e^(j·step·i) over one chunk of the oscillator
  std::vector<float> m_TurnIm;
  bool m_Resampling = false;
  cPolyphaseResampler m_Resampler;
  std::vector<float> m_Output;  // resampled samples not yet handed over
  size_t m_OutputStart = 0;
  size_t m_OutputEnd = 0;
  bool m_SourceEnded = false;
  uint64_t m_LeadIn = 0;  // samples of lead-in before the recording
  bool m_LeadInMade = true;
  std::vector<float> m_Pending;  // the lead-in and the recording's first samples
  size_t m_PendingStart = 0;
  uint64_t m_Delivered = 0;  // samples of the recording handed over
  std::atomic<uint64_t> m_Total{0};
  std::atomic<uint64_t> m_Read{0};
  std::atomic<bool> m_Ended{false};
  std::function<void(uint64_t)> m_EndHandler;
};
}  // namespace VantrelFm
