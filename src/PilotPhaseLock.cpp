#include "PilotPhaseLock.h"

#include <cmath>

namespace
{
constexpr float TWO_PI_F = 6.28318531f;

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
  sBlock block = BeginBlock();
  for (unsigned int k = 0; k < count; ++k)
    out[k] = Step(block, in[k]);
  return EndBlock(block, count);
}

cPilotPhaseLock::sBlock cPilotPhaseLock::BeginBlock() const
{
  return sBlock{m_PhasorI1, m_PhasorI2, m_PhasorQ1, m_PhasorQ2, m_LoopX1, m_Freq, m_Phase, 1000.0f};
}

bool cPilotPhaseLock::EndBlock(const sBlock& block, unsigned int count)
{
  float i1 = block.i1, i2 = block.i2, q1 = block.q1, q2 = block.q2;
  // A non-finite input sample would otherwise stay in the phasor filters for good; start them
  // afresh so that the loop recovers as soon as the input is sound again.
  if (!std::isfinite(i1) || !std::isfinite(i2) || !std::isfinite(q1) || !std::isfinite(q2))
    i1 = i2 = q1 = q2 = 0.0f;

  m_PhasorI1 = i1;
  m_PhasorI2 = i2;
  m_PhasorQ1 = q1;
  m_PhasorQ2 = q2;
  m_LoopX1 = block.x1;
  m_Freq = block.freq;
  m_Phase = block.phase;
  m_PilotLevel = block.level;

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
