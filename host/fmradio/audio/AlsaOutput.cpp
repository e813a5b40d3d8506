#include "AlsaOutput.h"

#include <cmath>

namespace VantrelFm
{
const char* const cAlsaOutput::DEFAULT_DEVICE = "default";

namespace
{
const unsigned int RATE = 48000;
const unsigned int CHANNELS = 2;
const unsigned int LATENCY_US = 200000;  // the device's buffer: enough to ride out a slow block
// ALSA prints its own diagnostics to standard error (several lines for a missing card); the
// program says in one line what failed instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

cAlsaOutput::~cAlsaOutput() { Close(); }

bool cAlsaOutput::Open(const std::string& device, std::string& error)
{
  Close();
  snd_lib_error_set_handler(Quiet);
  m_Error.clear();
  m_Underruns = 0;
  m_Frames = 0;
  // Non-blocking open: a card that another program holds gives EBUSY at once.
  int rc = snd_pcm_open(&m_Pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (rc < 0)
  {
    m_Pcm = nullptr;
    error = "cannot open the sound device \"" + device + "\": " + snd_strerror(rc);
    return false;
  }
  snd_pcm_nonblock(m_Pcm, 0);
  m_Float = true;
  rc = snd_pcm_set_params(m_Pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, CHANNELS,
                          RATE, 1, LATENCY_US);
  if (rc < 0)
  {
    m_Float = false;
    rc = snd_pcm_set_params(m_Pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, CHANNELS,
                            RATE, 1, LATENCY_US);
  }
  if (rc < 0)
  {
    error = "the sound device \"" + device + "\" cannot play 48000 Hz stereo: " + snd_strerror(rc);
    snd_pcm_close(m_Pcm);
    m_Pcm = nullptr;
    return false;
  }
  return true;
}

bool cAlsaOutput::Write(const float* samples, size_t frames)
{
  if (!m_Pcm)
    return false;
  if (m_Float)
    return WriteFrames(samples, frames);
  if (m_Converted.size() < CHANNELS * frames)
    m_Converted.resize(CHANNELS * frames);
  for (size_t i = 0; i < CHANNELS * frames; ++i)
  {
    const float clipped = std::fmax(-1.0f, std::fmin(1.0f, samples[i]));  // NaN gives -1
    m_Converted[i] = static_cast<int16_t>(std::lrint(clipped * 32767.0f));
  }
  return WriteFrames(m_Converted.data(), frames);
}

bool cAlsaOutput::WriteFrames(const void* data, size_t frames)
{
  const size_t frameBytes = CHANNELS * (m_Float ? sizeof(float) : sizeof(int16_t));
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < frames)
  {
    const snd_pcm_sframes_t written =
      snd_pcm_writei(m_Pcm, bytes + done * frameBytes, frames - done);
    if (written >= 0)
    {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written == -EPIPE)
      ++m_Underruns;
    // Underrun (EPIPE), suspended device (ESTRPIPE), interrupted call: start again.
    const int rc = snd_pcm_recover(m_Pcm, static_cast<int>(written), 1);
    if (rc < 0)
    {
      m_Error = std::string("the sound device failed: ") + snd_strerror(rc);
      snd_pcm_close(m_Pcm);
      m_Pcm = nullptr;
      return false;
    }
  }
  m_Frames += frames;
  return true;
}

void cAlsaOutput::Close()
{
  if (!m_Pcm)
    return;
  snd_pcm_drain(m_Pcm);
  snd_pcm_close(m_Pcm);
  m_Pcm = nullptr;
}
}  // namespace VantrelFm
