/*
 * Runs a two-state recurrence per tone and channel over the samples and sums each channel's
 * squares alongside. Add only updates these running values, so the block size does not matter, and
 * the queries derive amplitudes and powers from them without changing them. Nothing resets the
 * state, so a result covers every frame measured so far.
 */
#include "ToneMeter.h"

#include <cmath>
#include <limits>

namespace VantrelFm
{
cToneMeter::cToneMeter(double sampleRate, const std::vector<double>& frequencies,
                       uint64_t skipFrames)
  : m_Skip(skipFrames)
{
  for (double frequency : frequencies)
  {
    sFilter filter;
    filter.coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / sampleRate);
    m_Filters.push_back(filter);
  }
}

void cToneMeter::Add(const float* samples, size_t frames)
{
  size_t first = 0;
  if (m_Skip > 0)
  {
    // With 1000 frames to skip and blocks of 600, the first block is dropped whole and the second
    // counts from frame 400.
    first = m_Skip < frames ? static_cast<size_t>(m_Skip) : frames;
    m_Skip -= first;
  }
  for (size_t n = first; n < frames; ++n)
  {
    for (int channel = 0; channel < 2; ++channel)
    {
      const double x = samples[2 * n + static_cast<size_t>(channel)];
      m_Energy[channel] += x * x;
      for (sFilter& filter : m_Filters)
      {
        const double s = x + filter.coefficient * filter.s1[channel] - filter.s2[channel];
        filter.s2[channel] = filter.s1[channel];
        filter.s1[channel] = s;
      }
    }
  }
  m_Frames += frames - first;
}

double cToneMeter::Amplitude(size_t tone, int channel) const
{
  if (tone >= m_Filters.size() || m_Frames == 0 || channel < 0 || channel > 1)
    return 0.0;
  const sFilter& f = m_Filters[tone];
  const double s1 = f.s1[channel];
  const double s2 = f.s2[channel];
  // Squared magnitude from the last two states alone; rounding can push it just below zero, hence
  // the clamp.
  const double power = s1 * s1 + s2 * s2 - f.coefficient * s1 * s2;
  // Peak 0.5 over 48000 frames in whole cycles: magnitude 12000, and 2 * 12000 / 48000 = 0.5.
  return 2.0 * std::sqrt(power > 0.0 ? power : 0.0) / static_cast<double>(m_Frames);
}

double cToneMeter::LevelDb(size_t tone, int channel) const
{
  const double amplitude = Amplitude(tone, channel);
  if (amplitude <= 0.0)
    return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(amplitude);
}

double cToneMeter::Power(int channel) const
{
  if (m_Frames == 0 || channel < 0 || channel > 1)
    return 0.0;
  return m_Energy[channel] / static_cast<double>(m_Frames);
}

double cToneMeter::ToneToRestDb(size_t own, int channel) const
{
  double tones = 0.0;
  for (size_t k = 0; k < m_Filters.size(); ++k)
  {
    const double a = Amplitude(k, channel);
    // A sine of peak a has mean power a * a / 2, comparable with Power().
    tones += 0.5 * a * a;
  }
  const double a = Amplitude(own, channel);
  const double ownPower = 0.5 * a * a;
  const double rest = Power(channel) - tones;
  if (ownPower <= 0.0)
    return -std::numeric_limits<double>::infinity();
  if (rest <= 0.0)
    return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(ownPower / rest);
}
}  // namespace VantrelFm
