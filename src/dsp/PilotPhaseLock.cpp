#include "PilotPhaseLock.h"

#include <cmath>

#include "DspVector.h"
#include "ParabolicSine.h"

namespace
{
using ParabolicSine::HALF_PI_F;
using ParabolicSine::PI_F;
using ParabolicSine::TWO_PI_F;

// Sine and cosine of first + k·freq for k < n (each angle below 3π), and the reference
// scale·sin·cos, written with selects only, so that the loop has no branch and vectorises.
// With in, the reference times twice in[k] (the difference signal) in its place.
inline void Oscillator(float first, float freq, unsigned int n, float scale, float* ps, float* pc,
                       float* out, const float* in)
{
  for (unsigned int k = 0; k < n; ++k)
  {
    float x = first + static_cast<float>(k) * freq;
    x = x > PI_F ? x - TWO_PI_F : x;
    float y = x + HALF_PI_F;
    y = y > PI_F ? y - TWO_PI_F : y;
    const float s = ParabolicSine::Sine(x);
    const float c = ParabolicSine::Sine(y);
    ps[k] = s;
    pc[k] = c;
    out[k] = in ? scale * s * c * (2.0f * in[k]) : scale * s * c;
  }
}

// The same for four angles in vector lanes, with the same arithmetic (so the same results):
// the sine and the cosine, and the reference (or the difference signal, with in) stored at out.
// (An angle of at least -π is above π exactly when its magnitude is.)
inline void Oscillator4(Lanes4::Vec x, float scale, Lanes4::Vec& s, Lanes4::Vec& c, float* out,
                        const float* in)
{
  using namespace Lanes4;
  const Vec pi = Splat(PI_F), twoPi = Splat(TWO_PI_F);
  x = Select(AbsGreater(x, pi), Sub(x, twoPi), x);
  Vec y = Add(x, Splat(HALF_PI_F));
  y = Select(AbsGreater(y, pi), Sub(y, twoPi), y);
  s = ParabolicSine::Sine4(x);
  c = ParabolicSine::Sine4(y);
  const Vec reference = Mul(Mul(Splat(scale), s), c);
  Store(out, in ? Mul(reference, Add(Load(in), Load(in))) : reference);
}

// The amplitude of the sin 2θ component of ps·pc, the product of the parabolic sine and cosine,
// projected over one turn of θ.
double ParabolicProductGain()
{
  const int steps = 4096;
  double sum = 0.0;
  for (int k = 0; k < steps; ++k)
  {
    const double theta = ParabolicSine::TWO_PI * ((k + 0.5) / steps - 0.5);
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

  // Two real poles for the phasor low-pass filters, unit gain at 0 Hz:
  // b0 / ((1 - p1/z)(1 - p2/z)) with b0 = (1 - p1)(1 - p2), which is the sum of the sections
  // g1 / (1 - p1/z) and g2 / (1 - p2/z) with g1 = b0·p1/(p1 - p2), g2 = -b0·p2/(p1 - p2). (At
  // the loop's bandwidth the two terms stay within a factor 1.3 of their sum, so the sum loses
  // no precision.) Poles that coincide (no bandwidth) give b0 = 0 and no output.
  const double p1 = std::exp(-1.146 * bandwidth * ParabolicSine::TWO_PI);
  const double p2 = std::exp(-5.331 * bandwidth * ParabolicSine::TWO_PI);
  const double b0 = (1.0 - p1) * (1.0 - p2);
  const double gap = p1 - p2;
  const double g1 = gap > 0.0 ? b0 * p1 / gap : 0.0, g2 = gap > 0.0 ? -b0 * p2 / gap : 0.0;
  const double poles[2] = {p1, p2};
  for (int j = 0; j < 2; ++j)
  {
    m_Poles[j] = static_cast<float>(poles[j]);
    m_GroupPoles[j] = m_GroupPoles[j + 2] = static_cast<float>(std::pow(poles[j], GROUP));
    for (unsigned int k = 0; k < GROUP; ++k)
      m_Weights[j][k] = static_cast<float>(std::pow(poles[j], GROUP - 1 - k));
  }
  m_SectionGains[0] = m_SectionGains[2] = static_cast<float>(g1);
  m_SectionGains[1] = m_SectionGains[3] = static_cast<float>(g2);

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

  for (float& section : m_Sections)
    section = 0.0f;
  m_LoopX1 = 0.0f;
  m_PendingError = 0.0f;
  m_PendingCount = 0;
  m_PilotLevel = 0.0f;
  m_LockCount = 0;
}

bool cPilotPhaseLock::Process(const float* in, float* out, unsigned int count)
{
  return Run<false>(in, out, count, nullptr);
}

bool cPilotPhaseLock::ProcessDifference(const float* in, float* out, unsigned int count,
                                        float* groupPhases)
{
  return Run<true>(in, out, count, groupPhases);
}

template <bool DIFFERENCE>
bool cPilotPhaseLock::Run(const float* in, float* out, unsigned int count, float* groupPhases)
{
  using namespace Lanes4;
  const float scale = m_ReferenceScale;
  const float p1 = m_Poles[0], p2 = m_Poles[1];
  const Vec weights1a = Load(m_Weights[0]), weights1b = Load(m_Weights[0] + 4);
  const Vec weights2a = Load(m_Weights[1]), weights2b = Load(m_Weights[1] + 4);
  const Vec groupPoles = Load(m_GroupPoles), gains = Load(m_SectionGains);
  Vec sections = Load(m_Sections);
  float x1 = m_LoopX1, freq = m_Freq, pending = m_PendingError;
  unsigned int pendingCount = m_PendingCount;
  // The phase of a group's first sample lies in [-π, π), so that every phase of the group
  // (at most GROUP - 1 steps of below π/6 on) is brought into [-π, π] by one step.
  float phase = m_Phase >= PI_F ? static_cast<float>(m_Phase - ParabolicSine::TWO_PI) : m_Phase;
  float level = 1000.0f;
  float ps[GROUP], pc[GROUP];
  static_assert(GROUP == 8, "a group is two vectors of four lanes");
  const float steps[GROUP] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};

  for (unsigned int start = 0; start < count; start += GROUP)
  {
    const unsigned int n = count - start < GROUP ? count - start : GROUP;
    const float first = phase;
    if (groupPhases)
      *groupPhases++ = first;
    const float* difference = DIFFERENCE ? in + start : nullptr;
    if (n == GROUP)
    {
      // A whole group: each section's state times its pole to the power GROUP, plus the
      // group's inputs weighted by the powers of the pole.
      Vec s0, c0, s1, c1;
      Oscillator4(MulAdd(Splat(first), Load(steps), Splat(freq)), scale, s0, c0, out + start,
                  difference);
      Oscillator4(MulAdd(Splat(first), Load(steps + 4), Splat(freq)), scale, s1, c1,
                  out + start + 4, difference ? difference + 4 : nullptr);
      const Vec in0 = Load(in + start), in1 = Load(in + start + 4);
      const Vec i0 = Mul(in0, s0), i1 = Mul(in1, s1), q0 = Mul(in0, c0), q1 = Mul(in1, c1);
      const Vec sums = SumsOfFour(
        MulAdd(Mul(i0, weights1a), i1, weights1b), MulAdd(Mul(i0, weights2a), i1, weights2b),
        MulAdd(Mul(q0, weights1a), q1, weights1b), MulAdd(Mul(q0, weights2a), q1, weights2b));
      sections = MulAdd(sums, sections, groupPoles);
    }
    else
    {
      Oscillator(first, freq, n, scale, ps, pc, out + start, difference);
      float u[4];
      Store(u, sections);
      for (unsigned int k = 0; k < n; ++k)
      {
        const float sample = in[start + k];
        u[0] = p1 * u[0] + sample * ps[k];
        u[1] = p2 * u[1] + sample * ps[k];
        u[2] = p1 * u[2] + sample * pc[k];
        u[3] = p2 * u[3] + sample * pc[k];
      }
      sections = Load(u);
    }
    // The phasor at the group's end. The pilot level is the smallest in-phase value at the
    // groups' ends (the filters leave no ripple to speak of within a group); written so that a
    // NaN phasor also becomes the level (and so never counts as a pilot).
    float phasor[4];
    Store(phasor, Mul(sections, gains));
    const float i1 = phasor[0] + phasor[1], q1 = phasor[2] + phasor[3];
    if (!(i1 >= level))
      level = i1;

    // The next group starts where this one's frequency took the phase.
    phase = first + static_cast<float>(n) * freq;
    if (phase >= PI_F)
      phase = static_cast<float>(phase - ParabolicSine::TWO_PI);

    // Phase error: the ratio Q/I while I exceeds |Q| (within ±45 degrees of lock), else a
    // saturated ±1. The error stays bounded, so a small positive I (acquiring) cannot throw
    // the loop frequency from one limit to the other.
    float e;
    if (i1 > std::fabs(q1))
      e = q1 / i1;
    else
      e = q1 > 0.0f ? 1.0f : -1.0f;
    // The loop filter freq += b0·e + b1·e_previous, taken n times with the error of a group:
    // the integral part n times, the proportional part's change once. It takes the error of
    // the group before this one, so that the next group's oscillator need not wait for this
    // group's phasors and division (eight samples more of delay, 0.6 degrees of phase at the
    // loop's bandwidth).
    freq = freq + static_cast<float>(pendingCount) * (m_LoopB0 + m_LoopB1) * pending +
           m_LoopB1 * (x1 - pending);
    x1 = pending;
    pending = e;
    pendingCount = n;
    if (freq > m_MaxFreq)
      freq = m_MaxFreq;
    else if (freq < m_MinFreq)
      freq = m_MinFreq;
  }

  // A non-finite input sample would otherwise stay in the phasor filters for good; start them
  // afresh so that the loop recovers as soon as the input is sound again.
  Store(m_Sections, sections);
  for (float section : m_Sections)
    if (!std::isfinite(section))
      for (float& clear : m_Sections)
        clear = 0.0f;
  m_LoopX1 = x1;
  m_PendingError = pending;
  m_PendingCount = pendingCount;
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
