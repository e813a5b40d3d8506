#pragma once
// An IQ recording read from a file, in pieces: raw interleaved I/Q as an RTL-SDR dongle's tools
// write it ("cu8", unsigned 8-bit), signed 16-bit ("cs16") or 32-bit float ("cf32"), all
// little-endian, or a 2-channel WAV file (I left, Q right, any sample format) whose header gives
// the rate. Samples come out as float pairs at full scale ±1. Only regular files are read; a
// raw file must hold whole samples.

#include <sndfile.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VantrelFm
{
class cIqRecording
{
public:
  enum eFormat
  {
    eCu8,
    eCs16,
    eCf32,
    eWav,
  };

  cIqRecording();
  ~cIqRecording();  // closes
  cIqRecording(const cIqRecording&) = delete;
  cIqRecording& operator=(const cIqRecording&) = delete;

  // `format` "cu8", "cs16", "cf32", "wav" or "" (from the file ending: .cu8 .cs16 .cf32 .wav,
  // also .raw and .bin for cu8). `rate` in samples/s, 0 for the WAV header's. False with the
  // reason in `error`.
  bool Open(const std::string& path, const std::string& format, double rate, std::string& error);
  void Close();

  double Rate() const { return m_Rate; }
  uint64_t Samples() const { return m_Samples; }
  eFormat Format() const { return m_Format; }

  // Reads up to `count` complex samples into `iq` (2 × count floats); the number read, 0 at the
  // end or on a read error (then Error() tells it).
  size_t Read(float* iq, size_t count);
  // Back to the first sample.
  bool Rewind();
  uint64_t Position() const { return m_Position; }
  const std::string& Error() const { return m_Error; }

private:
  int m_Fd = -1;
  SNDFILE* m_Wav = nullptr;
  eFormat m_Format = eCu8;
  double m_Rate = 0.0;
  uint64_t m_Samples = 0;
  uint64_t m_Position = 0;
  std::vector<uint8_t> m_Bytes;        // raw bytes of one read
  std::array<float, 256> m_Cu8Values;  // the value of each unsigned 8-bit sample
  std::string m_Error;
};
}  // namespace VantrelFm
