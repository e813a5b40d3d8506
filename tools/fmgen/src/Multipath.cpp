#include "fmgen/Multipath.h"

#include <algorithm>
#include <cmath>

namespace fmgen
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Zeroth-order modified Bessel function of the first kind (series), for the Kaiser window.
double BesselI0(double x)
{
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40; ++k)
  {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// Taps that delay by `fraction` of a sample (0 < fraction < 1) beyond the centre at TAPS/2 - 1:
// a Kaiser-windowed sinc (beta 9, about 90 dB), normalised to unit gain at 0 Hz.
std::vector<float> FractionalDelay(double fraction)
{
  const int taps = cMultipath::TAPS;
  const double beta = 9.0;
  std::vector<double> h(taps);
  double sum = 0.0;
  const int centre = taps / 2 - 1;
  for (int k = 0; k < taps; ++k)
  {
    const int fromCentre = k - centre;
    const double t = fromCentre - fraction;
    const double sinc = t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
    const double r = t / (taps / 2.0);
    const double window = std::fabs(r) < 1.0 ? BesselI0(beta * std::sqrt(1.0 - r * r)) : 0.0;
    h[k] = sinc * window / BesselI0(beta);
    sum += h[k];
  }
  std::vector<float> out(taps);
  for (int k = 0; k < taps; ++k)
    out[k] = static_cast<float>(h[k] / sum);
  return out;
}
}  // namespace

cMultipath::cMultipath(const std::vector<cEcho>& echoes, double sampleRate)
{
  for (const cEcho& e : echoes)
  {
    if (!(e.m_DelayUs >= 0.0) || e.m_DelayUs > 1000.0 || !std::isfinite(e.m_LevelDb) ||
        !std::isfinite(e.m_TurnHz) || !std::isfinite(e.m_PhaseRad))
      continue;
    sPath p;
    const double delay = e.m_DelayUs * 1e-6 * sampleRate;
    const double whole = std::floor(delay + 1e-9);
    const double fraction = delay - whole;
    p.m_Whole = static_cast<size_t>(whole);
    if (fraction >= 1e-6)
      p.m_Taps = FractionalDelay(fraction);
    p.m_Gain = std::pow(10.0, e.m_LevelDb / 20.0);
    p.m_TurnCycles = e.m_TurnHz / sampleRate;
    p.m_Phase = e.m_PhaseRad / (2.0 * kPi);
    p.m_Phase -= std::floor(p.m_Phase);
    m_Span = std::max(m_Span, p.m_Whole + TAPS + 1);
    m_Paths.push_back(p);
  }
  m_History.assign(m_Span, {0.0f, 0.0f});
}

// Output k is the input at t = k − LATENCY (in the block's time) plus, per echo, the input at
// t − delay: read directly for a whole-sample delay; else through the taps h[m] = sinc(m − c −
// fraction), c = TAPS/2 − 1, as Σ h[m]·x[t − whole + c − m], which reaches at most LATENCY − 1
// samples after t and TAPS/2 + whole before it: all within the history and the block.
void cMultipath::Apply(std::complex<float>* x, size_t n)
{
  if (m_Paths.empty() || n == 0)
    return;
  m_Joined.resize(m_Span + n);
  std::copy(m_History.begin(), m_History.end(), m_Joined.begin());
  std::copy(x, x + n, m_Joined.begin() + static_cast<std::ptrdiff_t>(m_Span));
  const std::complex<float>* now = m_Joined.data() + m_Span - LATENCY;
  for (size_t k = 0; k < n; ++k)
    x[k] = now[k];
  const ptrdiff_t centre = TAPS / 2 - 1;
  for (sPath& p : m_Paths)
  {
    const std::complex<float>* at = now - static_cast<ptrdiff_t>(p.m_Whole);
    for (size_t k = 0; k < n; ++k)
    {
      std::complex<double> delayed;
      if (p.m_Taps.empty())
        delayed = std::complex<double>(at[k]);
      else
      {
        const std::complex<float>* top = at + static_cast<ptrdiff_t>(k) + centre;
        for (int m = 0; m < TAPS; ++m)
          delayed += static_cast<double>(p.m_Taps[m]) * std::complex<double>(top[-m]);
      }
      x[k] += std::complex<float>(p.m_Gain * std::polar(1.0, 2.0 * kPi * p.m_Phase) * delayed);
      p.m_Phase += p.m_TurnCycles;
      p.m_Phase -= std::floor(p.m_Phase);
    }
  }
  std::copy(m_Joined.end() - static_cast<std::ptrdiff_t>(m_Span), m_Joined.end(),
            m_History.begin());
}

void cMultipath::ApplyLooped(std::vector<std::complex<float>>& recording)
{
  const size_t n = recording.size();
  if (m_Paths.empty() || n == 0)
    return;
  // The recording's last samples (as many times round as the history needs) lead in, then the
  // recording, then its first LATENCY samples again to bring out the last outputs.
  std::vector<std::complex<float>> run;
  const size_t lead = m_Span;
  run.reserve(lead + n + LATENCY);
  for (size_t k = 0; k < lead; ++k)
    run.push_back(recording[(n - lead % n + k) % n]);
  run.insert(run.end(), recording.begin(), recording.end());
  for (size_t k = 0; k < LATENCY; ++k)
    run.push_back(recording[k % n]);
  // The turning phase is to start at the recording's first sample.
  for (sPath& p : m_Paths)
  {
    p.m_Phase -= p.m_TurnCycles * static_cast<double>(lead + LATENCY);
    p.m_Phase -= std::floor(p.m_Phase);
  }
  Apply(run.data(), run.size());
  std::copy(run.begin() + static_cast<std::ptrdiff_t>(lead + LATENCY), run.end(),
            recording.begin());
}

}  // namespace fmgen
