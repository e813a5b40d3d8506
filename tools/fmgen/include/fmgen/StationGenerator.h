#pragma once
// A whole FM station at complex baseband: multiplex (cMultiplexGenerator) -> FM with
// m_PeakDeviationHz for a multiplex of 1.0 -> optional carrier offset -> optional white noise for
// the given carrier-to-noise ratio. Centred on 0 Hz at m_SampleRate (1 000 000 by default).

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fmgen/MultiplexGenerator.h"
#include "fmgen/StationConfig.h"

namespace fmgen
{

class cStationGenerator
{
public:
  explicit cStationGenerator(const cStationConfig& config);
  ~cStationGenerator();
  cStationGenerator(const cStationGenerator&) = delete;
  cStationGenerator& operator=(const cStationGenerator&) = delete;

  bool IsValid() const { return m_Multiplex.IsValid(); }
  const std::string& Error() const { return m_Multiplex.Error(); }

  // Writes the next n complex samples; in chunks of any size (the output is the same).
  void Generate(std::complex<float>* out, size_t n);
  std::vector<std::complex<float>> Generate(size_t n);
  std::vector<std::complex<float>> GenerateSeconds(double seconds);

  const cMultiplexGenerator& Multiplex() const { return m_Multiplex; }
  const std::vector<cRdsEmittedGroup>& EmittedGroups() const { return m_Multiplex.EmittedGroups(); }
  // Standard deviation of the noise on each of I and Q (0 without noise).
  double NoiseSigma() const { return m_NoiseSigma; }
  // The same for a configuration: what its m_CnrDb and m_CnrBandwidthHz ask for.
  static double NoiseSigmaFor(const cStationConfig& config);
  uint64_t SamplesGenerated() const { return m_Sample; }
  double SampleRate() const { return m_SampleRate; }

private:
  struct cImpl;
  std::unique_ptr<cImpl> m_Impl;
  cMultiplexGenerator m_Multiplex;
  double m_NoiseSigma = 0.0;
  double m_SampleRate = 0.0;
  uint64_t m_Sample = 0;
};

}  // namespace fmgen
