#pragma once
// An IQ recording read from a file or from standard input, in pieces: raw interleaved I/Q as an
// RTL-SDR dongle's tools write it ("cu8", unsigned 8-bit), signed 16-bit ("cs16") or 32-bit
// float ("cf32"), all little-endian, or a 2-channel WAV file (I left, Q right, any sample
// format) whose header gives the rate, and whose "auxi" chunk (as SDR# and SDRuno write it)
// gives the centre frequency. Samples come out as float pairs at full scale ±1. Of named files
// only regular ones are read; a raw file must hold whole samples. Standard input ("-") may be a
// pipe: its length is unknown until it ends, and the samples read before the first Rewind() are
// kept so that it can go back to the start once. A pipe or a device is waited on in short
// steps: a stop request (SetStopCheck) ends the reading within a fraction of a second, and an
// input that delivers nothing for the silence limit (SetSilenceLimit) ends there as if it had
// ended, which TimedOut() then tells.

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <functional>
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

  // The sample rates a recording may have, samples/s.
  static constexpr double LOWEST_RATE = 10000.0;
  static constexpr double HIGHEST_RATE = 100e6;
  // How long a pipe may deliver nothing before its reading ends, unless set otherwise.
  static constexpr double DEFAULT_SILENCE = 10.0;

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

  // Asked between the waits for a pipe's data: true ends the reading (as an end of input).
  void SetStopCheck(std::function<bool()> stop) { m_Stop = std::move(stop); }
  // Seconds a pipe may deliver nothing before its reading ends.
  void SetSilenceLimit(double seconds) { m_SilenceLimit = seconds; }
  // Whether the reading ended because a pipe delivered nothing for the silence limit.
  bool TimedOut() const { return m_TimedOut; }
  // Whether a pipe (or a device) is read: no size, no seeking.
  bool IsStream() const { return m_Stream; }

private:
  size_t ReadSource(float* iq, size_t count);
  // Up to `count` bytes from the descriptor, all of them unless it ends, fails, is stopped or
  // stays silent for the limit; the number read.
  size_t ReadBytes(uint8_t* into, size_t count);
  // libsndfile's access to a pipe (see OpenWav): the bytes read so far are kept for its
  // seeks back into the header.
  static sf_count_t PipeLength(void* self);
  static sf_count_t PipeSeek(sf_count_t offset, int whence, void* self);
  static sf_count_t PipeRead(void* into, sf_count_t count, void* self);
  static sf_count_t PipeWrite(const void* from, sf_count_t count, void* self);
  static sf_count_t PipeTell(void* self);
  bool OpenWav(const std::string& path, std::string& error);
  void ReadAuxiChunk();

  int m_Fd = -1;
  int m_SavedFlags = -1;  // standard input's file status flags before a pipe was read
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
  bool m_Rewound = false;  // the kept samples come first again
  size_t m_Replayed = 0;
  std::vector<uint8_t> m_Bytes;  // raw bytes of one read
  std::string m_Error;
  std::function<bool()> m_Stop;
  double m_SilenceLimit = DEFAULT_SILENCE;
  bool m_TimedOut = false;
  // A WAV pipe: its first bytes (for libsndfile's seeks), the position libsndfile is at, and
  // the bytes taken from the pipe.
  std::vector<uint8_t> m_Head;
  uint64_t m_PipePosition = 0;
  uint64_t m_PipeTaken = 0;
};
}  // namespace VantrelFm
