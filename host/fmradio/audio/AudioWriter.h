#pragma once
// Where the decoded audio goes: a WAV file (32-bit float, extensible format) or a FLAC file
// (24-bit, clipped at full scale) through libsndfile, chosen by the file ending, or raw 32-bit
// float stereo interleaved to standard output (native byte order, for a pipe to an audio player).
// 48 000 frames per second, two channels.

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace VantrelFm
{
class cAudioWriter
{
public:
  static const int SAMPLE_RATE = 48000;
  static const int CHANNELS = 2;

  cAudioWriter() = default;
  ~cAudioWriter();  // closes
  cAudioWriter(const cAudioWriter&) = delete;
  cAudioWriter& operator=(const cAudioWriter&) = delete;

  // ".wav" or ".flac" (any case); false with the reason.
  bool OpenFile(const std::string& path, std::string& error);
  bool OpenRaw();
  bool IsOpen() const { return m_File != nullptr || m_Raw; }

  // Writes `frames` stereo frames (2 × frames floats); false on a write error (a closed pipe
  // included), with the reason in Error().
  bool Write(const float* samples, size_t frames);
  // Flushes and closes; false when that fails.
  bool Close();

  uint64_t FramesWritten() const { return m_Frames; }
  const std::string& Error() const { return m_Error; }
  // The last raw write failed because the reading end of the pipe was closed.
  bool PipeClosed() const { return m_PipeClosed; }

private:
  SNDFILE* m_File = nullptr;
  bool m_Raw = false;
  bool m_PipeClosed = false;
  uint64_t m_Frames = 0;
  std::string m_Error;
};
}  // namespace VantrelFm
