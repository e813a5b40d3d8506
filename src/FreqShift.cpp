#include "FreqShift.h"

#include <cmath>

#include "DspVector.h"

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kHalfPi = 1.57079632f;
constexpr float kSinA = 1.27323954f;
constexpr float kSinB = 0.405284735f;
// Single-precision 2π for the remainder kept between blocks.
constexpr float kTwoPiF = 6.28318548f;
}  // namespace

cFreqShift::cFreqShift(float frequency, float sampleRate)
  : m_Frequency(frequency),
    m_PhaseIncrement(static_cast<float>(2.0 * M_PI * static_cast<double>(frequency) /
                                        static_cast<double>(sampleRate))),
    m_Phase(0.0f),
    m_SampleRate(sampleRate),
    m_PhaseSlice()
{
}

cFreqShift::~cFreqShift() = default;

void cFreqShift::Reset()
{
  m_Phase = 0.0f;
}

namespace
{
typedef float VecF4 __attribute__((vector_size(16)));

// The phase recurrence over one slice: each phase brought into [-pi, pi] by one step, stored,
// then advanced by the increment; returns the advanced (unreduced) phase after the slice. The
// selects run on vector registers (lane 0) so that the compiler cannot turn them into
// branches, which the wrap pattern would defeat; both wrapped candidates are formed while the
// comparisons run, which keeps the carried chain to two additions and two selects.
VANTREL_SIMD_CLONES float PhaseRun(float phase, float inc, float* out, unsigned int count)
{
  const VecF4 pi = {kPi, kPi, kPi, kPi};
  const VecF4 negPi = -pi;
  const VecF4 twoPi = {kTwoPi, kTwoPi, kTwoPi, kTwoPi};
  const VecF4 step = {inc, inc, inc, inc};
  VecF4 t = {phase, phase, phase, phase};
  for (unsigned int k = 0; k < count; ++k)
  {
    const VecF4 up = t + twoPi;
    const VecF4 down = t - twoPi;
    const VecF4 inner = t > pi ? down : t;
    const VecF4 reduced = t < negPi ? up : inner;
    out[k] = reduced[0];
    t = reduced + step;
  }
  return t[0];
}

// Oscillator and mixing over one slice, eight samples at a time.
VANTREL_SIMD_CLONES void MixRun(const float* phase, ComplexType* x, unsigned int count)
{
  using dspvec::Load;
  using dspvec::Splat;
  using dspvec::Store;
  VecF8 pi, twoPi, halfPi;
  Splat(pi, kPi);
  Splat(twoPi, kTwoPi);
  Splat(halfPi, kHalfPi);
  unsigned int k = 0;
  for (; k + 8 <= count; k += 8)
  {
    VecF8 p, ap, pc, apc;
    Load(p, phase + k);
    ap = p;
    dspvec::Abs(ap);
    const VecF8 s = p * kSinA - p * kSinB * ap;
    const VecF8 shifted = p + halfPi;
    dspvec::SelectGreater(pc, shifted, pi, shifted - twoPi, shifted);
    apc = pc;
    dspvec::Abs(apc);
    const VecF8 c = pc * kSinA - pc * kSinB * apc;
    // Sample times (c + j·s): even lanes re·c - im·s, odd lanes im·c + re·s.
    VecF8 sLo, sHi, cLo, cHi, v0, v1, w0, w1;
    dspvec::DupLowHalf(sLo, s);
    dspvec::DupHighHalf(sHi, s);
    dspvec::DupLowHalf(cLo, c);
    dspvec::DupHighHalf(cHi, c);
    Load(v0, &x[k].re);
    Load(v1, &x[k + 4].re);
    dspvec::SwapPairs(w0, v0);
    dspvec::SwapPairs(w1, v1);
    VecF8 q0 = w0 * sLo, q1 = w1 * sHi;
    dspvec::NegateEvens(q0);
    dspvec::NegateEvens(q1);
    Store(&x[k].re, v0 * cLo + q0);
    Store(&x[k + 4].re, v1 * cHi + q1);
  }
  for (; k < count; ++k)
  {
    const float p = phase[k];
    const float s = kSinA * p - kSinB * p * std::fabs(p);
    float pc = p + kHalfPi;
    pc = pc > kPi ? pc - kTwoPi : pc;
    const float c = kSinA * pc - kSinB * pc * std::fabs(pc);
    const float re = x[k].re, im = x[k].im;
    x[k].re = re * c - im * s;
    x[k].im = re * s + im * c;
  }
}
}  // namespace

void cFreqShift::Process(ComplexType* data, unsigned int count)
{
  // The phase recurrence is inherently sequential; it runs alone over a slice of samples and
  // stores the reduced phases, then the oscillator and the mixing run over the slice without
  // a carried dependency.
  float phi = m_Phase;
  for (unsigned int done = 0; done < count;)
  {
    const unsigned int run = count - done < PHASE_SLICE ? count - done : PHASE_SLICE;
    phi = PhaseRun(phi, m_PhaseIncrement, m_PhaseSlice, run);
    MixRun(m_PhaseSlice, data + done, run);
    done += run;
  }
  m_Phase = std::fmod(phi, kTwoPiF);
}
