#pragma once
// The station's real multiplex at the configured rate, in units of 1.0 = 75 kHz deviation
// (more exactly 1.0 = m_PeakDeviationHz): audio with pre-emphasis, pilot, stereo difference on
// 38 kHz, RDS on 57 kHz. Everything is generated at the output rate directly (tones and carriers
// from phase accumulators, files resampled with a windowed-sinc filter), so nothing aliases.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fmgen/StationConfig.h"

namespace fmgen
{

class cMultiplexGenerator
{
public:
  explicit cMultiplexGenerator(const cStationConfig& config);
  ~cMultiplexGenerator();
  cMultiplexGenerator(const cMultiplexGenerator&) = delete;
  cMultiplexGenerator& operator=(const cMultiplexGenerator&) = delete;

  // False when the configuration cannot be used (unreadable audio file, bad rate, ...).
  bool IsValid() const { return m_Error.empty(); }
  const std::string& Error() const { return m_Error; }

  // Writes the next n multiplex samples. Writes zeros when not valid.
  void Generate(float* out, size_t n);
  std::vector<float> Generate(size_t n);

  double AudioDeviationHz() const { return m_AudioDeviationHz; }
  uint64_t ClippedSamples() const { return m_Clipped; }  // audio samples clipped to full scale
  uint64_t SamplesGenerated() const { return m_Sample; }
  // Groups sent so far (positions in output samples); empty without RDS.
  const std::vector<cRdsEmittedGroup>& EmittedGroups() const;

private:
  struct cImpl;
  std::unique_ptr<cImpl> m_Impl;
  std::string m_Error;
  double m_AudioDeviationHz = 0.0;
  uint64_t m_Clipped = 0;
  uint64_t m_Sample = 0;
};

}  // namespace fmgen
