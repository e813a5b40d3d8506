#pragma once
// Levels of a few known tones in stereo audio, one Goertzel filter per tone and channel over
// the whole measured stretch, with the mean power of each channel: from these, the level of a
// tone in each channel, the separation of left and right, and the ratio of a channel's own tone
// to everything else in it (noise, distortion, crosstalk).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantrelFm
{
class cToneMeter
{
public:
  // `skipFrames` leading frames are not measured (while the receiver settles).
  cToneMeter(double sampleRate, const std::vector<double>& frequencies, uint64_t skipFrames = 0);

  // Interleaved left/right frames.
  void Add(const float* samples, size_t frames);

  uint64_t FramesMeasured() const { return m_Frames; }
  // Peak amplitude of tone `tone` in channel `channel` (0 left, 1 right), full scale 1.0.
  double Amplitude(size_t tone, int channel) const;
  // The same in dB relative to full scale (-inf for silence).
  double LevelDb(size_t tone, int channel) const;
  // Mean power of a channel.
  double Power(int channel) const;
  // Power of the channel without the power of the listed tones, relative to the power of tone
  // `own`, in dB: own tone over the rest. +inf when nothing else is there.
  double ToneToRestDb(size_t own, int channel) const;

private:
  struct sFilter
  {
    double coefficient = 0.0;
    double s1[2] = {0.0, 0.0};
    double s2[2] = {0.0, 0.0};
  };

  std::vector<sFilter> m_Filters;
  double m_Energy[2] = {0.0, 0.0};
  uint64_t m_Skip = 0;
  uint64_t m_Frames = 0;
};
}  // namespace VantrelFm
