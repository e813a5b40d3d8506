#include "StationFinder.h"

#include <cmath>
#include <complex>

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

  const size_t average =
    std::max<size_t>(1, static_cast<size_t>(std::lround(rate * AVERAGE_SECONDS)));
  const double first = std::ceil(std::max(LOWEST, centerHz - rate / 2 + MARGIN) / STEP) * STEP;
  for (double f = first; f <= std::min(HIGHEST, centerHz + rate / 2 - MARGIN) + 1.0; f += STEP)
  {
    const double w = -2.0 * M_PI * (f - centerHz) / rate;
    const std::complex<double> rotation(std::cos(w), std::sin(w));
    std::complex<double> osc(1.0, 0.0);
    std::complex<double> sum(0.0, 0.0);
    double power = 0.0;
    size_t groups = 0;
    for (size_t i = 0; i < have; ++i)
    {
      sum += std::complex<double>(iq[2 * i], iq[2 * i + 1]) * osc;
      osc *= rotation;
      if ((i + 1) % average == 0)
      {
        power += std::norm(sum / static_cast<double>(average));
        sum = 0.0;
        ++groups;
        osc /= std::abs(osc);  // keeps the rotation's rounding from growing
      }
    }
    sChannel channel;
    channel.frequencyHz = static_cast<uint32_t>(std::lround(f));
    channel.powerDb = groups > 0 && power > 0.0 ? 10.0 * std::log10(power / groups) : -200.0;
    m_Channels.push_back(channel);
  }
  return true;
}

bool cStationFinder::Strongest(sChannel& channel) const
{
  if (m_Channels.empty())
    return false;
  channel = m_Channels.front();
  for (const sChannel& candidate : m_Channels)
    if (candidate.powerDb > channel.powerDb)
      channel = candidate;
  return true;
}
}  // namespace VantrelFm
