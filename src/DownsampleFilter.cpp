#include "DownsampleFilter.h"

#include <cmath>
#include <cstring>

namespace
{
// sin(πx)/(πx): the sine in single precision of the single-precision product πx, the
// division in double precision.
double Sinc(double x)
{
  const float px = static_cast<float>(M_PI * x);
  return static_cast<double>(std::sin(px)) / static_cast<double>(px);
}
}  // namespace

cDownsampleFilter::cDownsampleFilter(unsigned int order, double cutoff, double downsample, bool integer)
  : m_Downsample(downsample), m_DownsampleInt(0), m_PosInt(0), m_PosFrac(0.0f), m_Coef(nullptr),
    m_Order(order), m_State(nullptr), m_CState(nullptr)
{
  if (integer)
  {
    // Nearest whole number, ties to even; a ratio that rounds below 1 (or is not a number)
    // decimates by 1, one that exceeds the counter's range by the largest count there is.
    const double r = std::nearbyint(downsample);
    if (!(r >= 1.0))
      m_DownsampleInt = 1;
    else if (r >= 4294967295.0)
      m_DownsampleInt = 4294967295u;
    else
      m_DownsampleInt = static_cast<uint32_t>(r);
  }
  else if (!(static_cast<float>(downsample) > 0.0f) || !std::isfinite(static_cast<float>(downsample)))
  {
    // A fractional ratio that is not a positive finite float would never advance the
    // output position: such an object passes the rate through (ratio 1).
    m_Downsample = 1.0;
  }

  m_Coef = new float[order + 2]();
  m_CState = new ComplexType[order == 0 ? 1 : order]();
  m_State = new float[order == 0 ? 1 : order]();

  // Lanczos-windowed sinc, t = 2k + 1 - order for k = 1..order, normalised to unit gain at
  // 0 Hz (the sum is formed from the unrounded taps).
  double sum = 0.0;
  for (unsigned int k = 1; k <= order; ++k)
  {
    const double t = 2.0 * k + 1.0 - static_cast<double>(order);
    const double tap = t == 0.0 ? 1.0 : Sinc(cutoff * t) * Sinc(t / (static_cast<double>(order) + 1.0));
    sum += tap;
  }
  for (unsigned int k = 1; k <= order; ++k)
  {
    const double t = 2.0 * k + 1.0 - static_cast<double>(order);
    const double tap = t == 0.0 ? 1.0 : Sinc(cutoff * t) * Sinc(t / (static_cast<double>(order) + 1.0));
    m_Coef[k] = static_cast<float>(tap / sum);
  }
}

cDownsampleFilter::~cDownsampleFilter()
{
  delete[] m_Coef;
  delete[] m_CState;
  delete[] m_State;
}

void cDownsampleFilter::Reset()
{
  m_PosInt = 0;
  m_PosFrac = 0.0f;
  std::memset(m_State, 0, (m_Order == 0 ? 1 : m_Order) * sizeof(float));
  std::memset(m_CState, 0, (m_Order == 0 ? 1 : m_Order) * sizeof(ComplexType));
}

namespace
{
// Keeps the last `order` input samples, oldest first.
template <typename T>
void UpdateHistory(T* history, unsigned int order, const T* in, unsigned int count)
{
  if (count >= order)
  {
    std::memcpy(history, in + (count - order), order * sizeof(T));
  }
  else
  {
    std::memmove(history, history + count, (order - count) * sizeof(T));
    std::memcpy(history + (order - count), in, count * sizeof(T));
  }
}
}  // namespace

unsigned int cDownsampleFilter::Process(const float* in, float* out, unsigned int count)
{
  const unsigned int order = m_Order;
  const float* c = m_Coef;
  // Sample j of the stream relative to the block start; negative j from the history.
  auto x = [&](int64_t j) -> float { return j < 0 ? m_State[order + j] : in[j]; };
  unsigned int produced = 0;
  if (m_DownsampleInt != 0)
  {
    const uint64_t d = m_DownsampleInt;
    uint64_t p = m_PosInt;
    while (p < count)
    {
      float y = 0.0f;
      for (unsigned int k = 1; k <= order; ++k)
        y += c[k] * x(static_cast<int64_t>(p) - k);
      out[produced++] = y;
      p += d;
    }
    m_PosInt = static_cast<uint32_t>(p - count);
  }
  else
  {
    const float r = static_cast<float>(m_Downsample);
    const float p0 = m_PosFrac;
    float p;
    for (uint32_t j = 0;; ++j)
    {
      p = p0 + static_cast<float>(j) * r;
      if (static_cast<double>(p) >= static_cast<double>(count))
        break;
      const uint32_t i = static_cast<uint32_t>(p);
      const float f = p - static_cast<float>(i);
      const float g = 1.0f - f;
      float y = 0.0f;
      for (unsigned int m = 0; m <= order; ++m)
        y += (g * c[m] + f * c[m + 1]) * x(static_cast<int64_t>(i) - m);
      out[produced++] = y;
    }
    const float rest = p - static_cast<float>(count);
    m_PosFrac = rest > 0.0f ? rest : 0.0f;
  }
  UpdateHistory(m_State, order, in, count);
  return produced;
}

unsigned int cDownsampleFilter::Process(const ComplexType* in, ComplexType* out, unsigned int count)
{
  const unsigned int order = m_Order;
  const float* c = m_Coef;
  auto x = [&](int64_t j) -> const ComplexType& { return j < 0 ? m_CState[order + j] : in[j]; };
  unsigned int produced = 0;
  if (m_DownsampleInt != 0)
  {
    const uint64_t d = m_DownsampleInt;
    uint64_t p = m_PosInt;
    while (p < count)
    {
      float re = 0.0f, im = 0.0f;
      for (unsigned int k = 1; k <= order; ++k)
      {
        const ComplexType& v = x(static_cast<int64_t>(p) - k);
        re += c[k] * v.re;
        im += c[k] * v.im;
      }
      out[produced].re = re;
      out[produced].im = im;
      ++produced;
      p += d;
    }
    m_PosInt = static_cast<uint32_t>(p - count);
  }
  else
  {
    // Fractional resampling of complex samples: both parts by the formula of the real path.
    const float r = static_cast<float>(m_Downsample);
    const float p0 = m_PosFrac;
    float p;
    for (uint32_t j = 0;; ++j)
    {
      p = p0 + static_cast<float>(j) * r;
      if (static_cast<double>(p) >= static_cast<double>(count))
        break;
      const uint32_t i = static_cast<uint32_t>(p);
      const float f = p - static_cast<float>(i);
      const float g = 1.0f - f;
      float re = 0.0f, im = 0.0f;
      for (unsigned int m = 0; m <= order; ++m)
      {
        const float k = g * c[m] + f * c[m + 1];
        const ComplexType& v = x(static_cast<int64_t>(i) - m);
        re += k * v.re;
        im += k * v.im;
      }
      out[produced].re = re;
      out[produced].im = im;
      ++produced;
    }
    const float rest = p - static_cast<float>(count);
    m_PosFrac = rest > 0.0f ? rest : 0.0f;
  }
  UpdateHistory(m_CState, order, in, count);
  return produced;
}
