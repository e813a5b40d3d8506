#pragma once
// An IQ recording read from a file or from standard input, in pieces: raw interleaved I/Q as an
// RTL-SDR dongle's tools write it ("cu8", unsigned 8-bit), signed 16-bit ("cs16") or 32-bit
// float ("cf32"), all little-endian, or a 2-channel WAV file (I left, Q right, any sample
// format) whose header gives the rate, and whose "auxi" chunk (as SDR# and SDRuno write it)
// gives the centre frequency. Samples come out as float pairs at full scale ±1. Of named files
// only regular ones are read; a raw file must hold whole samples. Standard input ("-") may be a
// pipe: its length is unknown until it ends, and the samples read before the first Rewind() are
// kept so that it can go back to the start once.

#include <sndfile.h>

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

  // The format a name stands for ("cu8", "cs16", "cf32" or "wav", any case); false for others.
  static bool ParseFormat(const std::string& name, eFormat& format);
  static const char* FormatName(eFormat format);

  // `path` "-" for standard input. `rate` in samples/s for a raw recording (a WAV file's comes
  // from its header). False with the reason in `error`.
  bool Open(const std::string& path, eFormat format, double rate, std::string& error);
  void Close();

  double Rate() const { return m_Rate; }
  // The number of samples; 0 while unknown (a pipe).
  uint64_t Samples() const { return m_Samples; }
  eFormat Format() const { return m_Format; }
  // A WAV file's centre frequency from its "auxi" chunk; 0 when it has none.
  double HeaderCenterHz() const { return m_HeaderCenter; }

  // Reads up to `count` complex samples into `iq` (2 × count floats); the number read, 0 at the
  // end or on a read error (then Error() tells it).
  size_t Read(float* iq, size_t count);
  // Back to the first sample (on a pipe: once, while no more than the kept samples were read).
  bool Rewind();
  uint64_t Position() const { return m_Position; }
  const std::string& Error() const { return m_Error; }

private:
  size_t ReadSource(float* iq, size_t count);
  bool OpenWav(const std::string& path, std::string& error);
  void ReadAuxiChunk();

  int m_Fd = -1;
  bool m_OwnsFd = false;  // not standard input
  bool m_Stream = false;  // a pipe: no size, no seeking
  SNDFILE* m_Wav = nullptr;
  eFormat m_Format = eCu8;
  double m_Rate = 0.0;
  double m_HeaderCenter = 0.0;
  uint64_t m_Samples = 0;
  uint64_t m_Position = 0;
  // A pipe's first samples, kept for the one Rewind(), and how many of them were read again.
  std::vector<float> m_Kept;
  bool m_Keeping = false;
  size_t m_Replayed = 0;
  std::vector<uint8_t> m_Bytes;  // raw bytes of one read
  std::string m_Error;
};
}  // namespace VantrelFm
