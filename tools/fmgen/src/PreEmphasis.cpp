/*
 * Designs a first-order digital filter that raises treble with time constant tau, and reports its
 * response. Gain evaluates the resulting coefficients, while AnalogueGain gives the ideal curve to
 * compare with.
 */
#include "fmgen/PreEmphasis.h"

#include <cmath>
#include <complex>

namespace fmgen
{

cPreEmphasis::cPreEmphasis(double tau, double sampleRate)
  : m_Bypass(!(tau > 0.0) || !(sampleRate > 0.0)),
    m_SampleRate(sampleRate)
{
  if (m_Bypass)
    return;
  // Bilinear transform, s = K (1 − z⁻¹)/(1 + z⁻¹), K = 2 fs, of (1 + s tau)/(1 + s/wp).
  const double k = 2.0 * sampleRate;
  // The extra pole at a quarter of the sample rate limits the boost at high frequencies; the gain
  // at 0 Hz remains exactly 1.
  const double wp = 2.0 * M_PI * sampleRate / 4.0;
  const double den = 1.0 + k / wp;
  m_B0 = (1.0 + tau * k) / den;
  m_B1 = (1.0 - tau * k) / den;
  m_A1 = (1.0 - k / wp) / den;
}

double cPreEmphasis::AnalogueGain(double tau, double f)
{
  const double x = 2.0 * M_PI * f * tau;
  return std::sqrt(1.0 + x * x);
}

double cPreEmphasis::Gain(double f) const
{
  if (m_Bypass)
    return 1.0;
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / m_SampleRate);
  return std::abs((m_B0 + m_B1 * z1) / (1.0 + m_A1 * z1));
}

}  // namespace fmgen
