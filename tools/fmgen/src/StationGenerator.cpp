/*
 * Turns a multiplex signal into complex FM samples: the constructor converts the configured
 * frequencies into phase steps per sample, and Generate adds them up sample by sample, looks up
 * cosine and sine and adds receiver noise. Phase, noise and multiplex state carry over between
 * calls, so consecutive calls continue one signal.
 */
#include "fmgen/StationGenerator.h"

#include <algorithm>
#include <cmath>

#include "GaussianNoise.h"
#include "SineTable.h"

namespace fmgen
{
namespace
{

constexpr size_t kChunk = 4096;

}  // namespace

struct cStationGenerator::cImpl
{
  explicit cImpl(uint64_t seed)
    : m_Noise(seed)
  {
  }
  cGaussianNoise m_Noise;
  std::vector<float> m_Mux;
  double m_Phase = 0.0;          // carrier phase, cycles, kept in [0, 1)
  double m_CyclesPerUnit = 0.0;  // phase step per multiplex unit
  double m_OffsetCycles = 0.0;   // phase step of the carrier offset
  double m_Amplitude = 0.0;
};

cStationGenerator::cStationGenerator(const cStationConfig& config)
  : m_Impl(new cImpl(config.m_Seed ^ 0xA5A5A5A5ull)),
    m_Multiplex(config)
{
  cImpl& s = *m_Impl;
  s.m_Mux.resize(kChunk);
  const double fs = config.m_SampleRate;
  m_SampleRate = fs;
  s.m_CyclesPerUnit = config.m_PeakDeviationHz / fs;
  s.m_OffsetCycles = config.m_FrequencyOffsetHz / fs;
  s.m_Amplitude = config.m_Amplitude;
  m_NoiseSigma = NoiseSigmaFor(config);
}

double cStationGenerator::NoiseSigmaFor(const cStationConfig& config)
{
  const double fs = config.m_SampleRate;
  // A non-finite CNR, such as infinity, turns the noise off.
  if (!std::isfinite(config.m_CnrDb) || !(fs > 0.0))
    return 0.0;
  const double bandwidth = config.m_CnrBandwidthHz > 0.0 ? config.m_CnrBandwidthHz : fs;
  const double cnr = std::pow(10.0, config.m_CnrDb / 10.0);
  // Complex noise of total power 2σ² spread over fs; the part in the bandwidth is
  // 2σ²·B/fs = A²/CNR.
  return config.m_Amplitude * std::sqrt(fs / (2.0 * bandwidth * cnr));
}

cStationGenerator::~cStationGenerator() = default;

void cStationGenerator::Generate(std::complex<float>* out, size_t n)
{
  cImpl& s = *m_Impl;
  const cSineTable& sine = cSineTable::Instance();
  while (n > 0)
  {
    const size_t m = std::min(n, kChunk);
    m_Multiplex.Generate(s.m_Mux.data(), m);
    for (size_t i = 0; i < m; i++)
    {
      s.m_Phase += s.m_OffsetCycles + s.m_CyclesPerUnit * s.m_Mux[i];
      // floor also wraps negative steps: at 1 MS/s an offset of -250 kHz steps by -0.25, so 0.1
      // becomes -0.15 and then 0.85.
      s.m_Phase -= std::floor(s.m_Phase);
      double re = s.m_Amplitude * sine.Cos(s.m_Phase);
      double im = s.m_Amplitude * sine.Sin(s.m_Phase);
      if (m_NoiseSigma > 0.0)
      {
        re += m_NoiseSigma * s.m_Noise.Normal();
        im += m_NoiseSigma * s.m_Noise.Normal();
      }
      out[i] = {static_cast<float>(re), static_cast<float>(im)};
    }
    out += m;
    n -= m;
    m_Sample += m;
  }
}

std::vector<std::complex<float>> cStationGenerator::Generate(size_t n)
{
  std::vector<std::complex<float>> v(n);
  Generate(v.data(), n);
  return v;
}

std::vector<std::complex<float>> cStationGenerator::GenerateSeconds(double seconds)
{
  // Negative durations give an empty vector.
  return Generate(static_cast<size_t>(std::max(0.0, std::round(seconds * SampleRate()))));
}

}  // namespace fmgen
