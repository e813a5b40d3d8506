#pragma once
// First-order broadcast pre-emphasis H(s) = (1 + s·tau) / (1 + s/wp), by the bilinear transform.
// The pole wp = 2π·fs/4 keeps the gain bounded at high frequencies; its effect below 15 kHz at
// fs = 1 MHz is under 0.02 dB. Gain 1 at 0 Hz; for tau = 50 µs about 4.6 (13.3 dB) at 15 kHz
// against 1 kHz.

namespace fmgen
{

class cPreEmphasis
{
public:
  // tau in seconds (50e-6 or 75e-6; 0 = pass-through), fs the sample rate in Hz.
  cPreEmphasis(double tau, double sampleRate);
  double Process(double x)
  {
    if (m_Bypass)
      return x;
    double y = m_B0 * x + m_B1 * m_X1 - m_A1 * m_Y1;
    m_X1 = x;
    m_Y1 = y;
    return y;
  }
  void Reset() { m_X1 = m_Y1 = 0.0; }
  // Magnitude of the analogue response 1 + j·2π·f·tau (the target of the filter).
  static double AnalogueGain(double tau, double f);
  // Magnitude of this filter's response at f.
  double Gain(double f) const;

private:
  bool m_Bypass;
  double m_B0 = 1.0, m_B1 = 0.0, m_A1 = 0.0;
  double m_X1 = 0.0, m_Y1 = 0.0;
  double m_SampleRate;
};

}  // namespace fmgen
