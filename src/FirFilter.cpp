#include "FirFilter.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kHalfPi = 1.57079632f;

// Parabolic sine of x in [-pi, pi] with the refinement step that brings its error down to
// about 0.1 %.
float RefinedParabolicSine(float x)
{
  const float y = 1.27323954f * x - 0.405284735f * x * std::fabs(x);
  return y + 0.225f * (y * std::fabs(y) - y);
}
}  // namespace

cFirFilter::cFirFilter() : m_SampleRate(0.0f), m_Taps(1), m_Pos(0)
{
  // Cleared in full so that an object used before its first design outputs zeros instead of
  // reading indeterminate values.
  std::memset(m_Coef, 0, sizeof(m_Coef));
  std::memset(m_CoefI, 0, sizeof(m_CoefI));
  std::memset(m_CoefQ, 0, sizeof(m_CoefQ));
  ClearHistory();
}

cFirFilter::~cFirFilter() = default;

float cFirFilter::Izero(float x)
{
  float sum = 1.0f;
  float term = 1.0f;
  float k = 1.0f;
  const float half = x / 2.0f;
  do
  {
    const float t = half / k;
    term = term * (t * t);
    sum = sum + term;
    k = k + 1.0f;
    // An overflowing sum (huge or infinite x) ends the series instead of looping for ever.
  } while (term >= 1e-9f * sum && std::isfinite(sum));
  return sum;
}

void cFirFilter::ClearHistory()
{
  std::memset(m_History, 0, sizeof(m_History));
  std::memset(m_CHistory, 0, sizeof(m_CHistory));
  m_Pos = 0;
}

void cFirFilter::DesignKaiser(bool highPass, unsigned int taps, float gain, float attenuation,
                              float passEdge, float stopEdge, float sampleRate)
{
  const double a = attenuation;
  float beta;
  if (a < 20.96)
    beta = 0.0f;
  else if (a < 50.0)
    beta = static_cast<float>(0.5842 * std::pow(a - 20.96, 0.4) + 0.07886 * (a - 20.96));
  else
    beta = static_cast<float>(0.1102 * (a - 8.71));

  const double fpass = static_cast<double>(passEdge) / static_cast<double>(sampleRate);
  const double fstop = static_cast<double>(stopEdge) / static_cast<double>(sampleRate);

  unsigned int n = taps;
  if (n == 0)
  {
    const double delta = highPass ? fpass - fstop : fstop - fpass;
    // 2π · 2.285 with 2.285 held as a float.
    const double estimate = (a - 8.0) / (14.357078966195475 * delta) + 1.0;
    // Truncation toward zero, saturated: negative (and NaN) give 0, anything above the
    // array size counts as "above 75".
    unsigned int n0;
    if (!(estimate > 0.0))
      n0 = 0;
    else if (estimate >= 76.0)
      n0 = 76;
    else
      n0 = static_cast<unsigned int>(estimate);
    if (highPass)
      n = n0 >= 75 ? 75 : (n0 <= 2 ? 3 : (n0 | 1u));
    else
      n = n0 > 75 ? 75 : (n0 <= 2 ? 3 : n0);
  }
  else if (n > MAX_TAPS)
  {
    // The arrays hold 75 taps: a longer explicit request gets the longest filter there is.
    n = MAX_TAPS;
  }

  const double fc = (fpass + fstop) / 2.0;
  const double c = (static_cast<double>(n) - 1.0) / 2.0;
  const float i0Beta = Izero(beta);
  for (unsigned int i = 0; i < n; ++i)
  {
    const double m = static_cast<double>(i) - c;
    double ideal;
    if (m == 0.0)
      ideal = highPass ? 1.0 - 2.0 * fc : 2.0 * fc;
    else if (highPass)
      ideal = (std::sin(M_PI * m) - std::sin(2.0 * M_PI * fc * m)) / (M_PI * m);
    else
      ideal = std::sin(2.0 * M_PI * fc * m) / (M_PI * m);

    // The end taps get I0(0)/I0(beta). A single tap is the window's centre (c = 0 leaves
    // m/c undefined): its weight is 1, so a one-tap design is the ideal response's centre
    // value times the gain.
    float window;
    if (n == 1)
      window = 1.0f;
    else if (i == 0 || i == n - 1)
      window = Izero(0.0f) / i0Beta;
    else
    {
      const double r = m / c;
      window = Izero(static_cast<float>(beta * std::sqrt(1.0 - r * r))) / i0Beta;
    }
    m_Coef[i] = static_cast<float>(static_cast<double>(gain) * ideal * static_cast<double>(window));
  }
  for (unsigned int i = 0; i < n; ++i)
    m_Coef[n + i] = m_Coef[i];
  std::memcpy(m_CoefI, m_Coef, 2 * n * sizeof(float));
  std::memcpy(m_CoefQ, m_Coef, 2 * n * sizeof(float));
  m_Taps = n;
  m_SampleRate = sampleRate;
  ClearHistory();
}

void cFirFilter::InitLPFilter(unsigned int taps, float gain, float attenuation, float passEdge,
                              float stopEdge, float sampleRate)
{
  DesignKaiser(false, taps, gain, attenuation, passEdge, stopEdge, sampleRate);
}

void cFirFilter::InitHPFilter(unsigned int taps, float gain, float attenuation, float passEdge,
                              float stopEdge, float sampleRate)
{
  DesignKaiser(true, taps, gain, attenuation, passEdge, stopEdge, sampleRate);
}

void cFirFilter::GenerateHBFilter(float freq)
{
  const unsigned int n = m_Taps;
  const double omega = 2.0 * M_PI * static_cast<double>(freq) / static_cast<double>(m_SampleRate);
  const double centre = (static_cast<double>(n) - 1.0) / 2.0;
  for (unsigned int i = 0; i < n; ++i)
  {
    float x = static_cast<float>((static_cast<double>(i) - centre) * omega);
    if (x < -kPi)
      x += kTwoPi;
    else if (x > kPi)
      x -= kTwoPi;
    const float sine = RefinedParabolicSine(x);
    float xc = x + kHalfPi;
    if (xc > kPi)
      xc -= kTwoPi;
    const float cosine = RefinedParabolicSine(xc);
    const float h2 = 2.0f * m_Coef[i];
    m_CoefI[i] = h2 * cosine;
    m_CoefQ[i] = h2 * sine;
  }
  for (unsigned int i = 0; i < n; ++i)
  {
    m_CoefI[n + i] = m_CoefI[i];
    m_CoefQ[n + i] = m_CoefQ[i];
  }
}

// A load with 0 taps stands for the empty kernel, whose response is zero: the loaded
// arrays become one zero tap (the filter then outputs zeros) instead of leaving an object
// whose block operations would divide by a tap count of 0.
void cFirFilter::InitConstFir(unsigned int taps, const float* coef, float sampleRate)
{
  unsigned int n = taps > MAX_TAPS ? MAX_TAPS : taps;
  if (n == 0)
  {
    m_Coef[0] = m_Coef[1] = 0.0f;
    n = 1;
  }
  else
  {
    for (unsigned int i = 0; i < n; ++i)
      m_Coef[i] = m_Coef[n + i] = coef[i];
  }
  m_Taps = n;
  m_SampleRate = sampleRate;
  ClearHistory();
}

void cFirFilter::InitConstFir(unsigned int taps, const float* coefI, const float* coefQ,
                              float sampleRate)
{
  unsigned int n = taps > MAX_TAPS ? MAX_TAPS : taps;
  if (n == 0)
  {
    m_CoefI[0] = m_CoefI[1] = m_CoefQ[0] = m_CoefQ[1] = 0.0f;
    n = 1;
  }
  else
  {
    for (unsigned int i = 0; i < n; ++i)
    {
      m_CoefI[i] = m_CoefI[n + i] = coefI[i];
      m_CoefQ[i] = m_CoefQ[n + i] = coefQ[i];
    }
  }
  m_Taps = n;
  m_SampleRate = sampleRate;
  ClearHistory();
}

// ---- block filtering ------------------------------------------------------------------------
// Per sample: the sample enters history slot p; the output is the sum over j = 0..N-1 of
// coefficient slot N - p + j times history slot j, accumulated in order of j; then p moves
// down by one, wrapping to N - 1.

void cFirFilter::Process(float* data, unsigned int count)
{
  const int n = static_cast<int>(m_Taps);
  int p = m_Pos;
  for (unsigned int s = 0; s < count; ++s)
  {
    m_History[p] = data[s];
    const float* c = m_Coef + (n - p);
    float acc = 0.0f;
    for (int j = 0; j < n; ++j)
      acc += c[j] * m_History[j];
    data[s] = acc;
    if (--p < 0)
      p = n - 1;
  }
  m_Pos = p;
}

namespace
{
// Complex-history step shared by the complex, paired and real-in paths.
inline void FirComplexStep(const float* ci, const float* cq, const ComplexType* h, int n, float& re,
                           float& im)
{
  float accI = 0.0f, accQ = 0.0f;
  for (int j = 0; j < n; ++j)
  {
    accI += ci[j] * h[j].re;
    accQ += cq[j] * h[j].im;
  }
  re = accI;
  im = accQ;
}
}  // namespace

void cFirFilter::Process(ComplexType* data, unsigned int count)
{
  Process(static_cast<const ComplexType*>(data), data, count);
}

void cFirFilter::Process(const ComplexType* in, ComplexType* out, unsigned int count)
{
  const int n = static_cast<int>(m_Taps);
  int p = m_Pos;
  for (unsigned int s = 0; s < count; ++s)
  {
    m_CHistory[p] = in[s];
    FirComplexStep(m_CoefI + (n - p), m_CoefQ + (n - p), m_CHistory, n, out[s].re, out[s].im);
    if (--p < 0)
      p = n - 1;
  }
  m_Pos = p;
}

void cFirFilter::Process(const float* in, ComplexType* out, unsigned int count)
{
  const int n = static_cast<int>(m_Taps);
  int p = m_Pos;
  for (unsigned int s = 0; s < count; ++s)
  {
    m_CHistory[p].re = in[s];
    m_CHistory[p].im = in[s];
    FirComplexStep(m_CoefI + (n - p), m_CoefQ + (n - p), m_CHistory, n, out[s].re, out[s].im);
    if (--p < 0)
      p = n - 1;
  }
  m_Pos = p;
}

void cFirFilter::ProcessTwo(float* a, float* b, unsigned int count)
{
  const int n = static_cast<int>(m_Taps);
  int p = m_Pos;
  for (unsigned int s = 0; s < count; ++s)
  {
    m_CHistory[p].re = a[s];
    m_CHistory[p].im = b[s];
    FirComplexStep(m_CoefI + (n - p), m_CoefQ + (n - p), m_CHistory, n, a[s], b[s]);
    if (--p < 0)
      p = n - 1;
  }
  m_Pos = p;
}
