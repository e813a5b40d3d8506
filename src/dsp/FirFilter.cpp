#include "FirFilter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "DspVector.h"
#include "ParabolicSine.h"

cFirFilter::cFirFilter()
  : m_SampleRate(0.0f),
    m_Taps(1),
    m_RealLength(0),
    m_PairLength(0)
{
  // Cleared in full so that an object used before its first design outputs zeros instead of
  // reading indeterminate values.
  std::memset(m_Coef, 0, sizeof(m_Coef));
  std::memset(m_CoefI, 0, sizeof(m_CoefI));
  std::memset(m_CoefQ, 0, sizeof(m_CoefQ));
  std::memset(m_Work, 0, sizeof(m_Work));
  BuildRealKernel();
  BuildPairKernel();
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
}

void cFirFilter::BuildRealKernel()
{
  const unsigned int n = m_Taps;
  m_RealLength = dspvec::PadLength(n);
  std::memset(m_RealKernel, 0, sizeof(m_RealKernel));
  float* k = m_RealKernel + (m_RealLength - n);
  for (unsigned int t = 0; t < n; ++t)
    k[t] = m_Coef[n - 1 - t];
}

void cFirFilter::BuildPairKernel()
{
  const unsigned int n = m_Taps;
  m_PairLength = dspvec::PadLength(2 * n);
  std::memset(m_PairKernel, 0, sizeof(m_PairKernel));
  float* k = m_PairKernel + (m_PairLength - 2 * n);
  for (unsigned int t = 0; t < n; ++t)
  {
    k[2 * t] = m_CoefI[n - 1 - t];
    k[2 * t + 1] = m_CoefQ[n - 1 - t];
  }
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
  BuildRealKernel();
  BuildPairKernel();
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
  const double omega =
    ParabolicSine::TWO_PI * static_cast<double>(freq) / static_cast<double>(m_SampleRate);
  const double centre = (static_cast<double>(n) - 1.0) / 2.0;
  for (unsigned int i = 0; i < n; ++i)
  {
    const float x =
      ParabolicSine::WrapOnce(static_cast<float>((static_cast<double>(i) - centre) * omega));
    const float sine = ParabolicSine::RefinedSine(x);
    float xc = x + ParabolicSine::HALF_PI_F;
    if (xc > ParabolicSine::PI_F)
      xc -= ParabolicSine::TWO_PI_F;
    const float cosine = ParabolicSine::RefinedSine(xc);
    const float h2 = 2.0f * m_Coef[i];
    m_CoefI[i] = h2 * cosine;
    m_CoefQ[i] = h2 * sine;
  }
  for (unsigned int i = 0; i < n; ++i)
  {
    m_CoefI[n + i] = m_CoefI[i];
    m_CoefQ[n + i] = m_CoefQ[i];
  }
  BuildPairKernel();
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
  BuildRealKernel();
  BuildPairKernel();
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
  BuildRealKernel();
  BuildPairKernel();
  ClearHistory();
}

// ---- block filtering ------------------------------------------------------------------------
// y[n] = sum over k < N of h[k]·x[n - k]. The samples run through a work buffer that holds the
// window's older samples followed by one chunk; each output is one pass of the vector engine
// over its window and the reversed kernel. Two channels (complex samples, paired arrays, or a
// real input entering both parts) run interleaved with the I and Q weights interleaved, so every
// path is the same dot product. The sums do not depend on how the stream is cut into blocks.

namespace
{
template <int C>
VANTREL_ALWAYS_INLINE void Outputs(const float* kernel, unsigned int length, const float* work,
                                   unsigned int count, float* y)
{
  // Output s's window ends with sample s of the chunk, which sits at work + (length - C) + C·s.
  constexpr int R = 4;
  unsigned int s = 0;
  for (; s + R <= count; s += R)
  {
    const float* w[R];
    for (int r = 0; r < R; ++r)
      w[r] = work + C * (s + r);
    if (C == 1)
      dspvec::Dot<R>(kernel, w, length, y + s);
    else
      dspvec::DotPairs<R>(kernel, w, length, y + C * s);
  }
  for (; s < count; ++s)
  {
    const float* w = work + C * s;
    if (C == 1)
      dspvec::Dot<1>(kernel, &w, length, y + s);
    else
      dspvec::DotPairs<1>(kernel, &w, length, y + C * s);
  }
}

VANTREL_FMA_CLONES void OutputsReal(const float* kernel, unsigned int length, const float* work,
                                    unsigned int count, float* y)
{
  Outputs<1>(kernel, length, work, count, y);
}

VANTREL_FMA_CLONES void OutputsPairs(const float* kernel, unsigned int length, const float* work,
                                     unsigned int count, float* y)
{
  Outputs<2>(kernel, length, work, count, y);
}
}  // namespace

// One pass per chunk: fill(from, n, dst) writes samples from .. from + n - 1 of the block into
// the work buffer (C floats each), emit(from, n, y) takes their outputs (C floats each).
template <int C, typename Fill, typename Emit>
void cFirFilter::Run(float* history, const float* kernel, unsigned int length, unsigned int count,
                     Fill fill, Emit emit)
{
  if (count == 0)
    return;
  const unsigned int older = length - C;  // floats of history before a window's newest sample
  float y[C * CHUNK];
  std::memcpy(m_Work, history, older * sizeof(float));
  for (unsigned int from = 0; from < count; from += CHUNK)
  {
    const unsigned int n = count - from < CHUNK ? count - from : CHUNK;
    fill(from, n, m_Work + older);
    if (C == 1)
      OutputsReal(kernel, length, m_Work, n, y);
    else
      OutputsPairs(kernel, length, m_Work, n, y);
    emit(from, n, y);
    std::memmove(m_Work, m_Work + C * n, older * sizeof(float));
  }
  std::memcpy(history, m_Work, older * sizeof(float));
}

void cFirFilter::Process(float* data, unsigned int count)
{
  Run<1>(
    m_History, m_RealKernel, m_RealLength, count,
    [data](unsigned int from, unsigned int n, float* dst) {
      std::memcpy(dst, data + from, n * sizeof(float));
    },
    [data](unsigned int from, unsigned int n, const float* y) {
      std::memcpy(data + from, y, n * sizeof(float));
    });
}

void cFirFilter::Process(ComplexType* data, unsigned int count)
{
  Process(static_cast<const ComplexType*>(data), data, count);
}

void cFirFilter::Process(const ComplexType* in, ComplexType* out, unsigned int count)
{
  Run<2>(
    m_CHistory, m_PairKernel, m_PairLength, count,
    [in](unsigned int from, unsigned int n, float* dst) {
      std::memcpy(dst, &in[from].re, 2 * n * sizeof(float));
    },
    [out](unsigned int from, unsigned int n, const float* y) {
      std::memcpy(&out[from].re, y, 2 * n * sizeof(float));
    });
}

void cFirFilter::Process(const float* in, ComplexType* out, unsigned int count)
{
  Run<2>(
    m_CHistory, m_PairKernel, m_PairLength, count,
    [in](unsigned int from, unsigned int n, float* dst) {
      for (unsigned int s = 0; s < n; ++s)
        dst[2 * s] = dst[2 * s + 1] = in[from + s];
    },
    [out](unsigned int from, unsigned int n, const float* y) {
      std::memcpy(&out[from].re, y, 2 * n * sizeof(float));
    });
}

void cFirFilter::ProcessTwo(float* a, float* b, unsigned int count)
{
  Run<2>(
    m_CHistory, m_PairKernel, m_PairLength, count,
    [a, b](unsigned int from, unsigned int n, float* dst) {
      for (unsigned int s = 0; s < n; ++s)
      {
        dst[2 * s] = a[from + s];
        dst[2 * s + 1] = b[from + s];
      }
    },
    [a, b](unsigned int from, unsigned int n, const float* y) {
      for (unsigned int s = 0; s < n; ++s)
      {
        a[from + s] = y[2 * s];
        b[from + s] = y[2 * s + 1];
      }
    });
}
