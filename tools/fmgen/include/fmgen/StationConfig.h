#pragma once
// Everything that describes one generated FM station recording.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fmgen/RdsEncoder.h"
#include "fmgen/RdsModulator.h"
#include "fmgen/RdsStation.h"

namespace fmgen
{

struct cTone
{
  double m_FrequencyHz = 1000.0;
  double m_Amplitude = 0.5;  // relative to audio full scale (1.0)
  double m_Phase = 0.0;      // radians at sample 0
};

struct cTimeSpan
{
  double m_Start = 0.0;  // seconds
  double m_End = 0.0;    // seconds, exclusive
};

struct cStationConfig
{
  double m_SampleRate = 1000000.0;  // of the multiplex and of the complex baseband, Hz

  // ---- audio ----
  // Tones per channel (summed; none = silence). Amplitudes are relative to full scale.
  std::vector<cTone> m_LeftTones;
  std::vector<cTone> m_RightTones;
  // A WAV/FLAC file (anything libsndfile reads) replaces the tones when set: a mono file feeds
  // both channels, further channels beyond two are ignored. It is low-passed at 15 kHz and
  // resampled to m_SampleRate; it loops when m_LoopAudioFile is set, else silence follows.
  std::string m_AudioFile;
  double m_AudioFileGain = 1.0;
  bool m_LoopAudioFile = true;
  double m_PreEmphasisTau = 50e-6;  // 50e-6, 75e-6, or 0 for none

  // ---- multiplex ----
  // Stereo: (L+R)/2 + (L−R)/2·sin(2·pilot phase) + pilot·sin(pilot phase). Mono: (L+R)/2 only,
  // no pilot. Audio full scale (|L|, |R| ≤ 1 after pre-emphasis; beyond that it is clipped)
  // maps to m_AudioDeviationHz, by default what is left of the peak deviation after the pilot
  // and the RDS, so that the total never exceeds m_PeakDeviationHz.
  bool m_Stereo = true;
  double m_PeakDeviationHz = 75000.0;
  double m_PilotDeviationHz = 6750.0;  // 9 % of 75 kHz
  std::vector<cTimeSpan> m_PilotOff;   // spans in which the pilot is cut (L−R stays)
  double m_AudioDeviationHz = 0.0;     // 0 = automatic (see above)
  double m_PilotPhase = 0.0;           // radians at sample 0

  // ---- RDS ----
  // On 57 kHz, locked to 3× the pilot phase (also in mono: then to the unsent pilot). The
  // modulator's sample rate, units, pilot phase and pilot level are taken from this config;
  // its other settings (level, phase and frequency offsets, clock error, bit phase, flipped
  // bits) apply. Its m_SnrDb is ignored (noise is added at RF, see m_CnrDb).
  bool m_Rds = true;
  cRdsStation m_RdsStation;
  cRdsSchedule m_RdsSchedule;
  cRdsModulatorConfig m_RdsModulation;

  // ---- RF ----
  double m_FrequencyOffsetHz = 0.0;  // carrier off 0 Hz
  double m_Amplitude = 0.5;          // carrier magnitude (full scale of cu8 is 1.0)
  // Carrier-to-noise ratio: carrier power m_Amplitude² over the power of the complex white
  // Gaussian noise that falls into m_CnrBandwidthHz (0 = the whole band, m_SampleRate).
  // Infinite = no noise.
  double m_CnrDb = std::numeric_limits<double>::infinity();
  double m_CnrBandwidthHz = 0.0;
  uint64_t m_Seed = 1;  // noise seed
};

}  // namespace fmgen
