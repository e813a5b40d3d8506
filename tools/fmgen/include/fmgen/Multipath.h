#pragma once
// Echoes of one station, as buildings, hills and moving vehicles add them to the direct signal:
// each echo is the signal delayed by m_DelayUs, scaled by m_LevelDb and turned by a phase that
// starts at m_PhaseRad and runs at m_TurnHz (a reflector that moves: the echo's phase against
// the direct path turns that many times a second). A delay that is not a whole number of
// samples is made by a windowed-sinc interpolator, flat to 0.4 of the sample rate, which looks
// LATENCY samples ahead: the output (direct signal and echoes) comes LATENCY samples after the
// input. Works on complex baseband in chunks of any size (the output is the same).

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fmgen
{

struct cEcho
{
  double m_DelayUs = 0.0;   // after the direct signal, microseconds (0 .. 1000)
  double m_LevelDb = -6.0;  // against the direct signal
  double m_TurnHz = 0.0;    // rate at which the echo's phase turns; 0: a static echo
  double m_PhaseRad = 0.0;  // phase of the echo against the direct path at sample 0
};

class cMultipath
{
public:
  cMultipath(const std::vector<cEcho>& echoes, double sampleRate);

  bool IsActive() const { return !m_Paths.empty(); }
  // In place: x[k] becomes x[k − LATENCY] plus the echoes of that sample.
  void Apply(std::complex<float>* x, size_t n);
  // A whole looped recording (its end runs on into its start), echoed in place with no latency.
  void ApplyLooped(std::vector<std::complex<float>>& recording);

  // Taps of the fractional delay interpolator (even), and the output's delay.
  static constexpr int TAPS = 64;
  static constexpr size_t LATENCY = TAPS / 2;

private:
  struct sPath
  {
    size_t m_Whole = 0;         // whole samples of the delay
    std::vector<float> m_Taps;  // TAPS taps for the fraction, or none for a whole-sample delay
    double m_Gain = 0.0;
    double m_TurnCycles = 0.0;  // phase step per sample, turns
    double m_Phase = 0.0;       // turns, in [0, 1)
  };
  std::vector<sPath> m_Paths;
  std::vector<std::complex<float>> m_History;  // the last m_Span input samples, oldest first
  std::vector<std::complex<float>> m_Joined;
  size_t m_Span = 0;
};

}  // namespace fmgen
