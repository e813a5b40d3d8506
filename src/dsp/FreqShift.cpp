#include "FreqShift.h"

#include <cmath>

#include "DspVector.h"

namespace
{
constexpr double TWO_POW_32 = 4294967296.0;

// Parabolic sine of π·u for u in [-1, 1] (u in half turns), times k:
// 1.27323954·x − 0.405284735·x·|x| with x = π·u is 4·u·(1 − |u|).
VANTREL_ALWAYS_INLINE float Parabola(float u, float k) { return u * (k - k * std::fabs(u)); }

VANTREL_ALWAYS_INLINE float HalfTurns(uint32_t counter)
{
  return static_cast<float>(static_cast<int32_t>(counter)) * (1.0f / 2147483648.0f);
}

// Sine and cosine (times k) of the lanes of a phase counter.
VANTREL_ALWAYS_INLINE void Oscillator(dspvec::VecI phase, dspvec::VecI quarter, float k,
                                      dspvec::VecF& s, dspvec::VecF& c)
{
  using namespace dspvec;
  const VecF us = TurnsToHalfTurns(phase);
  const VecF uc = TurnsToHalfTurns(AddI(phase, quarter));
  const VecF kv = Splat(k), nk = Splat(-k);
  s = Mul(us, Mla(kv, Abs(us), nk));
  c = Mul(uc, Mla(kv, Abs(uc), nk));
}

// Lane offsets 0, step, 2·step, ... of the first vector.
VANTREL_ALWAYS_INLINE dspvec::VecI LaneSteps(uint32_t counter, uint32_t step)
{
  int32_t lanes[dspvec::VEC_WIDTH];
  for (unsigned int l = 0; l < dspvec::VEC_WIDTH; ++l)
    lanes[l] = static_cast<int32_t>(counter + l * step);
  return dspvec::LoadI(lanes);
}

// The oscillator over a block: mix(k, s, c) for each vector of samples from k on, then
// mixOne(k, s, c) for the rest, with sine and cosine scaled by k4 / 4. Returns the counter
// after the block.
template <typename MixVector, typename MixOne>
VANTREL_ALWAYS_INLINE uint32_t Oscillate(uint32_t counter, uint32_t step, float k4,
                                         unsigned int count, MixVector mix, MixOne mixOne)
{
  using namespace dspvec;
  unsigned int k = 0;
  if (count >= VEC_WIDTH)
  {
    VecI phase = LaneSteps(counter, step);
    const VecI advance = SplatI(static_cast<int32_t>(VEC_WIDTH * step));
    const VecI quarter = SplatI(0x40000000);
    for (; k + VEC_WIDTH <= count; k += VEC_WIDTH)
    {
      VecF s, c;
      Oscillator(phase, quarter, k4, s, c);
      mix(k, s, c);
      phase = AddI(phase, advance);
    }
    counter += k * step;
  }
  for (; k < count; ++k, counter += step)
    mixOne(k, Parabola(HalfTurns(counter), k4), Parabola(HalfTurns(counter + 0x40000000u), k4));
  return counter;
}

// data[k] times (c + j·s) in place.
VANTREL_SIMD_CLONES uint32_t ShiftComplex(uint32_t counter, uint32_t step, ComplexType* data,
                                          unsigned int count)
{
  using namespace dspvec;
  return Oscillate(
    counter, step, 4.0f, count,
    [data](unsigned int k, const VecF& s, const VecF& c) {
      VecF re, im;
      LoadComplex(&data[k].re, re, im);
      StoreComplex(&data[k].re, Mls(Mul(re, c), im, s), Mla(Mul(re, s), im, c));
    },
    [data](unsigned int k, float s, float c) {
      const float re = data[k].re, im = data[k].im;
      data[k].re = re * c - im * s;
      data[k].im = re * s + im * c;
    });
}

// out[k] = (0, scale·in[k]) times (c + j·s) = (−scale·in[k]·s, scale·in[k]·c).
VANTREL_SIMD_CLONES uint32_t ShiftReal(uint32_t counter, uint32_t step, const float* in,
                                       float scale, ComplexType* out, unsigned int count)
{
  using namespace dspvec;
  return Oscillate(
    counter, step, 4.0f * scale, count,
    [in, out](unsigned int k, const VecF& s, const VecF& c) {
      const VecF x = Load(in + k);
      StoreComplex(&out[k].re, Mul(Sub(Zero(), x), s), Mul(x, c));
    },
    [in, out](unsigned int k, float s, float c) {
      out[k].re = -in[k] * s;
      out[k].im = in[k] * c;
    });
}

// Counter steps per sample for frequency / sampleRate turns (modulo a whole turn).
uint32_t CounterStep(float frequency, float sampleRate)
{
  const double turns = static_cast<double>(frequency) / static_cast<double>(sampleRate);
  if (!std::isfinite(turns))
    return 0;
  const double frac = turns - std::floor(turns);
  return static_cast<uint32_t>(static_cast<uint64_t>(std::llround(frac * TWO_POW_32)) &
                               0xFFFFFFFFu);
}
}  // namespace

cFreqShift::cFreqShift(float frequency, float sampleRate)
  : m_Frequency(frequency),
    m_PhaseIncrement(static_cast<float>(2.0 * M_PI * static_cast<double>(frequency) /
                                        static_cast<double>(sampleRate))),
    m_Phase(0.0f),
    m_SampleRate(sampleRate),
    m_Counter(0),
    m_CounterStep(CounterStep(frequency, sampleRate))
{
}

cFreqShift::~cFreqShift() = default;

void cFreqShift::Reset()
{
  m_Counter = 0;
  m_Phase = 0.0f;
}

void cFreqShift::Process(ComplexType* data, unsigned int count)
{
  m_Counter = ShiftComplex(m_Counter, m_CounterStep, data, count);
  m_Phase = HalfTurns(m_Counter) * static_cast<float>(M_PI);
}

void cFreqShift::ProcessReal(const float* in, float scale, ComplexType* out, unsigned int count)
{
  m_Counter = ShiftReal(m_Counter, m_CounterStep, in, scale, out, count);
  m_Phase = HalfTurns(m_Counter) * static_cast<float>(M_PI);
}
