#pragma once
// The channel filter at the baseband rate, for a strong neighbour beside the channel: a sharp
// complex low-pass (flat to 70 kHz, 71 dB down from 95 kHz at 250 kS/s) that takes out what
// the IF decimation leaves of a station 200 kHz away (its edge inside the band, and what folds
// onto the band edge). Narrowing costs stereo separation and distortion on the loudest
// passages, so it is switched in only while a neighbour is measured; otherwise the block passes
// through, delayed as much as the filter delays it, so that switching changes no timing. A
// switch fades from one path to the other over a few milliseconds, which keeps it free of
// clicks. Keeps its state between calls; every buffer is sized once, at construction.

#include <cstdint>
#include <vector>

#include "ComplexType.h"

class cChannelFilter
{
public:
  // maxCount: the longest block that Process takes (longer ones are taken in pieces).
  explicit cChannelFilter(unsigned int maxCount);
  virtual ~cChannelFilter();

  // Filters (or only delays) count samples; out may be in itself. Returns count.
  unsigned int Process(const ComplexType* in, ComplexType* out, unsigned int count);
  // Asks for the narrow path (true) or the full bandwidth; the fade starts with the next sample.
  void SetNarrow(bool narrow) { m_Narrow = narrow; }
  bool IsNarrow() const { return m_Narrow; }
  // Share of the narrow path in the output, 0 .. 1.
  float GetShare() const { return m_Share; }
  // Share of white noise that the narrow path keeps (the sum of its squared taps), and the share
  // that the output keeps now (1 on the full bandwidth).
  float GetNarrowNoiseShare() const { return m_NoiseShare; }
  float GetNoiseShare() const { return 1.0f - m_Share * (1.0f - m_NoiseShare); }

  // Delay of both paths, in samples.
  static constexpr unsigned int DELAY = 20;
  // Samples over which a switch fades from one path to the other.
  static constexpr unsigned int FADE = 1024;

private:
  std::vector<float> m_Taps;        // by their place modulo four (the filter's passes)
  std::vector<ComplexType> m_Buf;   // history (m_History samples), then the block
  std::vector<ComplexType> m_Tail;  // the history's last DELAY samples
  unsigned int m_History;
  float m_NoiseShare = 1.0f;
  bool m_Narrow = false;
  float m_Share = 0.0f;
};
