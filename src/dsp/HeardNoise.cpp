#include "HeardNoise.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "DspVector.h"
#include "FirFilter.h"

namespace
{
constexpr double PI = 3.14159265358979323846;
// Kaiser window beta and the transition width of the band's edges: about 55 dB of stop band
// (the RDS subcarrier ends at 59.4 kHz, the stereo difference channel at 53 kHz).
constexpr double BETA = 5.0;
constexpr double TRANSITION_HZ = 2500.0;
}  // namespace

cHeardNoise::cHeardNoise(float sampleRate, float hzPerUnit, float flatten)
{
  const double fs = sampleRate;
  if (!(fs >= 2.2 * HIGH_HZ) || !(hzPerUnit > 0.0f))
    return;
  // Length for the transition (Kaiser's estimate), odd.
  unsigned int length =
    static_cast<unsigned int>((55.0 - 8.0) / (2.285 * 2.0 * PI * TRANSITION_HZ / fs));
  length |= 1u;
  m_Length = length;
  m_Squares.assign(BLOCK_OUTPUTS, 0.0f);
  m_Taps.assign(dspvec::PadLength(length), 0.0f);
  const double centre = 0.5 * (length - 1);
  const double low = (LOW_HZ - 0.5 * TRANSITION_HZ) / fs,
               high = (HIGH_HZ + 0.5 * TRANSITION_HZ) / fs;
  for (unsigned int k = 0; k < length; ++k)
  {
    const double t = k - centre;
    const double ideal =
      t == 0.0 ? 2.0 * (high - low)
               : (std::sin(2.0 * PI * high * t) - std::sin(2.0 * PI * low * t)) / (PI * t);
    const double r = t / centre;
    m_Taps[k] = static_cast<float>(
      ideal * cFirFilter::Izero(static_cast<float>(BETA * std::sqrt(1.0 - r * r))) /
      cFirFilter::Izero(static_cast<float>(BETA)));
  }
  // White noise of two-sided density N0 around a carrier of amplitude A gives the discriminator
  // frequency noise of density f²·N0/(2A²) on either side; the band's power is
  // 2 ∫ |H(f)·D(f)|² f² N0/(2A²) df over 0..fs/2, and N0/A² = 1 / (CNR · REFERENCE_BANDWIDTH).
  // D is the discriminator's response: the phase step's sin(w/2)/(w/2), times the flattening's
  // 1 + flatten·(2 − 2 cos w).
  const int points = 1024;
  double integral = 0.0;
  for (int i = 1; i < points; ++i)
  {
    const double f = 0.5 * fs * i / points, w = 2.0 * PI * f / fs;
    // The taps' response at w, with the phasor turned tap by tap.
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> turn = 1.0, response = 0.0;
    for (unsigned int k = 0; k < length; ++k, turn *= step)
      response += static_cast<double>(m_Taps[k]) * turn;
    const double d = std::sin(0.5 * w) / (0.5 * w) * (1.0 + flatten * (2.0 - 2.0 * std::cos(w)));
    integral += std::norm(response) * d * d * f * f * (0.5 * fs / points);
  }
  const double units = static_cast<double>(hzPerUnit) * hzPerUnit;
  m_WhiteNoiseBand = static_cast<float>(integral / (REFERENCE_BANDWIDTH * units));
}

cHeardNoise::~cHeardNoise() = default;

cHeardNoise::sBandPower cHeardNoise::BandPower(const float* multiplex, unsigned int count)
{
  sBandPower result;
  if (m_Taps.empty() || count < m_Taps.size() + BLOCK_OUTPUTS)
    return result;
  const unsigned int padded = static_cast<unsigned int>(m_Taps.size());
  const unsigned int span = count - padded;
  const unsigned int stride = span / BLOCK_OUTPUTS;
  // Four outputs at a time on the FIR engine (each kernel block loaded once for the four
  // windows); the taps are symmetric, so their order needs no reversing, and the padding's
  // zeros at their end meet samples inside the block.
  constexpr unsigned int AT_ONCE = 4;
  static_assert(BLOCK_OUTPUTS % AT_ONCE == 0, "outputs in groups of four");
  float sum = 0.0f;
  for (unsigned int o = 0; o < BLOCK_OUTPUTS; o += AT_ONCE)
  {
    const float* windows[AT_ONCE];
    for (unsigned int r = 0; r < AT_ONCE; ++r)
      windows[r] = multiplex + (o + r) * stride;
    float y[AT_ONCE];
    dspvec::Dot<AT_ONCE>(m_Taps.data(), windows, padded, y);
    for (unsigned int r = 0; r < AT_ONCE; ++r)
    {
      m_Squares[o + r] = y[r] * y[r];
      sum += y[r] * y[r];
    }
  }
  const float power = sum / BLOCK_OUTPUTS;
  if (!std::isfinite(power))
    return result;
  // The 90th percentile of the square of a Gaussian value is 1.645² = 2.706 times its mean.
  const auto at = m_Squares.begin() + BLOCK_OUTPUTS * 9 / 10;
  std::nth_element(m_Squares.begin(), at, m_Squares.end());
  result.mean = power;
  result.steady = std::min(power, *at / 2.706f);
  return result;
}

float cHeardNoise::CarrierToNoise(float bandPower) const
{
  return bandPower > m_WhiteNoiseBand * 1.0e-9f ? m_WhiteNoiseBand / bandPower : 1.0e9f;
}
