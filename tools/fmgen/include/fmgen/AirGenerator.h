#pragma once
// What a dongle records off a real antenna: the wanted station (cStationGenerator) with its
// echoes (cMultipath), other stations beside it or at its mirror frequency, and the dongle's
// front end (cFrontEnd: the noise for the wanted station's CNR, AGC level steps, IQ imbalance,
// DC leak, clipping, quantisation). The echoes come with no delay of the direct signal, so the
// RDS group positions stay those of the station alone. Without echoes and other stations the
// noise is the station generator's own (the same samples as cStationGenerator gives).

#include <complex>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fmgen/FrontEnd.h"
#include "fmgen/Multipath.h"
#include "fmgen/StationGenerator.h"

namespace fmgen
{

struct cAirConfig
{
  cStationConfig m_Station;              // its m_CnrDb sets the noise
  std::vector<cEcho> m_Echoes;           // of the wanted station
  std::vector<cStationConfig> m_Others;  // other stations, their own noise ignored
  cFrontEndConfig m_FrontEnd;            // its rate and noise are taken from m_Station
};

class cAirGenerator
{
public:
  explicit cAirGenerator(const cAirConfig& config);
  ~cAirGenerator();
  cAirGenerator(const cAirGenerator&) = delete;
  cAirGenerator& operator=(const cAirGenerator&) = delete;

  bool IsValid() const { return m_Error.empty(); }
  const std::string& Error() const { return m_Error; }

  void Generate(std::complex<float>* out, size_t n);
  std::vector<std::complex<float>> Generate(size_t n);

  const cStationGenerator& Station() const { return *m_Station; }
  const std::vector<cRdsEmittedGroup>& EmittedGroups() const { return m_Station->EmittedGroups(); }

private:
  std::unique_ptr<cStationGenerator> m_Station;
  std::vector<std::unique_ptr<cStationGenerator>> m_Others;
  cMultipath m_Multipath;
  std::unique_ptr<cFrontEnd> m_FrontEnd;
  std::vector<std::complex<float>> m_Other;
  bool m_Primed = false;
  std::string m_Error;
};

}  // namespace fmgen
