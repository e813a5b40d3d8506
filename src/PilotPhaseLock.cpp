#include "PilotPhaseLock.h"

#include <cmath>

#include "ParabolicSine.h"

namespace
{
constexpr float TWO_PI_F = 6.28318531f;

// Sine and cosine of first + k·freq for k < n (each angle below 3π), and the reference
// scale·sin·cos, written with selects only, so that the loop has no branch and vectorises.
inline void Oscillator(float first, float freq, unsigned int n, float scale, float* ps, float* pc,
                       float* out)
{
  for (unsigned int k = 0; k < n; ++k)
  {
    float x = first + static_cast<float>(k) * freq;
    x = x > 3.14159265f ? x - 6.28318531f : x;
    float y = x + 1.57079632f;
    y = y > 3.14159265f ? y - 6.28318531f : y;
    const float s = 1.27323954f * x - 0.405284735f * x * std::fabs(x);
    const float c = 1.27323954f * y - 0.405284735f * y * std::fabs(y);
    ps[k] = s;
    pc[k] = c;
    out[k] = scale * s * c;
  }
}

// The amplitude of the sin 2θ component of ps·pc, the product of the parabolic sine and cosine,
// projected over one turn of θ.
double ParabolicProductGain()
{
  const int steps = 4096;
  double sum = 0.0;
  for (int k = 0; k < steps; ++k)
  {
    const double theta = -3.14159265358979 + 6.28318530717959 * (k + 0.5) / steps;
    const float x = static_cast<float>(theta);
    sum += static_cast<double>(ParabolicSine::Sine(x)) * ParabolicSine::Cosine(x) *
           std::sin(2.0 * theta);
  }
  return 2.0 * sum / steps;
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
  m_ReferenceScale = static_cast<float>(1.0 / ParabolicProductGain());
  // Twenty periods of the loop bandwidth; a bandwidth so small that the count does not fit
  // saturates explicitly rather than overflowing the conversion.
  const float delay = 20.0f / bandwidth;
  m_LockDelay =
    (delay >= 2147483647.0f || delay != delay) ? 2147483647 : static_cast<int32_t>(delay);
  if (m_LockDelay < 0)
    m_LockDelay = 0;

  m_PhasorI1 = m_PhasorI2 = m_PhasorQ1 = m_PhasorQ2 = 0.0f;
  m_LoopX1 = 0.0f;
  m_PilotLevel = 0.0f;
  m_LockCount = 0;
}

bool cPilotPhaseLock::Process(const float* in, float* out, unsigned int count)
{
  const float b0 = m_PhasorB0, a1 = m_PhasorA1, a2 = m_PhasorA2;
  const float scale = m_ReferenceScale;
  float i1 = m_PhasorI1, i2 = m_PhasorI2, q1 = m_PhasorQ1, q2 = m_PhasorQ2;
  float x1 = m_LoopX1, freq = m_Freq;
  // The phase of a group's first sample lies in [-π, π), so that every phase of the group
  // (at most GROUP - 1 steps of below π/6 on) is brought into [-π, π] by one step.
  float phase =
    m_Phase >= 3.14159265f ? static_cast<float>(m_Phase - ParabolicSine::TWO_PI) : m_Phase;
  float level = 1000.0f;
  float ps[GROUP], pc[GROUP];

  for (unsigned int start = 0; start < count; start += GROUP)
  {
    const unsigned int n = count - start < GROUP ? count - start : GROUP;
    const float first = phase;
    if (n == GROUP)
      Oscillator(first, freq, GROUP, scale, ps, pc, out + start);
    else
      Oscillator(first, freq, n, scale, ps, pc, out + start);
    for (unsigned int k = 0; k < n; ++k)
    {
      const float sample = in[start + k];
      const float i = (b0 * (sample * ps[k]) - a2 * i2) - a1 * i1;
      const float q = (b0 * (sample * pc[k]) - a2 * q2) - a1 * q1;
      i2 = i1;
      i1 = i;
      q2 = q1;
      q1 = q;
      // Written so that a NaN phasor also becomes the level (and so never counts as a pilot).
      if (!(i >= level))
        level = i;
    }

    // The next group starts where this one's frequency took the phase.
    phase = first + static_cast<float>(n) * freq;
    if (phase >= 3.14159265f)
      phase = static_cast<float>(phase - ParabolicSine::TWO_PI);

    // Phase error: the ratio Q/I while I exceeds |Q| (within ±45 degrees of lock), else a
    // saturated ±1. The error stays bounded, so a small positive I (acquiring) cannot throw
    // the loop frequency from one limit to the other.
    float e;
    if (i1 > std::fabs(q1))
      e = q1 / i1;
    else
      e = q1 > 0.0f ? 1.0f : -1.0f;
    // The loop filter freq += b0·e + b1·e_previous, taken n times with the error of the group:
    // the integral part n times, the proportional part's change once.
    freq = freq + static_cast<float>(n) * (m_LoopB0 + m_LoopB1) * e + m_LoopB1 * (x1 - e);
    x1 = e;
    if (freq > m_MaxFreq)
      freq = m_MaxFreq;
    else if (freq < m_MinFreq)
      freq = m_MinFreq;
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
  // The stored phase in [0, 2π).
  m_Phase = phase < 0.0f ? static_cast<float>(phase + ParabolicSine::TWO_PI) : phase;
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
