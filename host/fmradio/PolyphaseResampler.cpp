#include "PolyphaseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DspVector.h"

namespace VantrelFm
{
namespace
{
const unsigned int PHASES = 1024;
const double STOP_DB = 80.0;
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

// One output: the phase's kernel against the window of inputs that starts at `window`.
VANTREL_FMA_CLONES void Output(const float* kernel, const float* window, unsigned int floats,
                               float* out)
{
  dspvec::DotPairs<1>(kernel, &window, floats, out);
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
  m_Taps = std::max(8u, static_cast<unsigned int>(std::ceil(length / 4.0)) * 4);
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
  memcpy(&m_Buffer[2 * m_Have], in, 2 * count * sizeof(float));
  m_Have += count;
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
  const unsigned int floats = 2 * m_Taps;
  size_t done = 0;
  // An output needs the inputs up to half a filter after its position.
  while ((m_Position >> 32) + half < m_Have)
  {
    const size_t whole = static_cast<size_t>(m_Position >> 32);
    const uint64_t fraction = m_Position & 0xffffffffu;
    const size_t phase = static_cast<size_t>((fraction * PHASES + (1u << 31)) >> 32);
    Output(&m_Kernels[phase * floats], &m_Buffer[2 * (whole + 1 - half)], floats, out + 2 * done);
    ++done;
    m_Position += m_Step;
  }
  // Keeps the inputs that later windows still reach.
  const size_t first = static_cast<size_t>(m_Position >> 32) + 1 - half;
  const size_t drop = std::min(first, m_Have);
  memmove(m_Buffer.data(), &m_Buffer[2 * drop], 2 * (m_Have - drop) * sizeof(float));
  m_Have -= drop;
  m_Position -= static_cast<uint64_t>(drop) << 32;
  return done;
}
}  // namespace VantrelFm
