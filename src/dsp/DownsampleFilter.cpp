#include "DownsampleFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DspVector.h"

namespace
{
// sin(πx)/(πx): the sine in single precision of the single-precision product πx, the
// division in double precision. At 0 (a cut-off of 0) the limit 1.
double Sinc(double x)
{
  const float px = static_cast<float>(M_PI * x);
  if (px == 0.0f)
    return 1.0;
  return static_cast<double>(std::sin(px)) / static_cast<double>(px);
}
}  // namespace

cDownsampleFilter::cDownsampleFilter(unsigned int order, double cutoff, double downsample,
                                     bool integer)
  : m_Downsample(downsample),
    m_DownsampleInt(0),
    m_PosInt(0),
    m_PosFrac(0.0f),
    m_Coef(static_cast<size_t>(order) + 2, 0.0f),
    m_Order(order),
    m_State(order == 0 ? 1 : order, 0.0f),
    m_KernelLength(0),
    m_KernelLengthComplex(0)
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
  else if (!(static_cast<float>(downsample) > 0.0f) ||
           !std::isfinite(static_cast<float>(downsample)))
  {
    // A fractional ratio that is not a positive finite float would never advance the
    // output position: such an object passes the rate through (ratio 1).
    m_Downsample = 1.0;
  }

  // Lanczos-windowed sinc, t = 2k + 1 - order for k = 1..order, normalised to unit gain at
  // 0 Hz (the sum is formed from the unrounded taps).
  double sum = 0.0;
  for (unsigned int k = 1; k <= order; ++k)
  {
    const double t = 2.0 * k + 1.0 - static_cast<double>(order);
    const double tap =
      t == 0.0 ? 1.0 : Sinc(cutoff * t) * Sinc(t / (static_cast<double>(order) + 1.0));
    sum += tap;
  }
  for (unsigned int k = 1; k <= order; ++k)
  {
    const double t = 2.0 * k + 1.0 - static_cast<double>(order);
    const double tap =
      t == 0.0 ? 1.0 : Sinc(cutoff * t) * Sinc(t / (static_cast<double>(order) + 1.0));
    m_Coef[k] = static_cast<float>(tap / sum);
  }

  using dspvec::PadLength;
  const float* c = m_Coef.data();
  if (m_DownsampleInt != 0)
  {
    // Output at p sums c[k]·x[p - k], k = 1..order: reversed, entry n is c[order - n], the
    // weight of sample p - order + n.
    m_KernelLength = PadLength(order);
    m_KernelLengthComplex = PadLength(2 * order);
    m_Kernel.assign(m_KernelLength, 0.0f);
    m_KernelComplex.assign(m_KernelLengthComplex, 0.0f);
    m_KernelShifted.assign(2 * static_cast<size_t>(m_KernelLength), 0.0f);
    m_CState.assign(order == 0 ? 1 : order, ComplexType{0.0f, 0.0f});
    float* k = m_Kernel.data() + (m_KernelLength - order);
    float* kc = m_KernelComplex.data() + (m_KernelLengthComplex - 2 * order);
    for (unsigned int n = 0; n < order; ++n)
      k[n] = kc[2 * n] = kc[2 * n + 1] = c[order - n];
    m_Edge.assign(2 * static_cast<size_t>(m_KernelLengthComplex) + 2, 0.0f);
  }
  else
  {
    // Output at i + f sums (c[m] + f·(c[m + 1] - c[m]))·x[i - m], m = 0..order: reversed,
    // entry n weighs sample i - order + n with c[order - n] plus f times the difference.
    const unsigned int taps = order + 1;
    m_KernelLength = PadLength(taps);
    m_Kernel.assign(2 * static_cast<size_t>(m_KernelLength), 0.0f);
    float* k = m_Kernel.data() + (m_KernelLength - taps);
    float* d = k + m_KernelLength;
    for (unsigned int n = 0; n < taps; ++n)
    {
      k[n] = c[order - n];
      d[n] = c[order - n + 1] - c[order - n];
    }
    m_Edge.assign(2 * static_cast<size_t>(m_KernelLength) + 2, 0.0f);
  }
}

void cDownsampleFilter::Reset()
{
  m_PosInt = 0;
  m_PosFrac = 0.0f;
  m_ShiftCounter = 0;
  std::fill(m_State.begin(), m_State.end(), 0.0f);
  std::fill(m_CState.begin(), m_CState.end(), ComplexType{0.0f, 0.0f});
}

namespace
{
// One call of the whole-number mode: outputs at p, p + d, ... while p < count. The window of
// the output at p is the `length` floats before channel-interleaved sample p: from the block
// when it lies inside, otherwise from the joined copy `edgeIn` (edgeIn[t·C] is sample t, the
// history below 0, zeros below that).
// O floats per output: O = C, or O = 2 for real samples through two kernels (the real and the
// imaginary parts of complex taps, one after the other).
template <int C, int O, int R>
VANTREL_ALWAYS_INLINE void WholeOutputs(const float* kernel, unsigned int length,
                                        const float* const* w, float* out)
{
  if (O == 1)
    dspvec::Dot<R>(kernel, w, length, out);
  else if (C == 2)
    dspvec::DotPairs<R>(kernel, w, length, out);
  else
    dspvec::DotTwoKernels<R>(kernel, kernel + length, w, length, out);
}

template <int C, int O = C>
VANTREL_ALWAYS_INLINE uint64_t WholeRun(const float* kernel, unsigned int length, uint64_t d,
                                        uint64_t p, const float* in, const float* edgeIn,
                                        unsigned int count, float* out)
{
  constexpr int R = 4;
  if (p >= count)
    return 0;
  // Outputs in all, and how many of them reach back before the block (their windows come
  // from the joined copy). The loops then step pointers only.
  const uint64_t total = (count - 1 - p) / d + 1;
  const uint64_t inside = length / C;  // samples in a window
  const uint64_t edge = p >= inside ? 0 : std::min<uint64_t>(total, (inside - p + d - 1) / d);
  uint64_t j = 0;
  for (; j < edge; ++j)
  {
    const float* w = edgeIn + C * (p + j * d) - length;
    WholeOutputs<C, O, 1>(kernel, length, &w, out + O * j);
  }
  if (j < total)
  {
    const size_t step = C * d;  // d < count here unless this is the only output
    const float* base = in + C * (p + j * d) - length;
    float* o = out + O * j;
    const unsigned int rest = static_cast<unsigned int>(total - j);
    unsigned int n = 0;
    for (; n + R <= rest; n += R)
    {
      const float* w[R];
      for (int r = 0; r < R; ++r)
        w[r] = base + (n + r) * step;
      WholeOutputs<C, O, R>(kernel, length, w, o + O * n);
    }
    for (; n < rest; ++n)
    {
      const float* w = base + n * step;
      WholeOutputs<C, O, 1>(kernel, length, &w, o + O * n);
    }
  }
  return total;
}

VANTREL_FMA_CLONES uint64_t WholeReal(const float* kernel, unsigned int length, uint64_t d,
                                      uint64_t p, const float* in, const float* edgeIn,
                                      unsigned int count, float* out)
{
  return WholeRun<1>(kernel, length, d, p, in, edgeIn, count, out);
}

VANTREL_FMA_CLONES uint64_t WholeComplex(const float* kernel, unsigned int length, uint64_t d,
                                         uint64_t p, const float* in, const float* edgeIn,
                                         unsigned int count, float* out)
{
  return WholeRun<2>(kernel, length, d, p, in, edgeIn, count, out);
}

VANTREL_FMA_CLONES uint64_t WholeTwoKernels(const float* kernels, unsigned int length, uint64_t d,
                                            uint64_t p, const float* in, const float* edgeIn,
                                            unsigned int count, float* out)
{
  return WholeRun<1, 2>(kernels, length, d, p, in, edgeIn, count, out);
}

// Outputs of the fractional mode on real samples at the given positions (all inside the
// block): i = p truncated, f = p - i; the window is the `length` samples ending at sample i.
// Four outputs at a time.
VANTREL_FMA_CLONES void FracReal(const float* kernel, unsigned int length, const float* pos,
                                 unsigned int n, const float* in, const float* edgeIn, float* out)
{
  constexpr unsigned int R = 4;
  float f[R];
  const float* w[R];
  auto place = [&](unsigned int j, unsigned int t) {
    const uint32_t i = static_cast<uint32_t>(pos[j]);
    f[t] = pos[j] - static_cast<float>(i);
    w[t] = (i + 1 >= length ? in : edgeIn) + i + 1 - length;
  };
  unsigned int j = 0;
  for (; j + R <= n; j += R)
  {
    for (unsigned int t = 0; t < R; ++t)
      place(j + t, t);
    dspvec::DotBlend<R>(kernel, kernel + length, w, length, f, out + j);
  }
  for (; j < n; ++j)
  {
    place(j, 0);
    dspvec::DotBlend<1>(kernel, kernel + length, w, length, f, out + j);
  }
}

// The same for two signals at the same positions (each with its own block and joined copy),
// the interpolated kernel shared between them.
VANTREL_FMA_CLONES void FracTwo(const float* kernel, unsigned int length, const float* pos,
                                unsigned int n, const float* in, const float* edgeIn,
                                const float* in2, const float* edgeIn2, float* out, float* out2)
{
  constexpr unsigned int R = 4;
  float f[R];
  const float* w[R];
  const float* w2[R];
  auto place = [&](unsigned int j, unsigned int t) {
    const uint32_t i = static_cast<uint32_t>(pos[j]);
    f[t] = pos[j] - static_cast<float>(i);
    const bool inside = i + 1 >= length;
    w[t] = (inside ? in : edgeIn) + i + 1 - length;
    w2[t] = (inside ? in2 : edgeIn2) + i + 1 - length;
  };
  unsigned int j = 0;
  for (; j + R <= n; j += R)
  {
    for (unsigned int t = 0; t < R; ++t)
      place(j + t, t);
    dspvec::DotBlendTwo<R>(kernel, kernel + length, w, w2, length, f, out + j, out2 + j);
  }
  for (; j < n; ++j)
  {
    place(j, 0);
    dspvec::DotBlendTwo<1>(kernel, kernel + length, w, w2, length, f, out + j, out2 + j);
  }
}

// Keeps the last `order` samples seen (C floats each), oldest first.
template <int C>
void KeepHistory(float* history, unsigned int order, const float* in, unsigned int count)
{
  const size_t keep = static_cast<size_t>(order) * C;
  if (count >= order)
  {
    std::memcpy(history, in + static_cast<size_t>(count - order) * C, keep * sizeof(float));
  }
  else
  {
    const size_t n = static_cast<size_t>(count) * C;
    std::memmove(history, history + n, (keep - n) * sizeof(float));
    std::memcpy(history + (keep - n), in, n * sizeof(float));
  }
}
}  // namespace

unsigned int cDownsampleFilter::Process(const float* in, float* out, unsigned int count)
{
  return ProcessChannels<1>(in, out, count, m_State.data());
}

unsigned int cDownsampleFilter::Process(const ComplexType* in, ComplexType* out, unsigned int count)
{
  // Fractional mode resamples real samples only and keeps no complex history.
  if (m_DownsampleInt == 0)
    return 0;
  return ProcessChannels<2>(&in[0].re, &out[0].re, count, &m_CState.data()->re);
}

namespace
{
constexpr double TWO_POW_32 = 4294967296.0;
// The angle of a phase counter (2^32 a turn), in radians.
double CounterAngle(uint32_t counter)
{
  return 2.0 * M_PI * static_cast<double>(counter) / TWO_POW_32;
}
}  // namespace

void cDownsampleFilter::SetShift(double turnsPerSample)
{
  if (m_DownsampleInt == 0)
    return;
  const double frac =
    std::isfinite(turnsPerSample) ? turnsPerSample - std::floor(turnsPerSample) : 0.0;
  m_ShiftStep =
    static_cast<uint32_t>(static_cast<uint64_t>(std::llround(frac * TWO_POW_32)) & 0xFFFFFFFFu);
  // Output at p sums c[k]·s[p - k] with s[t] = x[t]·e^(jωt) = e^(jωp)·x[t]·e^(-jωk): the taps
  // take e^(-jωk) for their lag k, the output the rotation e^(jωp).
  const unsigned int order = m_Order, length = m_KernelLength;
  m_ShiftSet = true;
  float* re = m_KernelShifted.data() + (length - order);
  float* im = re + length;
  for (unsigned int n = 0; n < order; ++n)
  {
    const unsigned int lag = order - n;
    const double a = CounterAngle(m_ShiftStep * lag);
    re[n] = static_cast<float>(m_Coef[lag] * std::cos(a));
    im[n] = static_cast<float>(-m_Coef[lag] * std::sin(a));
  }
}

unsigned int cDownsampleFilter::ProcessShifted(const float* in, float scale, ComplexType* out,
                                               unsigned int count)
{
  if (count == 0 || m_DownsampleInt == 0 || !m_ShiftSet)
    return 0;
  const unsigned int length = m_KernelLength, order = m_Order;
  const float* edgeIn = JoinEdge(m_State.data(), order, in, count, length);
  const uint64_t d = m_DownsampleInt;
  const uint64_t p = m_PosInt;
  float* sums = &out[0].re;
  const uint64_t outputs =
    WholeTwoKernels(m_KernelShifted.data(), length, d, p, in, edgeIn, count, sums);
  // Each output (A, B) becomes scale·j·e^(jωp)·(A + jB); the rotation runs in double precision
  // from the block's first output on, a step of d samples at a time.
  const uint32_t first = m_ShiftCounter + m_ShiftStep * static_cast<uint32_t>(p);
  double zr = std::cos(CounterAngle(first)), zi = std::sin(CounterAngle(first));
  const double step = CounterAngle(m_ShiftStep * static_cast<uint32_t>(d));
  const double wr = std::cos(step), wi = std::sin(step);
  for (uint64_t j = 0; j < outputs; ++j)
  {
    const double a = out[j].re, b = out[j].im;
    out[j].re = static_cast<float>(scale * (-b * zr - a * zi));
    out[j].im = static_cast<float>(scale * (a * zr - b * zi));
    const double t = zr * wr - zi * wi;
    zi = zr * wi + zi * wr;
    zr = t;
  }
  m_ShiftCounter += m_ShiftStep * count;
  m_PosInt = static_cast<uint32_t>(p + outputs * d - count);
  KeepHistory<1>(m_State.data(), order, in, count);
  return static_cast<unsigned int>(outputs);
}

unsigned int cDownsampleFilter::ProcessPair(cDownsampleFilter& second, const float* in, float* out,
                                            const float* in2, float* out2, unsigned int count,
                                            unsigned int& produced2)
{
  const bool shared =
    dspvec::SHARED_BLEND_PAYS && &second != this && m_DownsampleInt == 0 &&
    second.m_DownsampleInt == 0 && m_Order == second.m_Order &&
    m_Downsample == second.m_Downsample && m_PosFrac == second.m_PosFrac &&
    m_KernelLength == second.m_KernelLength &&
    std::memcmp(m_Kernel.data(), second.m_Kernel.data(), m_Kernel.size() * sizeof(float)) == 0;
  if (!shared || count == 0)
  {
    const unsigned int produced = Process(in, out, count);
    produced2 = second.Process(in2, out2, count);
    return produced;
  }
  const unsigned int produced = FracRun(in, out, count, &second, in2, out2);
  KeepHistory<1>(m_State.data(), m_Order, in, count);
  KeepHistory<1>(second.m_State.data(), m_Order, in2, count);
  produced2 = produced;
  return produced;
}

// (Out of line: inlined into FracRun, its arguments crowd the registers of the blend loop on
// the target, a tenth of an instruction per IQ sample more.)
__attribute__((noinline)) const float* cDownsampleFilter::JoinEdge(const float* history,
                                                                   size_t keep, const float* in,
                                                                   size_t floats,
                                                                   unsigned int length)
{
  // (memcpy, not std::copy: the library's memmove counts more instructions on the target.)
  float* edgeIn = m_Edge.data() + length;
  std::memset(m_Edge.data(), 0, (length - keep) * sizeof(float));
  std::memcpy(edgeIn - keep, history, keep * sizeof(float));
  std::memcpy(edgeIn, in, std::min<size_t>(floats, length) * sizeof(float));
  return edgeIn;
}

unsigned int cDownsampleFilter::FracRun(const float* in, float* out, unsigned int count,
                                        cDownsampleFilter* second, const float* in2, float* out2)
{
  const unsigned int length = m_KernelLength;
  const float* kernel = m_Kernel.data();
  const float* edgeIn = JoinEdge(m_State.data(), m_Order, in, count, length);
  const float* edgeIn2 = second != nullptr
                           ? second->JoinEdge(second->m_State.data(), m_Order, in2, count, length)
                           : nullptr;
  const float r = static_cast<float>(m_Downsample);
  const float p0 = m_PosFrac;
  float p = p0;
  unsigned int produced = 0;
  // Positions p0 + j·R, each rounded as a float product and sum (computed here, where no
  // multiply-add is fused), a batch at a time. Up to 2^24 the block length is exact as a
  // float, and so is the comparison.
  const bool exact = count <= (1u << 24);
  const float end = static_cast<float>(count);
  auto past = [&](float q) {
    return exact ? q >= end : static_cast<double>(q) >= static_cast<double>(count);
  };
  float pos[64];
  for (uint32_t j = 0;;)
  {
    unsigned int n = 0;
    for (; n < 64; ++n)
    {
      p = p0 + static_cast<float>(j + n) * r;
      if (past(p))
        break;
      pos[n] = p;
    }
    if (second != nullptr)
      FracTwo(kernel, length, pos, n, in, edgeIn, in2, edgeIn2, out + j, out2 + j);
    else
      FracReal(kernel, length, pos, n, in, edgeIn, out + j);
    j += n;
    produced = j;
    if (n < 64)
      break;
  }
  const float rest = p - static_cast<float>(count);
  m_PosFrac = rest > 0.0f ? rest : 0.0f;
  if (second != nullptr)
    second->m_PosFrac = m_PosFrac;
  return produced;
}

// Both operations: C = 1 real samples, C = 2 complex samples as interleaved floats (both parts
// with the same kernel; whole-number mode only). `history` holds the last `order` samples,
// oldest first.
template <int C>
unsigned int cDownsampleFilter::ProcessChannels(const float* in, float* out, unsigned int count,
                                                float* history)
{
  const unsigned int order = m_Order;
  unsigned int produced = 0;
  if (count == 0)
    return 0;
  if (m_DownsampleInt != 0)
  {
    const unsigned int length = C == 1 ? m_KernelLength : m_KernelLengthComplex;
    const float* kernel = C == 1 ? m_Kernel.data() : m_KernelComplex.data();
    const float* edgeIn =
      JoinEdge(history, static_cast<size_t>(order) * C, in, static_cast<size_t>(count) * C, length);
    const uint64_t d = m_DownsampleInt;
    const uint64_t p = m_PosInt;
    const uint64_t outputs = C == 1 ? WholeReal(kernel, length, d, p, in, edgeIn, count, out)
                                    : WholeComplex(kernel, length, d, p, in, edgeIn, count, out);
    produced = static_cast<unsigned int>(outputs);
    m_PosInt = static_cast<uint32_t>(p + outputs * d - count);
  }
  else if constexpr (C == 1)
  {
    produced = FracRun(in, out, count, nullptr, nullptr, nullptr);
  }
  KeepHistory<C>(history, order, in, count);
  return produced;
}
