/*
 * Designs one biquad from a frequency and a Q, then runs blocks of samples through it in place.
 * Init turns the design into five normalised coefficients and zeroes the delay state, and the
 * processing methods carry that state from one block to the next, so a stream may be cut anywhere.
 * Two channels share the coefficients but keep separate state. The real path uses the first
 * channel's state, so mixing it with the paired paths on one object continues the same history.
 */
#include "IirFilter.h"

#include <cmath>

// Before the first Init the section passes its input unchanged, so that an object used too
// early never reads indeterminate values.
cIirFilter::cIirFilter()
  : m_A1(0.0f),
    m_A2(0.0f),
    m_B0(1.0f),
    m_B1(0.0f),
    m_B2(0.0f),
    m_W1(0.0f),
    m_W2(0.0f),
    m_W1Q(0.0f),
    m_W2Q(0.0f)
{
}

cIirFilter::~cIirFilter() = default;

bool cIirFilter::Init(eFilterType type, float frequency, float q, float sampleRate)
{
  m_W1 = m_W2 = m_W1Q = m_W2Q = 0.0f;
  if (type != FILTER_LOWPASS && type != FILTER_HIGHPASS && type != FILTER_BANDPASS &&
      type != FILTER_NOTCH)
    return false;

  // The design runs in double precision; the section stores floats.
  const double w0 = 2.0 * M_PI * static_cast<double>(frequency) / static_cast<double>(sampleRate);
  const double c = std::cos(w0);
  const double s = std::sin(w0);
  // Both q and sampleRate must be non-zero. A larger q gives a smaller alpha, hence a narrower
  // resonance.
  const double alpha = s / (2.0 * static_cast<double>(q));
  const double a0 = 1.0 + alpha;
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  switch (type)
  {
    case FILTER_LOWPASS:
      // Gain is 1 at 0 Hz and 0 at half the sample rate. At a quarter of the rate with q = 0.5, c
      // = 0 and alpha = 1, so a0 = 2 and the stored b values are 0.25, 0.5, 0.25 with both a
      // values 0.
      b0 = (1.0 - c) / 2.0;
      b1 = 1.0 - c;
      b2 = (1.0 - c) / 2.0;
      break;
    case FILTER_HIGHPASS:
      b0 = (1.0 + c) / 2.0;
      b1 = -(1.0 + c);
      b2 = (1.0 + c) / 2.0;
      break;
    case FILTER_BANDPASS:
      b0 = alpha;
      b1 = 0.0;
      b2 = -alpha;
      break;
    case FILTER_NOTCH:
      // The zeros sit on the unit circle at the design frequency, cancelling it completely.
      b0 = 1.0;
      b1 = -2.0 * c;
      b2 = 1.0;
      break;
  }
  // Dividing by a0 makes the leading feedback coefficient 1, which the step macro assumes.
  m_A1 = static_cast<float>(-2.0 * c / a0);
  m_A2 = static_cast<float>((1.0 - alpha) / a0);
  m_B0 = static_cast<float>(b0 / a0);
  m_B1 = static_cast<float>(b1 / a0);
  m_B2 = static_cast<float>(b2 / a0);
  return true;
}

// Direct form II, one channel: w = x - a1·w1 - a2·w2; y = b0·w + b1·w1 + b2·w2.
#define VANTREL_BIQUAD_STEP(x, w1, w2)                                                             \
  do                                                                                               \
  {                                                                                                \
    const float w = (x)-a1 * (w1)-a2 * (w2);                                                       \
    (x) = b0 * w + b1 * (w1) + b2 * (w2);                                                          \
    (w2) = (w1);                                                                                   \
    (w1) = w;                                                                                      \
  } while (0)

void cIirFilter::Process(float* data, unsigned int count)
{
  // The step macro refers to these locals by name.
  const float a1 = m_A1, a2 = m_A2, b0 = m_B0, b1 = m_B1, b2 = m_B2;
  float w1 = m_W1, w2 = m_W2;
  for (unsigned int n = 0; n < count; ++n)
    VANTREL_BIQUAD_STEP(data[n], w1, w2);
  m_W1 = w1;
  m_W2 = w2;
}

void cIirFilter::Process(ComplexType* data, unsigned int count)
{
  const float a1 = m_A1, a2 = m_A2, b0 = m_B0, b1 = m_B1, b2 = m_B2;
  float w1 = m_W1, w2 = m_W2, w1q = m_W1Q, w2q = m_W2Q;
  for (unsigned int n = 0; n < count; ++n)
  {
    VANTREL_BIQUAD_STEP(data[n].re, w1, w2);
    VANTREL_BIQUAD_STEP(data[n].im, w1q, w2q);
  }
  m_W1 = w1;
  m_W2 = w2;
  m_W1Q = w1q;
  m_W2Q = w2q;
}

void cIirFilter::ProcessTwo(float* a, float* b, unsigned int count)
{
  const float a1 = m_A1, a2 = m_A2, b0 = m_B0, b1 = m_B1, b2 = m_B2;
  float w1 = m_W1, w2 = m_W2, w1q = m_W1Q, w2q = m_W2Q;
  for (unsigned int n = 0; n < count; ++n)
  {
    // The arrays must not overlap, or samples would be filtered twice.
    VANTREL_BIQUAD_STEP(a[n], w1, w2);
    VANTREL_BIQUAD_STEP(b[n], w1q, w2q);
  }
  m_W1 = w1;
  m_W2 = w2;
  m_W1Q = w1q;
  m_W2Q = w2q;
}
