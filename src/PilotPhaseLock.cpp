#include "PilotPhaseLock.h"

#include <cmath>

namespace
{
constexpr float TWO_PI_F = 6.28318531f;
constexpr double TWO_PI = 6.283185307179586;

// Parabolic sine on [-π, π].
inline float ParabolicSine(float x)
{
  return 1.27323954f * x - 0.405284735f * x * std::fabs(x);
}
}  // namespace

cPilotPhaseLock::cPilotPhaseLock(float freq, float bandwidth, float minSignal)
{
  m_MinFreq = TWO_PI_F * (freq - bandwidth);
  m_MaxFreq = TWO_PI_F * (freq + bandwidth);
  m_Freq = TWO_PI_F * freq;
  m_Phase = 0.0f;

  // Two real poles for the phasor low-pass filters, unit gain at 0 Hz.
  const float p1 = std::exp(-1.146f * bandwidth * TWO_PI_F);
  const float p2 = std::exp(-5.331f * bandwidth * TWO_PI_F);
  m_PhasorA1 = -(p1 + p2);
  m_PhasorA2 = p1 * p2;
  m_PhasorB0 = 1.0f + m_PhasorA1 + m_PhasorA2;

  // Proportional-integral loop filter.
  m_LoopB0 = 0.62f * bandwidth * TWO_PI_F;
  m_LoopB1 = -m_LoopB0 * std::exp(-0.1153f * bandwidth * TWO_PI_F);

  m_MinSignal = minSignal;
  // Twenty periods of the loop bandwidth; a bandwidth so small that the count does not fit
  // saturates explicitly rather than overflowing the conversion.
  const float delay = 20.0f / bandwidth;
  m_LockDelay = (delay >= 2147483647.0f || delay != delay) ? 2147483647 : static_cast<int32_t>(delay);
  if (m_LockDelay < 0)
    m_LockDelay = 0;

  m_PhasorI1 = m_PhasorI2 = m_PhasorQ1 = m_PhasorQ2 = 0.0f;
  m_LoopX1 = 0.0f;
  m_PilotLevel = 0.0f;
  m_LockCount = 0;
}

bool cPilotPhaseLock::Process(const float* in, float* out, unsigned int count)
{
  // Copy the loop state into locals for the length of the block.
  const float b0 = m_PhasorB0, a1 = m_PhasorA1, a2 = m_PhasorA2;
  const float loopB0 = m_LoopB0, loopB1 = m_LoopB1;
  const float minFreq = m_MinFreq, maxFreq = m_MaxFreq;
  float i1 = m_PhasorI1, i2 = m_PhasorI2, q1 = m_PhasorQ1, q2 = m_PhasorQ2;
  float x1 = m_LoopX1, freq = m_Freq, phase = m_Phase;
  float level = 1000.0f;

  for (unsigned int k = 0; k < count; ++k)
  {
    float x = phase;
    if (x < -3.14159265f)
      x += TWO_PI_F;
    else if (x > 3.14159265f)
      x -= TWO_PI_F;
    float y = x + 1.57079632f;
    if (y > 3.14159265f)
      y -= TWO_PI_F;
    const float ps = ParabolicSine(x);
    const float pc = ParabolicSine(y);

    out[k] = 2.0f * ps * pc;

    const float sample = in[k];
    const float i = b0 * (sample * ps) - a1 * i1 - a2 * i2;
    const float q = b0 * (sample * pc) - a1 * q1 - a2 * q2;
    i2 = i1;
    i1 = i;
    q2 = q1;
    q1 = q;

    // Phase error: the ratio Q/I while I exceeds |Q| (within ±45 degrees of lock), else a
    // saturated ±1. The error stays bounded, so a small positive I (acquiring) cannot throw
    // the loop frequency from one limit to the other.
    float e;
    if (i > std::fabs(q))
      e = q / i;
    else
      e = q > 0.0f ? 1.0f : -1.0f;

    freq = freq + loopB0 * e + loopB1 * x1;
    x1 = e;

    // Written so that a NaN phasor also becomes the level (and so never counts as a pilot).
    if (!(i >= level))
      level = i;

    if (freq > maxFreq)
      freq = maxFreq;
    else if (freq < minFreq)
      freq = minFreq;

    phase = phase + freq;
    if (phase > TWO_PI)
      phase = static_cast<float>(phase - TWO_PI);
  }

  // A non-finite input sample would otherwise stay in the phasor filters for good; start them
  // afresh so that the loop recovers as soon as the input is sound again.
  if (!std::isfinite(i1) || !std::isfinite(i2) || !std::isfinite(q1) || !std::isfinite(q2))
    i1 = i2 = q1 = q2 = 0.0f;

  m_PhasorI1 = i1;
  m_PhasorI2 = i2;
  m_PhasorQ1 = q1;
  m_PhasorQ2 = q2;
  m_LoopX1 = x1;
  m_Freq = freq;
  m_Phase = phase;
  m_PilotLevel = level;

  if (2.0f * m_PilotLevel > m_MinSignal)
  {
    if (m_LockCount < m_LockDelay)
    {
      const int64_t next = static_cast<int64_t>(m_LockCount) + count;
      m_LockCount = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    }
  }
  else
    m_LockCount = 0;

  return m_LockCount >= m_LockDelay;
}
