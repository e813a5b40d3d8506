#pragma once
// Where the decoded audio goes: a WAV file (32-bit float, extensible format) or a FLAC file
// (24-bit, clipped at full scale) through libsndfile, chosen by the file ending, or raw 32-bit
// float stereo interleaved to standard output (native byte order, for a pipe to an audio player).
// 48 000 frames per second, two channels. A file is written whole or not at all
// (OutputFile.h): Close() puts it in place; a write that failed, a Discard() or a kill leaves
// whatever was there before.

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "OutputFile.h"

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

  // ".wav" or ".flac" (any case); false with the reason. `what` names the option in
  // messages.
  bool OpenFile(const std::string& path, std::string& error, const char* what = "--out");
  bool OpenRaw();
  bool IsOpen() const { return m_File != nullptr || m_Raw; }

  // Writes `frames` stereo frames (2 × frames floats); false on a write error (a closed pipe
  // included), with the reason in Error().
  bool Write(const float* samples, size_t frames);
  // Flushes and closes, a file put in place of the previous one; false when that fails (the
  // previous file then stays), also after a failed write.
  bool Close();
  // Closes without putting a file in place: the previous one stays.
  void Discard();

  uint64_t FramesWritten() const { return m_Frames; }
  const std::string& Error() const { return m_Error; }
  // The last raw write failed because the reading end of the pipe was closed.
  bool PipeClosed() const { return m_PipeClosed; }

private:
  cOutputFile m_Output;
  SNDFILE* m_File = nullptr;
  bool m_Raw = false;
  bool m_PipeClosed = false;
  uint64_t m_Frames = 0;
  std::string m_Error;
};
}  // namespace VantrelFm
