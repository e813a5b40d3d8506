/*
 * Measures the power of each 0.1 MHz channel in up to the first second of IQ samples, and picks
 * the strongest. Measure reads the samples, rewinds the recording, lays out the channel grid, then
 * mixes each channel to 0 Hz and averages short groups of samples, whose mean power becomes the
 * channel's level in dB. Strongest only searches the list that the last Measure left, so it finds
 * nothing before that or after a failed one.
 */
#include "StationFinder.h"

#include <cmath>
#include <complex>
#include <vector>

namespace VantrelFm
{
namespace
{
const double LOWEST = 87500000.0;
const double HIGHEST = 108000000.0;
const double STEP = 100000.0;
const double MARGIN = 100000.0;  // a channel this close to the recorded band's edge is left out
const double AVERAGE_SECONDS = 1e-5;
}  // namespace

bool cStationFinder::Measure(cIqRecording& recording, double centerHz, std::string& error)
{
  m_Channels.clear();
  m_Peak = 0.0f;
  const double rate = recording.Rate();
  const size_t wanted = static_cast<size_t>(std::min<double>(rate, recording.Samples()));
  std::vector<float> iq(2 * wanted);
  size_t have = 0;
  // A read may deliver less than asked for; 0 ends the loop early, and from there on only the
  // `have` samples count.
  while (have < wanted)
  {
    const size_t got = recording.Read(iq.data() + 2 * have, wanted - have);
    if (got == 0)
      break;
    have += got;
  }
  if (!recording.Error().empty() || !recording.Rewind())
  {
    error = recording.Error().empty() ? "cannot go back to the start of the recording"
                                      : recording.Error();
    return false;
  }
  for (size_t i = 0; i < 2 * have; ++i)
    m_Peak = std::max(m_Peak, std::fabs(iq[i]));

  // Samples per group, at least one: at 2,000,000 samples/s, 20.
  const size_t average =
    std::max<size_t>(1, static_cast<size_t>(std::lround(rate * AVERAGE_SECONDS)));
  // Rounded up to the 0.1 MHz grid: a centre of 100.05 MHz at 2,000,000 samples/s gives a lower
  // limit of 99.15 MHz, so the first channel is 99.2 MHz and the last 100.9 MHz.
  const double first = std::ceil(std::max(LOWEST, centerHz - rate / 2 + MARGIN) / STEP) * STEP;
  std::vector<double> frequencies;
  // The extra 1 Hz keeps a channel that lies right on the upper limit from being lost to rounding.
  for (double f = first; f <= std::min(HIGHEST, centerHz + rate / 2 - MARGIN) + 1.0; f += STEP)
    frequencies.push_back(f);

  // All channels are measured in one pass over the samples, side by side, so that their
  // oscillators' chains of dependent products overlap; the complex products are multiplied out
  // by hand (the library's also check every result for NaN, and the values here are finite).
  struct sMeasure
  {
    double rotationRe;
    double rotationIm;
    double oscRe = 1.0;
    double oscIm = 0.0;
    double sumRe = 0.0;
    double sumIm = 0.0;
    double power = 0.0;
  };
  std::vector<sMeasure> measures(frequencies.size());
  for (size_t c = 0; c < frequencies.size(); ++c)
  {
    // Negative, so that the oscillator turns against the channel's offset from the centre and
    // brings it to 0 Hz; w is the angle per sample.
    const double w = -2.0 * M_PI * (frequencies[c] - centerHz) / rate;
    measures[c].rotationRe = std::cos(w);
    measures[c].rotationIm = std::sin(w);
  }
  size_t groups = 0;
  // Only full groups count: 45 samples in groups of 20 make two groups, and the last 5 are left
  // out.
  for (size_t start = 0; start + average <= have; start += average, ++groups)
  {
    for (size_t i = start; i < start + average; ++i)
    {
      const double re = iq[2 * i];
      const double im = iq[2 * i + 1];
      for (sMeasure& m : measures)
      {
        m.sumRe += re * m.oscRe - im * m.oscIm;
        m.sumIm += re * m.oscIm + im * m.oscRe;
        // Held aside because the next line still needs the old oscRe.
        const double nextRe = m.oscRe * m.rotationRe - m.oscIm * m.rotationIm;
        m.oscIm = m.oscRe * m.rotationIm + m.oscIm * m.rotationRe;
        m.oscRe = nextRe;
      }
    }
    for (sMeasure& m : measures)
    {
      // Power is taken per group and then summed, so the carrier's phase may drift from group to
      // group without cancelling the result.
      m.power += std::norm(std::complex<double>(m.sumRe, m.sumIm) / static_cast<double>(average));
      m.sumRe = 0.0;
      m.sumIm = 0.0;
      // Keeps the rotation's rounding from growing.
      const double magnitude = std::abs(std::complex<double>(m.oscRe, m.oscIm));
      m.oscRe /= magnitude;
      m.oscIm /= magnitude;
    }
  }
  for (size_t c = 0; c < frequencies.size(); ++c)
  {
    sChannel channel;
    channel.frequencyHz = static_cast<uint32_t>(std::lround(frequencies[c]));
    // A mean power of 0.01 gives -20 dB; without a full group or any power, -200 stands in for the
    // logarithm of zero.
    channel.powerDb = groups > 0 && measures[c].power > 0.0
                        ? 10.0 * std::log10(measures[c].power / groups)
                        : -200.0;
    m_Channels.push_back(channel);
  }
  return true;
}

bool cStationFinder::Strongest(sChannel& channel) const
{
  if (m_Channels.empty())
    return false;
  channel = m_Channels.front();
  // On equal power the lower frequency wins, as the list ascends and only a greater value replaces
  // the choice.
  for (const sChannel& candidate : m_Channels)
    if (candidate.powerDb > channel.powerDb)
      channel = candidate;
  return true;
}
}  // namespace VantrelFm
