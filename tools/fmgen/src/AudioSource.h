#pragma once
// Left and right audio at the multiplex rate: sums of tones (phase accumulators read from the
// sine table), silence, or a sound file low-passed at about 16.5 kHz and resampled in two steps
// (windowed sinc to an intermediate rate near 125 kHz, then a polyphase interpolator).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fmgen/StationConfig.h"

namespace fmgen
{

class cAudioSource
{
public:
  // False (with a message) when the file cannot be read.
  bool Init(const cStationConfig& config, std::string& error);
  void Generate(float* left, float* right, size_t n);
  // The n samples before the first one (−n .. −1): the tones as if they had been playing, so
  // that filters can start in their steady state; silence for a file.
  void History(float* left, float* right, size_t n) const;

private:
  struct cToneState
  {
    double m_CyclesPerSample;
    double m_Base;
    double m_Amplitude;
  };
  void ToneSum(const std::vector<cToneState>& tones, int64_t first, float* out, size_t n) const;
  float FileSample(const std::vector<float>& ch, int64_t i) const;
  void ProduceIntermediate();

  double m_SampleRate = 0.0;
  uint64_t m_Sample = 0;
  std::vector<cToneState> m_Left, m_Right;

  // file
  bool m_File = false;
  bool m_Loop = true;
  double m_FileRate = 0.0;
  std::vector<float> m_FileL, m_FileR;
  int m_Factor = 1;  // intermediate rate = m_SampleRate / m_Factor
  double m_MidRate = 0.0;
  int m_HalfWidth = 32;               // stage-1 kernel half-width, input samples
  std::vector<float> m_Kernel1;       // [phase][tap], (kPhases + 1) rows of 2·m_HalfWidth taps
  std::vector<float> m_Kernel2;       // [phase][tap], m_Factor rows of kTaps2 taps
  std::vector<float> m_MidL, m_MidR;  // ring of intermediate samples
  int64_t m_MidProduced = 0;          // intermediate samples produced so far
};

}  // namespace fmgen
