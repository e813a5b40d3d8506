#pragma once
// What the name of an IQ recording tells about it, as the common SDR programs name their files:
// the sample format, the sample rate and the centre frequency, each when present.
//
//   gqrx_20261225_140000_100000000_1000000_fc.raw      gqrx: centre, rate, cf32
//   baseband_100000000Hz_14-00-00_25-12-2026.wav        SDR++: centre
//   SDRSharp_20201111_092402Z_106300000Hz_IQ.wav        SDR#: centre
//   SDRuno_20200907_184033Z_88110kHz.wav                SDRuno: centre
//   SDRconnect_IQ_20250520_113333_99900000HZ.wav        SDRconnect: centre
//   fm_100.1MHz_2.4Msps.cu8, rec-99.9M-2048k.bin        what rtl_sdr users write: a number
//                                                       with a unit for the centre and the rate
//
// Numbers with a frequency unit (Hz, kHz, MHz, GHz, or k, M, G) are the centre from 24 MHz up
// (the lowest an RTL-SDR tunes) and the rate below; numbers with a rate unit (sps, ksps, Msps,
// any case) are the rate.

#include <string>

namespace VantrelFm
{
class cRecordingName
{
public:
  // Reads the file name (the folders in `path` are not looked at).
  explicit cRecordingName(const std::string& path);

  // "" when the name does not tell; else "cu8", "cs16", "cf32" or "wav".
  const std::string& Format() const { return m_Format; }
  double RateHz() const { return m_RateHz; }      // 0: not told
  double CenterHz() const { return m_CenterHz; }  // 0: not told
  // The program whose naming was recognised ("gqrx", "SDR#", ...), "" for the generic form.
  const std::string& Program() const { return m_Program; }

private:
  void ReadGqrx(const std::string& name);
  void ReadTokens(const std::string& stem);

  std::string m_Format;
  double m_RateHz = 0.0;
  double m_CenterHz = 0.0;
  std::string m_Program;
};
}  // namespace VantrelFm
