#pragma once
// The air as one dongle hears it: mixes every station of a scene that lies inside the band
// (centre ± sample rate / 2) at its offset from the centre frequency, adds the noise floor and
// passes the sum through the scene's front end (if any) and quantises to interleaved unsigned
// 8-bit I/Q as the RTL2832U delivers it. Each station's
// recording plays on (looped) whether or not it is in the band, so the air keeps its time across
// retunes. Not thread-safe: one mixer per streaming device.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ReplayScene.h"
#include "fmgen/FrontEnd.h"

// Live air handed in by the program that uses the device: `fill` writes `count` complex samples
// (I, Q floats) around `frequency` at the device's rate and returns how many it wrote.
struct sReplayFeed
{
  size_t (*fill)(float* iq, size_t count, void* context) = nullptr;
  void* context = nullptr;
  double frequency = 0.0;
};

class cSceneMixer
{
public:
  explicit cSceneMixer(std::shared_ptr<const cReplayScene> scene);

  // Writes `samples` I/Q byte pairs (2 × samples bytes) to `out`, for the given centre frequency
  // (Hz) and sample rate (samples/s, > 0).
  // A feed (may be null) is mixed in at its offset when it lies in the band; it is read in
  // either case, so that its time runs on across retunes as a station's does.
  void Generate(uint8_t* out, size_t samples, double centreFrequency, double sampleRate,
                const sReplayFeed* feed = nullptr);

  // One byte as the dongle quantises a sample value x: round(127.5 + 127.5·x), clamped to 0..255.
  static uint8_t Quantise(float x)
  {
    float v = 127.5f + 127.5f * x + 0.5f;
    v = v > 0.0f ? v : 0.0f;  // also takes NaN to 0
    v = v < 255.0f ? v : 255.0f;
    return static_cast<uint8_t>(static_cast<int>(v));
  }

private:
  struct sPlayback
  {
    uint64_t position = 0;  // 32.32 fixed point index into the recording
  };

  void AddStation(const sReplayStation& station, sPlayback& playback, size_t samples, double offset,
                  double sampleRate);
  void AdvanceStation(const sReplayStation& station, sPlayback& playback, size_t samples,
                      double sampleRate);
  void AddNoise(size_t samples);
  // `mixEmpty`: nothing is in the mix yet, and it is not cleared (the feed then fills it).
  void AddFeed(const sReplayFeed& feed, size_t samples, double offset, double sampleRate,
               bool mixEmpty);

  std::shared_ptr<const cReplayScene> m_Scene;
  std::vector<sPlayback> m_Playback;        // one per station
  std::vector<std::complex<float>> m_Mix;   // sized to the largest request so far
  std::vector<std::complex<float>> m_Feed;  // the same, for the feed's samples
  double m_FeedPhase = 0.0;
  uint64_t m_SamplesMixed = 0;      // samples generated so far: the time of the next one
  uint64_t m_NoiseState[4];         // xoshiro256** state
  std::vector<float> m_NoiseTable;  // 65 536 Gaussian values of the wanted RMS per component
  // The scene's front end, built at the first buffer for the device's rate then (its level
  // steps count from that buffer on).
  std::unique_ptr<fmgen::cFrontEnd> m_FrontEnd;
};
