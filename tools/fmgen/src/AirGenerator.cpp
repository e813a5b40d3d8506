/*
 * Adds a station's echoes and other stations to its baseband signal and hands the sum to the
 * receiver front end. Generate runs these stages in that order in the caller's buffer. The
 * stations, echo history and front end carry their state between calls, so successive calls
 * continue one recording. The first station error found is kept in m_Error.
 */
#include "fmgen/AirGenerator.h"

#include <limits>

namespace fmgen
{
namespace
{
cStationConfig WithoutNoise(cStationConfig config, bool keep)
{
  if (!keep)
    config.m_CnrDb = std::numeric_limits<double>::infinity();
  return config;
}
}  // namespace

cAirGenerator::cAirGenerator(const cAirConfig& config)
  : m_Multipath(config.m_Echoes, config.m_Station.m_SampleRate)
{
  // The noise belongs to the receiver, after the echoes and the other stations.
  const bool ownNoise = !m_Multipath.IsActive() && config.m_Others.empty();
  // Noise is added in one place only: by the station when it is alone and has no echoes, else by
  // the front end.
  m_Station = std::make_unique<cStationGenerator>(WithoutNoise(config.m_Station, ownNoise));
  if (!m_Station->IsValid())
    m_Error = m_Station->Error();
  for (const cStationConfig& other : config.m_Others)
  {
    cStationConfig c = WithoutNoise(other, false);
    // Generate adds the stations sample by sample, so all must share one rate.
    c.m_SampleRate = config.m_Station.m_SampleRate;
    m_Others.push_back(std::make_unique<cStationGenerator>(c));
    if (m_Error.empty() && !m_Others.back()->IsValid())
      m_Error = "other station: " + m_Others.back()->Error();
  }
  cFrontEndConfig front = config.m_FrontEnd;
  front.m_SampleRate = config.m_Station.m_SampleRate;
  front.m_NoiseSigma = ownNoise ? 0.0 : cStationGenerator::NoiseSigmaFor(config.m_Station);
  m_FrontEnd = std::make_unique<cFrontEnd>(front);
}

cAirGenerator::~cAirGenerator() = default;

void cAirGenerator::Generate(std::complex<float>* out, size_t n)
{
  if (!m_Primed && m_Multipath.IsActive())
  {
    // The echoes' interpolator runs LATENCY samples behind: its first outputs are dropped.
    std::vector<std::complex<float>> lead(cMultipath::LATENCY);
    // After this lead has filled the echo history, out begins with the station's first sample.
    m_Station->Generate(lead.data(), lead.size());
    m_Multipath.Apply(lead.data(), lead.size());
  }
  m_Primed = true;
  m_Station->Generate(out, n);
  m_Multipath.Apply(out, n);
  if (m_Other.size() < n && !m_Others.empty())
    m_Other.resize(n);
  for (auto& other : m_Others)
  {
    other->Generate(m_Other.data(), n);
    for (size_t k = 0; k < n; ++k)
      out[k] += m_Other[k];
  }
  if (m_FrontEnd->IsActive())
    m_FrontEnd->Apply(out, n);
}

std::vector<std::complex<float>> cAirGenerator::Generate(size_t n)
{
  std::vector<std::complex<float>> v(n);
  Generate(v.data(), n);
  return v;
}

}  // namespace fmgen
