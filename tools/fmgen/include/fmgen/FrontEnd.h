#pragma once
// What a dongle's front end does to the air before the samples leave it, in this order: the
// receiver's white noise, gain steps of the tuner's AGC, IQ imbalance (the mirror image of the
// band), a DC leak at the centre, clipping at the converter's rails and quantisation to a given
// number of bits. Works on complex baseband in chunks of any size (the output is the same).

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fmgen
{

struct cLevelStep
{
  double m_Time = 0.0;    // seconds from the first sample
  double m_Db = 0.0;      // gain change, dB (positive: louder)
  double m_RampMs = 0.0;  // the change in a straight line (in dB) over this long; 0: at once
};

struct cFrontEndConfig
{
  double m_SampleRate = 1000000.0;
  double m_NoiseSigma = 0.0;  // standard deviation of the noise on each of I and Q
  uint64_t m_Seed = 1;
  std::vector<cLevelStep> m_LevelSteps;
  // IQ imbalance: I gains +gain/2 dB, Q loses as much, and Q leans m_IqPhaseDeg towards I.
  double m_IqGainDb = 0.0;
  double m_IqPhaseDeg = 0.0;
  std::complex<double> m_Dc{0.0, 0.0};  // added at the centre, full-scale units
  double m_ClipLevel = 0.0;             // I and Q clamped to ± this; 0: no clipping
  int m_Bits = 0;                       // quantised to this many bits over ±1; 0: not at all
};

class cFrontEnd
{
public:
  explicit cFrontEnd(const cFrontEndConfig& config);
  ~cFrontEnd();
  cFrontEnd(const cFrontEnd&) = delete;
  cFrontEnd& operator=(const cFrontEnd&) = delete;

  // True when Apply changes anything.
  bool IsActive() const;
  void Apply(std::complex<float>* x, size_t n);
  // Gain of the level steps (linear) at sample `sample`.
  double StepGain(uint64_t sample) const;

private:
  struct cImpl;
  std::unique_ptr<cImpl> m_Impl;
  cFrontEndConfig m_Config;
  uint64_t m_Sample = 0;
};

}  // namespace fmgen
