#include "PilotPhaseLock.h"

#include <cmath>

#include "FastAtan2.h"
#include "ParabolicSine.h"

namespace
{
constexpr float TWO_PI_F = 6.28318531f;

// Sine and cosine of first + k·freq for k < n (each angle below 3π), and the reference
// scale·sin·cos, written with selects only, so that the loop has no branch and vectorises.
// With in, the reference times twice in[k] (the difference signal) in its place.
inline void Oscillator(float first, float freq, unsigned int n, float scale, float* ps, float* pc,
                       float* out, const float* in)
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
  const Vec pi = Splat(3.14159265f), twoPi = Splat(6.28318531f);
  x = Select(AbsGreater(x, pi), Sub(x, twoPi), x);
  Vec y = Add(x, Splat(1.57079632f));
  y = Select(AbsGreater(y, pi), Sub(y, twoPi), y);
  s = MulSub(Mul(x, Splat(1.27323954f)), Mul(x, Splat(0.405284735f)), Abs(x));
  c = MulSub(Mul(y, Splat(1.27323954f)), Mul(y, Splat(0.405284735f)), Abs(y));
  const Vec reference = Mul(Mul(Splat(scale), s), c);
  Store(out, in ? Mul(reference, Add(Load(in), Load(in))) : reference);
}

#if defined(__ARM_NEON) && !defined(__aarch64__)
// One step of both phasor filters, the in-phase one in lane 0 and the quadrature one in lane
// 1: pair holds the sine and cosine, lane L of samples the sample times b0, coefficients a1
// and a2; y1 and y2 the last two outputs, low the smallest output so far. (A NaN phasor makes
// low NaN, which never counts as a pilot.)
template <int L>
inline void PhasorStep(float32x2_t pair, float32x2_t samples, float32x2_t coefficients,
                       float32x2_t& y1, float32x2_t& y2, float32x2_t& low)
{
  const float32x2_t x = vmul_lane_f32(pair, samples, L);
  const float32x2_t y = vmls_lane_f32(vmls_lane_f32(x, y2, coefficients, 1), y1, coefficients, 0);
  y2 = y1;
  y1 = y;
  low = vmin_f32(low, y);
}
#endif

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
  return Run<false>(in, out, count);
}

bool cPilotPhaseLock::ProcessDifference(const float* in, float* out, unsigned int count)
{
  return Run<true>(in, out, count);
}

template <bool DIFFERENCE>
bool cPilotPhaseLock::Run(const float* in, float* out, unsigned int count)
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
  static_assert(GROUP == 8, "a group is two vectors of four lanes");
  const float steps[GROUP] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};

  for (unsigned int start = 0; start < count; start += GROUP)
  {
    const unsigned int n = count - start < GROUP ? count - start : GROUP;
    const float first = phase;
    const float* difference = DIFFERENCE ? in + start : nullptr;
    if (n == GROUP)
    {
      using namespace Lanes4;
      Vec s0, c0, s1, c1;
      Oscillator4(MulAdd(Splat(first), Load(steps), Splat(freq)), scale, s0, c0, out + start,
                  difference);
      Oscillator4(MulAdd(Splat(first), Load(steps + 4), Splat(freq)), scale, s1, c1,
                  out + start + 4, difference ? difference + 4 : nullptr);
#if defined(__ARM_NEON) && !defined(__aarch64__)
      // The in-phase and quadrature filters side by side in the two lanes of a pair.
      const float32x4x2_t pairs0 = vzipq_f32(s0, c0), pairs1 = vzipq_f32(s1, c1);
      const float32x2_t pair[GROUP] = {vget_low_f32(pairs0.val[0]), vget_high_f32(pairs0.val[0]),
                                       vget_low_f32(pairs0.val[1]), vget_high_f32(pairs0.val[1]),
                                       vget_low_f32(pairs1.val[0]), vget_high_f32(pairs1.val[0]),
                                       vget_low_f32(pairs1.val[1]), vget_high_f32(pairs1.val[1])};
      const float32x4_t samples0 = vmulq_n_f32(vld1q_f32(in + start), b0);
      const float32x4_t samples1 = vmulq_n_f32(vld1q_f32(in + start + 4), b0);
      const float32x2_t coefficients = vset_lane_f32(a2, vdup_n_f32(a1), 1);
      float32x2_t y1 = vset_lane_f32(q1, vdup_n_f32(i1), 1);
      float32x2_t y2 = vset_lane_f32(q2, vdup_n_f32(i2), 1);
      float32x2_t low = vdup_n_f32(level);
      PhasorStep<0>(pair[0], vget_low_f32(samples0), coefficients, y1, y2, low);
      PhasorStep<1>(pair[1], vget_low_f32(samples0), coefficients, y1, y2, low);
      PhasorStep<0>(pair[2], vget_high_f32(samples0), coefficients, y1, y2, low);
      PhasorStep<1>(pair[3], vget_high_f32(samples0), coefficients, y1, y2, low);
      PhasorStep<0>(pair[4], vget_low_f32(samples1), coefficients, y1, y2, low);
      PhasorStep<1>(pair[5], vget_low_f32(samples1), coefficients, y1, y2, low);
      PhasorStep<0>(pair[6], vget_high_f32(samples1), coefficients, y1, y2, low);
      PhasorStep<1>(pair[7], vget_high_f32(samples1), coefficients, y1, y2, low);
      i1 = vget_lane_f32(y1, 0);
      q1 = vget_lane_f32(y1, 1);
      i2 = vget_lane_f32(y2, 0);
      q2 = vget_lane_f32(y2, 1);
      level = vget_lane_f32(low, 0);
#else
      Store(ps, s0);
      Store(ps + 4, s1);
      Store(pc, c0);
      Store(pc + 4, c1);
#endif
    }
    else
      Oscillator(first, freq, n, scale, ps, pc, out + start, difference);
#if defined(__ARM_NEON) && !defined(__aarch64__)
    if (n < GROUP)
#endif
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
