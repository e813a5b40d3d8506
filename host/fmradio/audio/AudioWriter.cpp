#include "AudioWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace VantrelFm
{
namespace
{
std::string LowerEnding(const std::string& path)
{
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return std::string();
  std::string ending = path.substr(dot + 1);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ending;
}
}  // namespace

cAudioWriter::~cAudioWriter() { Close(); }

bool cAudioWriter::OpenFile(const std::string& path, std::string& error, const char* what)
{
  Close();
  const std::string ending = LowerEnding(path);
  SF_INFO info;
  memset(&info, 0, sizeof(info));
  info.samplerate = SAMPLE_RATE;
  info.channels = CHANNELS;
  // Float samples in a WAV file take the extended format part (WAVE_FORMAT_EXTENSIBLE, with
  // the channel mask), which players and sox expect of anything but 8- and 16-bit PCM.
  if (ending == "wav")
    info.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
  else if (ending == "flac")
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  else
  {
    error = "the audio file must end in .wav or .flac: " + path;
    return false;
  }
  if (!m_Output.Open(path, what, error))
    return false;
  // libsndfile gets a descriptor of its own on the file, which it closes.
  const int fd = fcntl(m_Output.Fd(), F_DUPFD_CLOEXEC, 0);
  m_File = fd >= 0 ? sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE) : nullptr;
  if (!m_File)
  {
    error = "cannot write " + path + ": " + (fd >= 0 ? sf_strerror(nullptr) : strerror(errno));
    if (fd >= 0)
      close(fd);
    m_Output.Discard();
    return false;
  }
  // Integer formats: values beyond full scale are clipped instead of wrapping round.
  sf_command(m_File, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // A float WAV would carry a peak chunk with the time of writing: the same audio must give
  // the same file.
  sf_command(m_File, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  m_Frames = 0;
  m_Error.clear();
  return true;
}

bool cAudioWriter::OpenRaw()
{
  Close();
  m_Raw = true;
  m_Frames = 0;
  m_Error.clear();
  return true;
}

bool cAudioWriter::Write(const float* samples, size_t frames)
{
  if (frames == 0)
    return true;
  if (m_File)
  {
    errno = 0;
    const sf_count_t written = sf_writef_float(m_File, samples, static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames))
    {
      // The system's reason where there is one (a full disk), else libsndfile's.
      const int error = errno;
      m_Error = "cannot write " + m_Output.Path() + ": " +
                (error != 0 ? strerror(error) : sf_strerror(m_File));
      return false;
    }
  }
  else if (m_Raw)
  {
    const char* bytes = reinterpret_cast<const char*>(samples);
    size_t left = frames * CHANNELS * sizeof(float);
    while (left > 0)
    {
      const ssize_t done = write(STDOUT_FILENO, bytes, left);
      if (done < 0 && errno == EINTR)
        continue;
      if (done <= 0)
      {
        m_PipeClosed = done < 0 && errno == EPIPE;
        m_Error = std::string("standard output: ") + (done < 0 ? strerror(errno) : "closed");
        return false;
      }
      bytes += done;
      left -= static_cast<size_t>(done);
    }
  }
  else
  {
    return false;
  }
  m_Frames += frames;
  return true;
}

bool cAudioWriter::Close()
{
  bool ok = true;
  if (m_File)
  {
    // A file whose writing failed is not put in place.
    ok = m_Error.empty();
    if (sf_close(m_File) != 0 && ok)
    {
      ok = false;
      m_Error = "cannot close the audio file " + m_Output.Path();
    }
    m_File = nullptr;
    std::string error;
    if (ok && !m_Output.Commit(error))
    {
      ok = false;
      m_Error = error;
    }
    m_Output.Discard();
  }
  m_Raw = false;
  return ok;
}

void cAudioWriter::Discard()
{
  if (m_File)
    sf_close(m_File);
  m_File = nullptr;
  m_Output.Discard();
  m_Raw = false;
}
}  // namespace VantrelFm
