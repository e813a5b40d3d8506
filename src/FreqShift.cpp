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

typedef float VecF4 __attribute__((vector_size(16)));

// One step of the phase recurrence on lane 0 of vector registers (so that the compiler
// cannot turn the selects into branches, which the wrap pattern would defeat): t brought into
// [-pi, pi] by one step is stored, then advanced by the increment. Both wrapped candidates are
// formed while the comparisons run, which keeps the carried chain to two additions and two
// selects.
struct PhaseChain
{
  VecF4 t, pi, negPi, twoPi, step;

  PhaseChain(float phase, float inc)
    : t(VecF4{phase, phase, phase, phase}), pi(VecF4{kPi, kPi, kPi, kPi}), negPi(-pi),
      twoPi(VecF4{kTwoPi, kTwoPi, kTwoPi, kTwoPi}), step(VecF4{inc, inc, inc, inc})
  {
  }

  VANTREL_ALWAYS_INLINE void Run(float* out, unsigned int count)
  {
    for (unsigned int k = 0; k < count; ++k)
    {
      const VecF4 up = t + twoPi;
      const VecF4 down = t - twoPi;
      const VecF4 inner = t > pi ? down : t;
      const VecF4 reduced = t < negPi ? up : inner;
      out[k] = reduced[0];
      t = reduced + step;
    }
  }
};

// One sample times (c + j·s) from its reduced phase.
VANTREL_ALWAYS_INLINE void MixOne(float p, ComplexType& x)
{
  const float s = kSinA * p - kSinB * p * std::fabs(p);
  float pc = p + kHalfPi;
  pc = pc > kPi ? pc - kTwoPi : pc;
  const float c = kSinA * pc - kSinB * pc * std::fabs(pc);
  const float re = x.re, im = x.im;
  x.re = re * c - im * s;
  x.im = re * s + im * c;
}

// Eight samples, as MixOne: even lanes re·c - im·s, odd lanes im·c + re·s.
VANTREL_ALWAYS_INLINE void MixEight(const float* phase, ComplexType* x)
{
  using dspvec::Load;
  using dspvec::Splat;
  using dspvec::Store;
  VecF8 pi, twoPi, halfPi;
  Splat(pi, kPi);
  Splat(twoPi, kTwoPi);
  Splat(halfPi, kHalfPi);
  VecF8 p, ap, pc, apc;
  Load(p, phase);
  ap = p;
  dspvec::Abs(ap);
  const VecF8 s = p * kSinA - p * kSinB * ap;
  const VecF8 shifted = p + halfPi;
  dspvec::SelectGreater(pc, shifted, pi, shifted - twoPi, shifted);
  apc = pc;
  dspvec::Abs(apc);
  const VecF8 c = pc * kSinA - pc * kSinB * apc;
  VecF8 sLo, sHi, cLo, cHi, v0, v1, w0, w1;
  dspvec::DupLowHalf(sLo, s);
  dspvec::DupHighHalf(sHi, s);
  dspvec::DupLowHalf(cLo, c);
  dspvec::DupHighHalf(cHi, c);
  Load(v0, &x[0].re);
  Load(v1, &x[4].re);
  dspvec::SwapPairs(w0, v0);
  dspvec::SwapPairs(w1, v1);
  VecF8 q0 = w0 * sLo, q1 = w1 * sHi;
  dspvec::NegateEvens(q0);
  dspvec::NegateEvens(q1);
  Store(&x[0].re, v0 * cLo + q0);
  Store(&x[4].re, v1 * cHi + q1);
}

// The whole block in slices: while the sequential phase recurrence fills the phases of the
// next slice, the oscillator and mixing (no carried dependency) run over the current one, so
// that the two overlap. Returns the advanced (unreduced) phase after the block.
VANTREL_SIMD_CLONES float ShiftBlock(float phase, float inc, ComplexType* data, unsigned int count, float* slices,
                                     unsigned int slice)
{
  PhaseChain chain(phase, inc);
  float* cur = slices;
  float* next = slices + slice;
  unsigned int run = count < slice ? count : slice;
  chain.Run(cur, run);
  for (unsigned int done = 0; done < count;)
  {
    const unsigned int rest = count - done - run;
    const unsigned int nextRun = rest < slice ? rest : slice;
    ComplexType* x = data + done;
    unsigned int k = 0;
    for (; k + 8 <= run; k += 8)
    {
      if (k < nextRun)
        chain.Run(next + k, nextRun - k < 8 ? nextRun - k : 8);
      MixEight(cur + k, x + k);
    }
    if (k < nextRun)
      chain.Run(next + k, nextRun - k);
    for (; k < run; ++k)
      MixOne(cur[k], x[k]);
    done += run;
    run = nextRun;
    float* t = cur;
    cur = next;
    next = t;
  }
  return chain.t[0];
}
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

void cFreqShift::Process(ComplexType* data, unsigned int count)
{
  const float phi = ShiftBlock(m_Phase, m_PhaseIncrement, data, count, m_PhaseSlice, PHASE_SLICE);
  m_Phase = std::fmod(phi, kTwoPiF);
}
