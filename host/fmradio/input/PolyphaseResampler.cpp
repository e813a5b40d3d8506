#include "PolyphaseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "DspVector.h"

namespace VantrelFm
{
namespace
{
const unsigned int PHASES = 1024;
const uint64_t MOST_PERIOD = 256;  // outputs in a repeating pattern of phases, at most
const double STOP_DB = 70.0;
const double ONE = 4294967296.0;  // 1.0 in 32.32 fixed point

// The modified Bessel function of the first kind, order 0 (its power series).
double BesselI0(double x)
{
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 50 && term > 1e-12 * sum; ++k)
  {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// The kernel and the window of the output at `at` (32.32).
VANTREL_ALWAYS_INLINE void Place(uint64_t at, const float* kernels, const float* buffer,
                                 unsigned int taps, const float*& kernel, const float*& window)
{
  const size_t whole = static_cast<size_t>(at >> 32);
  const uint64_t fraction = at & 0xffffffffu;
  const size_t phase = static_cast<size_t>((fraction * PHASES + (1u << 31)) >> 32);
  kernel = kernels + phase * 2 * taps;
  window = buffer + 2 * (whole + 1 - taps / 2);
}

// Every output whose window lies inside the `have` inputs of `buffer`, from `position` on (32.32,
// advanced past them): each the nearest phase's kernel against the inputs round it. Four
// outputs run side by side (each with its own kernel), so that their sums' chains overlap.
//
// Where the rates' ratio repeats every `period` outputs (2.4 MS/s to 1 MS/s: every 5), the
// outputs one, two and three periods apart take the same phase: those four share one kernel,
// loaded once for the four windows.
VANTREL_FMA_CLONES size_t Outputs(const float* kernels, unsigned int taps, const float* buffer,
                                  size_t have, uint64_t& position, uint64_t step,
                                  unsigned int period, float* out)
{
  const unsigned int half = taps / 2;
  const unsigned int floats = 2 * taps;
  size_t done = 0;
  uint64_t at = position;
  while (period > 0 && ((at + (4 * period - 1) * step) >> 32) + half < have)
  {
    for (unsigned int j = 0; j < period; ++j)
    {
      const float* k[4];
      const float* w[4];
      for (unsigned int r = 0; r < 4; ++r)
        Place(at + (j + r * period) * step, kernels, buffer, taps, k[r], w[r]);
      float sums[8];
      if (k[0] == k[1] && k[0] == k[2] && k[0] == k[3])
        dspvec::DotPairs<4>(k[0], w, floats, sums);
      else
        for (unsigned int r = 0; r < 4; ++r)
          dspvec::DotPairs<1>(k[r], &w[r], floats, sums + 2 * r);
      for (unsigned int r = 0; r < 4; ++r)
      {
        out[2 * (done + j + r * period)] = sums[2 * r];
        out[2 * (done + j + r * period) + 1] = sums[2 * r + 1];
      }
    }
    done += 4 * period;
    at += 4 * static_cast<uint64_t>(period) * step;
  }
  // An output needs the inputs up to half a filter after its position.
  while (((at + 3 * step) >> 32) + half < have)
  {
    const float* k[4];
    const float* w[4];
    dspvec::Block acc[4];
    for (int r = 0; r < 4; ++r)
    {
      Place(at + r * step, kernels, buffer, taps, k[r], w[r]);
      acc[r] = dspvec::ZeroBlock();
    }
    for (unsigned int i = 0; i < floats; i += dspvec::KERNEL_ALIGN)
      for (int r = 0; r < 4; ++r)
        acc[r] = dspvec::Mla(acc[r], dspvec::LoadBlock(k[r] + i), dspvec::LoadBlock(w[r] + i));
#if defined(VANTREL_NEON_LANES)
    for (int r = 0; r < 4; ++r)
      dspvec::SumBlockPairs(acc[r], out[2 * (done + r)], out[2 * (done + r) + 1]);
#else
    // The four outputs' pair sums side by side: halves first, then the pairs.
    const dspvec::VecF u01 =
      __builtin_shufflevector(acc[0].v, acc[1].v, 0, 1, 2, 3, 8, 9, 10, 11) +
      __builtin_shufflevector(acc[0].v, acc[1].v, 4, 5, 6, 7, 12, 13, 14, 15);
    const dspvec::VecF u23 =
      __builtin_shufflevector(acc[2].v, acc[3].v, 0, 1, 2, 3, 8, 9, 10, 11) +
      __builtin_shufflevector(acc[2].v, acc[3].v, 4, 5, 6, 7, 12, 13, 14, 15);
    dspvec::Store(out + 2 * done, __builtin_shufflevector(u01, u23, 0, 1, 4, 5, 8, 9, 12, 13) +
                                    __builtin_shufflevector(u01, u23, 2, 3, 6, 7, 10, 11, 14, 15));
#endif
    done += 4;
    at += 4 * step;
  }
  while ((at >> 32) + half < have)
  {
    const float* kernel;
    const float* window;
    Place(at, kernels, buffer, taps, kernel, window);
    dspvec::DotPairs<1>(kernel, &window, floats, out + 2 * done);
    ++done;
    at += step;
  }
  position = at;
  return done;
}
}  // namespace

bool cPolyphaseResampler::Init(double inRate, double outRate, double passbandHz, size_t maxBlock,
                               std::string& error)
{
  const double narrower = std::min(inRate, outRate);
  const double passband = std::min(passbandHz, 0.4 * narrower);
  // What would fold onto the band starts at the narrower rate less the band; nothing of the
  // input lies above half its rate.
  const double stopband = std::min(narrower - passband, 0.5 * inRate);
  if (!(inRate > 0.0) || !(outRate > 0.0) || !(passband > 0.0) || inRate / outRate > 1000.0 ||
      outRate / inRate > 1000.0)
  {
    error =
      "cannot resample " + std::to_string(inRate) + " samples/s to " + std::to_string(outRate);
    return false;
  }
  // Kaiser's estimates of the length and the window's shape for the attenuation asked for.
  const double transition = 2.0 * M_PI * (stopband - passband) / inRate;
  const double length = (STOP_DB - 8.0) / (2.285 * transition);
  m_Taps = std::max(16u, static_cast<unsigned int>(std::ceil(length / 4.0)) * 4);
  const double beta = 0.1102 * (STOP_DB - 8.7);
  const double cutoff = 0.5 * (passband + stopband) / inRate;  // cycles per input sample
  const double half = 0.5 * m_Taps;
  const double norm = BesselI0(beta);
  m_Kernels.assign(static_cast<size_t>(PHASES + 1) * 2 * m_Taps, 0.0f);
  std::vector<double> taps(m_Taps);
  for (unsigned int p = 0; p <= PHASES; ++p)
  {
    const double fraction = static_cast<double>(p) / PHASES;
    double sum = 0.0;
    for (unsigned int j = 0; j < m_Taps; ++j)
    {
      // Distance of input j of the window from the output's position.
      const double t = fraction + half - 1.0 - j;
      const double r = t / half;
      const double window =
        std::fabs(r) < 1.0 ? BesselI0(beta * std::sqrt(1.0 - r * r)) / norm : 0.0;
      const double x = 2.0 * cutoff * t;
      const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
      taps[j] = 2.0 * cutoff * sinc * window;
      sum += taps[j];
    }
    // Each phase passes 0 Hz unchanged, so that no ripple at the phases' rate is added.
    float* kernel = &m_Kernels[static_cast<size_t>(p) * 2 * m_Taps];
    for (unsigned int j = 0; j < m_Taps; ++j)
      kernel[2 * j] = kernel[2 * j + 1] = static_cast<float>(taps[j] / sum);
  }
  m_Step = static_cast<uint64_t>(std::llround(inRate / outRate * ONE));
  // Whole rates in a ratio of small numbers repeat their phases every `period` outputs.
  m_Period = 0;
  if (inRate == std::floor(inRate) && outRate == std::floor(outRate) && inRate < 4e9 &&
      outRate < 4e9)
  {
    const uint64_t in = static_cast<uint64_t>(inRate), outs = static_cast<uint64_t>(outRate);
    const uint64_t period = outs / std::gcd(in, outs);
    m_Period = period <= MOST_PERIOD ? static_cast<unsigned int>(period) : 0;
  }
  m_MaxBlock = std::max<size_t>(maxBlock, m_Taps);
  m_Buffer.assign(2 * (m_MaxBlock + 2 * m_Taps), 0.0f);
  // The window of the first output ends half a filter after it: the inputs before the first
  // one are zeros.
  m_Have = m_Taps - 1;
  m_Position = static_cast<uint64_t>(m_Taps - 1) << 32;
  return true;
}

size_t cPolyphaseResampler::MaxOutput(size_t count) const
{
  return static_cast<size_t>(static_cast<double>(count + m_Taps) * ONE /
                             static_cast<double>(m_Step)) +
         2;
}

size_t cPolyphaseResampler::Process(const float* in, size_t count, float* out)
{
  count = std::min(count, m_MaxBlock);
  memcpy(Space(), in, 2 * count * sizeof(float));
  return Commit(count, out);
}

size_t cPolyphaseResampler::Commit(size_t count, float* out)
{
  m_Have += std::min(count, m_MaxBlock);
  return Run(out);
}

size_t cPolyphaseResampler::Flush(float* out)
{
  memset(&m_Buffer[2 * m_Have], 0, 2 * m_Taps * sizeof(float));
  m_Have += m_Taps;
  return Run(out);
}

size_t cPolyphaseResampler::Run(float* out)
{
  const unsigned int half = m_Taps / 2;
  const size_t done =
    Outputs(m_Kernels.data(), m_Taps, m_Buffer.data(), m_Have, m_Position, m_Step, m_Period, out);
  // Keeps the inputs that later windows still reach.
  const size_t first = static_cast<size_t>(m_Position >> 32) + 1 - half;
  const size_t drop = std::min(first, m_Have);
  memmove(m_Buffer.data(), &m_Buffer[2 * drop], 2 * (m_Have - drop) * sizeof(float));
  m_Have -= drop;
  m_Position -= static_cast<uint64_t>(drop) << 32;
  return done;
}
}  // namespace VantrelFm
