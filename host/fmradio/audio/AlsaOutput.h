#pragma once
// Sound out of the sound card through ALSA: 48 000 frames/s, two channels, as 32-bit float when
// the device takes it, else as 16-bit integers. Writes block at the card's pace. An underrun (the
// card ran dry because the radio fell behind) is recovered from and counted; a device that has
// gone (unplugged) ends the sound with the reason in Error().

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VantrelFm
{
class cAlsaOutput
{
public:
  static const char* const DEFAULT_DEVICE;  // "default"

  cAlsaOutput() = default;
  ~cAlsaOutput();  // closes
  cAlsaOutput(const cAlsaOutput&) = delete;
  cAlsaOutput& operator=(const cAlsaOutput&) = delete;

  // Opens an ALSA playback device by name (does not wait for a busy one); false with the reason.
  bool Open(const std::string& device, std::string& error);
  bool IsOpen() const { return m_Pcm != nullptr; }
  // Plays `frames` stereo frames (2 × frames floats); false once the device fails for good.
  bool Write(const float* samples, size_t frames);
  // Plays what is buffered, then closes.
  void Close();

  uint64_t Underruns() const { return m_Underruns; }
  uint64_t FramesWritten() const { return m_Frames; }
  const std::string& Error() const { return m_Error; }

private:
  // Hands interleaved frames of the configured format to the device, recovering from underruns.
  bool WriteFrames(const void* data, size_t frames);

  snd_pcm_t* m_Pcm = nullptr;
  bool m_Float = true;
  std::vector<int16_t> m_Converted;  // the 16-bit form, grown to the largest write
  uint64_t m_Underruns = 0;
  uint64_t m_Frames = 0;
  std::string m_Error;
};
}  // namespace VantrelFm
