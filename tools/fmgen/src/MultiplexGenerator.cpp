/*
 * Builds the FM multiplex as real samples in which 1.0 stands for the peak deviation. The
 * constructor checks the configuration, turns deviations into scale factors, sets up audio and RDS
 * and warms up the filters. Generate then takes audio through pre-emphasis and clipping, forms the
 * sum and difference signals, adds the pilot and lets the RDS modulator add its part on top. The
 * sample counter m_Sample drives the pilot and subcarrier phase, so consecutive calls join without
 * a seam.
 */
#include "fmgen/MultiplexGenerator.h"

#include <algorithm>
#include <cmath>

#include "AudioSource.h"
#include "SineTable.h"
#include "fmgen/PreEmphasis.h"

namespace fmgen
{
namespace
{

constexpr size_t kChunk = 4096;
// Must not exceed kChunk, as the history goes through the same buffers.
constexpr size_t kHistory = 256;
constexpr double kPilotHz = 19000.0;

}  // namespace

// Holds its own copy of the configuration, so the caller's object need not outlive the
// constructor.
struct cMultiplexGenerator::cImpl
{
  cImpl(const cStationConfig& c)
    : m_Config(c),
      m_PreL(c.m_PreEmphasisTau, c.m_SampleRate),
      m_PreR(c.m_PreEmphasisTau, c.m_SampleRate)
  {
  }

  cStationConfig m_Config;
  cAudioSource m_Audio;
  cPreEmphasis m_PreL, m_PreR;
  std::unique_ptr<cRdsModulator> m_Rds;
  std::vector<float> m_Left, m_Right, m_RdsBuf;
  std::vector<std::pair<uint64_t, uint64_t>> m_PilotOff;  // sample ranges [first, end)
  double m_AudioScale = 0.0;                              // multiplex units per audio full scale
  double m_PilotScale = 0.0;                              // multiplex units of the pilot
  double m_PilotPerSample = 0.0;
  double m_PilotBase = 0.0;
  std::vector<cRdsEmittedGroup> m_NoGroups;
};

cMultiplexGenerator::cMultiplexGenerator(const cStationConfig& config)
  : m_Impl(new cImpl(config))
{
  cImpl& s = *m_Impl;
  const cStationConfig& c = s.m_Config;
  // Written as a negated comparison so that NaN is rejected as well.
  if (!(c.m_SampleRate >= 200000.0))
  {
    m_Error = "the sample rate must be at least 200000 Hz to hold the multiplex";
    return;
  }
  if (!(c.m_PeakDeviationHz > 0.0))
  {
    m_Error = "the peak deviation must be positive";
    return;
  }
  if (!s.m_Audio.Init(c, m_Error))
    return;

  const double rdsDev = c.m_Rds ? c.m_RdsModulation.m_RdsDeviationHz : 0.0;
  const double pilotDev = c.m_Stereo ? c.m_PilotDeviationHz : 0.0;
  // Without an explicit value, audio gets what the pilot and RDS leave over: 75 000 − 7 500 − 2
  // 000 = 65 500 Hz, a scale of about 0.873.
  m_AudioDeviationHz =
    c.m_AudioDeviationHz > 0.0 ? c.m_AudioDeviationHz : c.m_PeakDeviationHz - pilotDev - rdsDev;
  if (m_AudioDeviationHz < 0.0)
    m_AudioDeviationHz = 0.0;
  s.m_AudioScale = m_AudioDeviationHz / c.m_PeakDeviationHz;
  s.m_PilotScale = pilotDev / c.m_PeakDeviationHz;
  // The clock error shifts the pilot, and with it the stereo subcarrier: 100 ppm gives 19 001.9
  // Hz.
  const double clock = 1.0 + c.m_RdsModulation.m_ClockErrorPpm * 1e-6;
  s.m_PilotPerSample = kPilotHz * clock / c.m_SampleRate;
  s.m_PilotBase = c.m_PilotPhase / (2.0 * M_PI);
  for (const cTimeSpan& span : c.m_PilotOff)
  {
    // Rounding both ends up selects the samples at or after the start and before the end; 0.5 s to
    // 1 s at 1 000 000 Hz is [500 000, 1 000 000). Spans that end up empty are dropped.
    const double a = std::max(0.0, std::ceil(span.m_Start * c.m_SampleRate));
    const double b = std::max(0.0, std::ceil(span.m_End * c.m_SampleRate));
    if (b > a)
      s.m_PilotOff.emplace_back(static_cast<uint64_t>(a), static_cast<uint64_t>(b));
  }

  if (c.m_Rds)
  {
    // The modulator gets this class's sample rate, scale and pilot phase. Pilot and noise are
    // switched off in it because the pilot is added in Generate.
    cRdsModulatorConfig rc = c.m_RdsModulation;
    rc.m_SampleRate = c.m_SampleRate;
    rc.m_UnitsPerHz = 1.0 / c.m_PeakDeviationHz;
    rc.m_PilotPhase = c.m_PilotPhase;
    rc.m_PilotDeviationHz = 0.0;
    rc.m_SnrDb = std::numeric_limits<double>::infinity();
    s.m_Rds.reset(new cRdsModulator(rc, cRdsEncoder(c.m_RdsStation, c.m_RdsSchedule)));
  }
  s.m_Left.resize(kChunk);
  s.m_Right.resize(kChunk);
  // Start the pre-emphasis in its steady state: tones have been playing before sample 0, so
  // they do not begin with a click.
  s.m_Audio.History(s.m_Left.data(), s.m_Right.data(), kHistory);
  for (size_t i = 0; i < kHistory; i++)
  {
    s.m_PreL.Process(s.m_Left[i]);
    s.m_PreR.Process(s.m_Right[i]);
  }
}

cMultiplexGenerator::~cMultiplexGenerator() = default;

// Without a modulator, including after a failed setup, this refers to an empty list, so the
// reference is valid as long as the generator lives.
const std::vector<cRdsEmittedGroup>& cMultiplexGenerator::EmittedGroups() const
{
  return m_Impl->m_Rds ? m_Impl->m_Rds->EmittedGroups() : m_Impl->m_NoGroups;
}

void cMultiplexGenerator::Generate(float* out, size_t n)
{
  if (!IsValid())
  {
    // An invalid generator gives silence but still counts the samples.
    std::fill(out, out + n, 0.0f);
    m_Sample += n;
    return;
  }
  cImpl& s = *m_Impl;
  const cSineTable& sine = cSineTable::Instance();
  const bool stereo = s.m_Config.m_Stereo;
  const double audio = s.m_AudioScale;
  while (n > 0)
  {
    const size_t m = std::min(n, kChunk);
    s.m_Audio.Generate(s.m_Left.data(), s.m_Right.data(), m);
    for (size_t i = 0; i < m; i++)
    {
      const uint64_t sample = m_Sample + i;
      double l = s.m_PreL.Process(s.m_Left[i]);
      double r = s.m_PreR.Process(s.m_Right[i]);
      // Limiting follows pre-emphasis because that filter raises high frequencies above full
      // scale. A sample counts once even if both channels exceed it.
      if (l > 1.0 || l < -1.0 || r > 1.0 || r < -1.0)
      {
        m_Clipped++;
        l = std::max(-1.0, std::min(1.0, l));
        r = std::max(-1.0, std::min(1.0, r));
      }
      // Sum and difference each carry half, so with both channels within ±1 the audio part never
      // exceeds the audio scale, whatever the subcarrier phase.
      double v = 0.5 * (l + r) * audio;
      if (stereo)
      {
        // Doubling the same cycle count locks the subcarrier to the pilot. It keeps running while
        // the pilot is switched off.
        const double pilotCycles = s.m_PilotBase + static_cast<double>(sample) * s.m_PilotPerSample;
        v += 0.5 * (l - r) * audio * sine.Sin(2.0 * pilotCycles);
        bool pilotOn = true;
        for (const auto& span : s.m_PilotOff)
          if (sample >= span.first && sample < span.second)
            pilotOn = false;
        if (pilotOn)
          v += s.m_PilotScale * sine.Sin(pilotCycles);
      }
      out[i] = static_cast<float>(v);
    }
    if (s.m_Rds)
      s.m_Rds->Add(out, m);
    out += m;
    n -= m;
    m_Sample += m;
  }
}

std::vector<float> cMultiplexGenerator::Generate(size_t n)
{
  std::vector<float> v(n);
  Generate(v.data(), n);
  return v;
}

}  // namespace fmgen
