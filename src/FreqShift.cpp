#include "FreqShift.h"

#include <cmath>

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

void cFreqShift::Process(ComplexType* data, unsigned int count)
{
  // The phase recurrence is inherently sequential; it runs alone over a slice of samples and
  // stores the reduced phases, then the oscillator and the mixing run over the slice in a
  // loop without a carried dependency (which vectorises).
  const float inc = m_PhaseIncrement;
  float phi = m_Phase;
  unsigned int done = 0;
  while (done < count)
  {
    unsigned int run = count - done;
    if (run > PHASE_SLICE)
      run = PHASE_SLICE;
    float* ph = m_PhaseSlice;
    for (unsigned int k = 0; k < run; ++k)
    {
      // One reduction step into [-pi, pi].
      const float up = phi + kTwoPi;
      const float down = phi - kTwoPi;
      phi = phi < -kPi ? up : (phi > kPi ? down : phi);
      ph[k] = phi;
      phi = phi + inc;
    }
    ComplexType* x = data + done;
    for (unsigned int k = 0; k < run; ++k)
    {
      const float p = ph[k];
      const float s = kSinA * p - kSinB * p * std::fabs(p);
      float pc = p + kHalfPi;
      pc = pc > kPi ? pc - kTwoPi : pc;
      const float c = kSinA * pc - kSinB * pc * std::fabs(pc);
      const float re = x[k].re, im = x[k].im;
      x[k].re = re * c - im * s;
      x[k].im = re * s + im * c;
    }
    done += run;
  }
  m_Phase = std::fmod(phi, kTwoPiF);
}
