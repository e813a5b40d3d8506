/*
 * Applies receiver imperfections in place to complex baseband samples. Each sample passes through
 * noise, level steps, IQ imbalance, DC offset, clipping and quantisation, in that order. The
 * sample counter and noise generator persist across Apply calls, so level steps keep their times
 * when a recording is made in blocks.
 */
#include "fmgen/FrontEnd.h"

#include <algorithm>
#include <cmath>

#include "GaussianNoise.h"

namespace fmgen
{

struct cFrontEnd::cImpl
{
  explicit cImpl(uint64_t seed)
    : m_Noise(seed)
  {
  }
  cGaussianNoise m_Noise;
  double m_GainI = 1.0, m_GainQ = 1.0;  // IQ imbalance
  double m_QFromQ = 1.0, m_QFromI = 0.0;
  double m_Levels = 0.0;  // quantisation: (levels − 1) / 2, 0 for none
};

cFrontEnd::cFrontEnd(const cFrontEndConfig& config)
  : m_Impl(new cImpl(config.m_Seed ^ 0x5A5A5A5A5A5Aull)),
    m_Config(config)
{
  cImpl& s = *m_Impl;
  // The imbalance is split evenly between the channels: 2 dB gives I 1.122 and Q 0.891, a ratio of
  // 1.259.
  s.m_GainI = std::pow(10.0, config.m_IqGainDb / 40.0);
  s.m_GainQ = 1.0 / s.m_GainI;
  const double phase = config.m_IqPhaseDeg * 3.14159265358979323846 / 180.0;
  s.m_QFromQ = std::cos(phase);
  s.m_QFromI = std::sin(phase);
  // For 8 bits this is 127.5. Other bit counts outside 1..24 leave it 0, which turns quantisation
  // off.
  if (config.m_Bits > 0 && config.m_Bits <= 24)
    s.m_Levels = 0.5 * (std::ldexp(1.0, config.m_Bits) - 1.0);
  std::sort(m_Config.m_LevelSteps.begin(), m_Config.m_LevelSteps.end(),
            [](const cLevelStep& a, const cLevelStep& b) { return a.m_Time < b.m_Time; });
}

cFrontEnd::~cFrontEnd() = default;

bool cFrontEnd::IsActive() const
{
  const cFrontEndConfig& c = m_Config;
  return c.m_NoiseSigma > 0.0 || !c.m_LevelSteps.empty() || c.m_IqGainDb != 0.0 ||
         c.m_IqPhaseDeg != 0.0 || c.m_Dc != std::complex<double>(0.0, 0.0) || c.m_ClipLevel > 0.0 ||
         m_Impl->m_Levels > 0.0;
}

// Steps add up in dB: halfway through its ramp, a -6 dB step contributes -3 dB, a factor of 0.708.
double cFrontEnd::StepGain(uint64_t sample) const
{
  const double t = static_cast<double>(sample) / m_Config.m_SampleRate;
  double db = 0.0;
  for (const cLevelStep& step : m_Config.m_LevelSteps)
  {
    const double ramp = step.m_RampMs * 1e-3;
    // A zero ramp is caught here from its start time on, so the division below never sees it.
    if (t >= step.m_Time + ramp)
      db += step.m_Db;
    else if (t > step.m_Time)
      db += step.m_Db * (t - step.m_Time) / ramp;
  }
  return std::pow(10.0, db / 20.0);
}

void cFrontEnd::Apply(std::complex<float>* x, size_t n)
{
  cImpl& s = *m_Impl;
  const cFrontEndConfig& c = m_Config;
  const bool steps = !c.m_LevelSteps.empty();
  const double clip = c.m_ClipLevel;
  for (size_t k = 0; k < n; ++k, ++m_Sample)
  {
    double re = x[k].real(), im = x[k].imag();
    if (c.m_NoiseSigma > 0.0)
    {
      // Noise goes in before the gain, so a level step scales it along with the signal.
      re += c.m_NoiseSigma * s.m_Noise.Normal();
      im += c.m_NoiseSigma * s.m_Noise.Normal();
    }
    if (steps)
    {
      const double g = StepGain(m_Sample);
      re *= g;
      im *= g;
    }
    const double i = s.m_GainI * re;
    const double q = s.m_GainQ * (s.m_QFromQ * im + s.m_QFromI * re);
    re = i + c.m_Dc.real();
    im = q + c.m_Dc.imag();
    if (clip > 0.0)
    {
      re = std::min(clip, std::max(-clip, re));
      im = std::min(clip, std::max(-clip, im));
    }
    if (s.m_Levels > 0.0)
    {
      const double top = 2.0 * s.m_Levels;
      // Codes run from 0 to top. With 8 bits, input 0 rounds to code 128 and returns as 0.0039,
      // while inputs beyond ±1 stick at ±1.
      re = (std::min(top, std::max(0.0, std::round(s.m_Levels * (1.0 + re)))) - s.m_Levels) /
           s.m_Levels;
      im = (std::min(top, std::max(0.0, std::round(s.m_Levels * (1.0 + im)))) - s.m_Levels) /
           s.m_Levels;
    }
    x[k] = {static_cast<float>(re), static_cast<float>(im)};
  }
}

}  // namespace fmgen
