#include "IqRecording.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <chrono>

#include "DspVector.h"

namespace VantrelFm
{
namespace
{
// WAV gives 0 because libsndfile does its decoding, so the result must not be used as a divisor
// then. Open leaves for OpenWav, and ReadSource returns from its WAV branch, before either
// divides.
size_t BytesPerSample(cIqRecording::eFormat format)
{
  switch (format)
  {
    case cIqRecording::eCu8:
      return 2;
    case cIqRecording::eCs16:
      return 4;
    case cIqRecording::eCf32:
      return 8;
    case cIqRecording::eWav:
      return 0;
  }
  return 0;
}

// The most samples of a pipe kept for going back to its start.
const size_t MOST_KEPT = 4u << 20;
// The bytes of a WAV pipe kept for libsndfile's seeks back into its header.
const size_t MOST_HEAD = 1u << 20;
// How long one wait for a pipe's data lasts before the stop request is asked again.
const int WAIT_STEP_MS = 100;
// Offset of the centre frequency (32-bit little-endian, Hz) in an "auxi" chunk: after the
// recording's start and stop times (two 16-byte date-time records).
const size_t AUXI_CENTER = 32;

// Unsigned 8-bit values to b / 127.5 - 1 (in a form the compiler turns into vector code).
VANTREL_SIMD_CLONES void FromCu8(const uint8_t* b, float* out, size_t count)
{
  // 0 gives -1, 255 gives +1 and 127 gives about -0.004: no input value gives exactly 0.
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<float>(b[i]) * (1.0f / 127.5f) - 1.0f;
}

// Little-endian values from bytes, whatever the machine's order.
int16_t Int16(const uint8_t* b)
{
  // Bytes 00 80 make 0x8000, which the cast turns into -32768.
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}

float Float32(const uint8_t* b)
{
  const uint32_t bits = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  float value;
  memcpy(&value, &bits, sizeof(value));
  return std::isfinite(value) ? value : 0.0f;  // data from outside: no NaN into the mix
}
// The sample rate in the "fmt " chunk of a RIFF WAV header, read without libsndfile (which
// refuses a rate beyond what it holds with an internal error); false when there is no such
// header.
std::string Seconds(double seconds)
{
  char text[40];
  snprintf(text, sizeof(text), "%g s", seconds);
  return text;
}

std::string RateRange()
{
  char text[80];
  snprintf(text, sizeof(text), "%.0f to %.0f samples/s", cIqRecording::LOWEST_RATE,
           cIqRecording::HIGHEST_RATE);
  return text;
}

bool WavHeaderRate(int fd, uint32_t& rate)
{
  uint8_t riff[12];
  if (pread(fd, riff, sizeof(riff), 0) != static_cast<ssize_t>(sizeof(riff)) ||
      memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0)
    return false;
  const int MAX_CHUNKS = 64;
  off_t at = sizeof(riff);
  for (int chunk = 0; chunk < MAX_CHUNKS; ++chunk)
  {
    uint8_t head[16];
    if (pread(fd, head, sizeof(head), at) != static_cast<ssize_t>(sizeof(head)))
      return false;
    const uint32_t size = static_cast<uint32_t>(head[4]) | (static_cast<uint32_t>(head[5]) << 8) |
                          (static_cast<uint32_t>(head[6]) << 16) |
                          (static_cast<uint32_t>(head[7]) << 24);
    if (memcmp(head, "fmt ", 4) == 0)
    {
      rate = static_cast<uint32_t>(head[12]) | (static_cast<uint32_t>(head[13]) << 8) |
             (static_cast<uint32_t>(head[14]) << 16) | (static_cast<uint32_t>(head[15]) << 24);
      return true;
    }
    at += static_cast<off_t>(8) + size + (size & 1u);
  }
  return false;
}
}  // namespace

cIqRecording::cIqRecording() = default;

cIqRecording::~cIqRecording() { Close(); }

void cIqRecording::Close()
{
  if (m_Wav)
    sf_close(m_Wav);
  m_Wav = nullptr;
  if (m_Fd >= 0 && m_OwnsFd)
    close(m_Fd);
  else if (m_Fd >= 0 && m_SavedFlags >= 0)
    fcntl(m_Fd, F_SETFL, m_SavedFlags);  // standard input as it was given
  m_Fd = -1;
  m_SavedFlags = -1;
  m_Stream = false;
  m_Keeping = false;
}

bool cIqRecording::ParseFormat(const std::string& name, eFormat& format)
{
  for (eFormat known : {eCu8, eCs16, eCf32, eWav})
    if (strcasecmp(name.c_str(), FormatName(known)) == 0)
    {
      format = known;
      return true;
    }
  return false;
}

const char* cIqRecording::FormatName(eFormat format)
{
  switch (format)
  {
    case eCu8:
      return "cu8";
    case eCs16:
      return "cs16";
    case eCf32:
      return "cf32";
    case eWav:
      return "wav";
  }
  return "";
}

bool cIqRecording::Open(const std::string& path, eFormat format, double rate, std::string& error)
{
  Close();
  m_Error.clear();
  m_Position = 0;
  m_Format = format;
  m_HeaderCenter = 0.0;
  m_Kept.clear();
  m_Replayed = 0;
  m_Rewound = false;
  const bool input = path == "-";
  const std::string name = input ? "standard input" : path;
  m_Fd = input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  m_OwnsFd = !input;
  struct stat info;
  if (m_Fd < 0 || fstat(m_Fd, &info) != 0)
  {
    error = "cannot read " + name + ": " + strerror(errno);
    Close();
    return false;
  }
  // Standard input may be a pipe (rtl_sdr ... - | fmradio decode -); named files must be
  // regular: a device would never end.
  m_Stream = input && !S_ISREG(info.st_mode);
  if (!S_ISREG(info.st_mode) && !m_Stream)
  {
    error = "cannot read " + name + ": " +
            (S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
    Close();
    return false;
  }
  uint32_t headerRate = 0;
  if (m_Format == eWav && !m_Stream && WavHeaderRate(m_Fd, headerRate) &&
      (headerRate < LOWEST_RATE || headerRate > HIGHEST_RATE))
  {
    error = name + ": the WAV header gives a sample rate of " + std::to_string(headerRate) +
            " samples/s, which is no rate a recording can have (" + RateRange() + ")";
    Close();
    return false;
  }
  m_Keeping = m_Stream;
  m_TimedOut = false;
  m_Head.clear();
  m_PipePosition = m_PipeTaken = 0;
  if (m_Stream)
  {
    // Waited on with poll: the reads themselves never block.
    m_SavedFlags = fcntl(m_Fd, F_GETFL);
    if (m_SavedFlags >= 0)
      fcntl(m_Fd, F_SETFL, m_SavedFlags | O_NONBLOCK);
  }
  if (m_Format == eWav)
    return OpenWav(name, error);
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  const size_t bytes = BytesPerSample(m_Format);
  if (!m_Stream && size % bytes != 0)
  {
    error = name + " ends in the middle of a sample (" + std::to_string(size) +
            " bytes is not a whole number of " + std::to_string(bytes) + "-byte samples)";
    Close();
    return false;
  }
  if (!(rate > 0.0))
  {
    error = "give the sample rate of " + name + " with --rate";
    Close();
    return false;
  }
  m_Rate = rate;
  m_Samples = m_Stream ? 0 : size / bytes;
  if (m_OwnsFd)
  {
    // Reads block again from here on (a regular file never waits anyway).
    fcntl(m_Fd, F_SETFL, fcntl(m_Fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (!m_Stream && m_Samples == 0)
  {
    error = name + " holds no samples";
    Close();
    return false;
  }
  return true;
}

bool cIqRecording::OpenWav(const std::string& name, std::string& error)
{
  SF_INFO wav;
  memset(&wav, 0, sizeof(wav));
  if (m_Stream)
  {
    // A pipe is read through functions of this class, which wait on it as ReadBytes does;
    // the descriptor stays this object's.
    SF_VIRTUAL_IO io = {PipeLength, PipeSeek, PipeRead, PipeWrite, PipeTell};
    m_Wav = sf_open_virtual(&io, SFM_READ, &wav, this);
  }
  else
  {
    m_Wav = sf_open_fd(m_Fd, SFM_READ, &wav, m_OwnsFd ? SF_TRUE : SF_FALSE);
    m_Fd = -1;  // libsndfile closes it
  }
  if (!m_Wav)
  {
    error = m_TimedOut ? name + " delivered no WAV header within " + Seconds(m_SilenceLimit)
                       : "cannot read " + name + " as WAV: " + sf_strerror(nullptr);
    Close();
    return false;
  }
  if (wav.samplerate < LOWEST_RATE || wav.samplerate > HIGHEST_RATE)
  {
    error = name + ": the WAV header gives a sample rate of " + std::to_string(wav.samplerate) +
            " samples/s, which is no rate a recording can have (" + RateRange() + ")";
    Close();
    return false;
  }
  if (wav.channels != 2)
  {
    error = name + " has " + std::to_string(wav.channels) +
            " channels; an IQ recording has two (I and Q)";
    Close();
    return false;
  }
  m_Rate = wav.samplerate;
  m_Samples = !m_Stream && wav.frames > 0 && wav.frames != SF_COUNT_MAX
                ? static_cast<uint64_t>(wav.frames)
                : 0;
  ReadAuxiChunk();
  if (!m_Stream && m_Samples == 0)
  {
    error = name + " holds no samples";
    Close();
    return false;
  }
  return true;
}

void cIqRecording::ReadAuxiChunk()
{
  SF_CHUNK_INFO chunk;
  memset(&chunk, 0, sizeof(chunk));
  memcpy(chunk.id, "auxi", 4);
  chunk.id_size = 4;
  SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(m_Wav, &chunk);
  // At least 36 bytes are needed to reach the end of the frequency; the upper limit bounds the
  // buffer. Leaving early keeps the centre at the 0 set by Open.
  if (!it || sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR || chunk.datalen < AUXI_CENTER + 4 ||
      chunk.datalen > 4096)
    return;
  std::vector<uint8_t> data(chunk.datalen);
  chunk.data = data.data();
  if (sf_get_chunk_data(it, &chunk) != SF_ERR_NO_ERROR)
    return;
  // Bytes 00 E1 F5 05 give 0x05F5E100, that is 100000000 Hz.
  const uint8_t* b = data.data() + AUXI_CENTER;
  m_HeaderCenter =
    static_cast<double>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

size_t cIqRecording::Read(float* iq, size_t count)
{
  size_t done = 0;
  if (m_Rewound && m_Replayed < m_Kept.size())
  {
    // A pipe read again from its start: the kept samples first.
    const size_t floats = std::min(2 * count, m_Kept.size() - m_Replayed);
    memcpy(iq, m_Kept.data() + m_Replayed, floats * sizeof(float));
    m_Replayed += floats;
    done = floats / 2;
    if (m_Replayed == m_Kept.size())
      std::vector<float>().swap(m_Kept);
  }
  if (done < count)
  {
    const size_t got = ReadSource(iq + 2 * done, count - done);
    if (m_Keeping)
    {
      if (m_Kept.size() / 2 + got <= MOST_KEPT)
        m_Kept.insert(m_Kept.end(), iq + 2 * done, iq + 2 * (done + got));
      else
        m_Keeping = false;  // too much to go back: Rewind() fails
    }
    done += got;
  }
  m_Position += done;
  return done;
}

size_t cIqRecording::ReadSource(float* iq, size_t count)
{
  if (m_Wav)
  {
    const sf_count_t got = sf_readf_float(m_Wav, iq, static_cast<sf_count_t>(count));
    if (got < 0)
      return 0;
    for (sf_count_t i = 0; i < 2 * got; ++i)
      if (!std::isfinite(iq[i]))
        iq[i] = 0.0f;
    return static_cast<size_t>(got);
  }
  if (m_Fd < 0)
    return 0;
  const size_t bytesPerSample = BytesPerSample(m_Format);
  if (m_Bytes.size() < count * bytesPerSample)
    m_Bytes.resize(count * bytesPerSample);
  const size_t have = ReadBytes(m_Bytes.data(), count * bytesPerSample);
  const size_t samples = have / bytesPerSample;
  const uint8_t* b = m_Bytes.data();
  switch (m_Format)
  {
    case eCu8:
      FromCu8(b, iq, 2 * samples);
      break;
    case eCs16:
      for (size_t i = 0; i < 2 * samples; ++i)
        iq[i] = static_cast<float>(Int16(b + 2 * i)) / 32768.0f;
      break;
    case eCf32:
      for (size_t i = 0; i < 2 * samples; ++i)
        iq[i] = Float32(b + 4 * i);
      break;
    case eWav:
      break;
  }
  return samples;
}

size_t cIqRecording::ReadBytes(uint8_t* into, size_t count)
{
  size_t have = 0;
  auto silentSince = std::chrono::steady_clock::now();
  while (have < count && !m_TimedOut)
  {
    const ssize_t got = read(m_Fd, into + have, count - have);
    if (got > 0)
    {
      have += static_cast<size_t>(got);
      silentSince = std::chrono::steady_clock::now();
      continue;
    }
    if (got == 0)
      break;
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
    {
      m_Error = std::string("read error: ") + strerror(errno);
      break;
    }
    // Nothing there yet: waited for in steps, each ending with the question whether to stop.
    if (m_Stop && m_Stop())
      break;
    const double silent =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - silentSince).count();
    if (silent >= m_SilenceLimit)
    {
      m_TimedOut = true;
      break;
    }
    struct pollfd wait = {m_Fd, POLLIN, 0};
    const double left = (m_SilenceLimit - silent) * 1000.0;
    poll(&wait, 1, static_cast<int>(std::min<double>(WAIT_STEP_MS, std::ceil(left))));
  }
  return have;
}

sf_count_t cIqRecording::PipeLength(void*)
{
  // Unknown: as long as a file can be; the header's data size (or the pipe's end) ends it.
  return SF_COUNT_MAX;
}

sf_count_t cIqRecording::PipeSeek(sf_count_t offset, int whence, void* self)
{
  cIqRecording& r = *static_cast<cIqRecording*>(self);
  sf_count_t target = offset;
  if (whence == SEEK_CUR)
    target = static_cast<sf_count_t>(r.m_PipePosition) + offset;
  else if (whence == SEEK_END)
    return -1;
  if (target < 0)
    return -1;
  const uint64_t to = static_cast<uint64_t>(target);
  if (to < r.m_PipeTaken && to > r.m_Head.size())
    return -1;  // behind what was kept
  // A seek far ahead is libsndfile looking for chunks after the samples, which a pipe cannot
  // give without losing them: refused (a skip over a chunk of the header is read through).
  if (to > r.m_PipeTaken + MOST_HEAD)
    return -1;
  // Forward past what was read: read on (and keep what fits) up to there.
  uint8_t skipped[4096];
  while (r.m_PipeTaken < to)
  {
    r.m_PipePosition = r.m_PipeTaken;
    const sf_count_t want =
      static_cast<sf_count_t>(std::min<uint64_t>(to - r.m_PipeTaken, sizeof(skipped)));
    if (PipeRead(skipped, want, self) <= 0)
      return -1;
  }
  r.m_PipePosition = to;
  return target;
}

sf_count_t cIqRecording::PipeRead(void* into, sf_count_t count, void* self)
{
  cIqRecording& r = *static_cast<cIqRecording*>(self);
  uint8_t* out = static_cast<uint8_t*>(into);
  const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
  size_t done = 0;
  if (r.m_PipePosition < r.m_PipeTaken)
  {
    // Again what was read before: from the kept head, as far as it goes.
    if (r.m_PipePosition >= r.m_Head.size())
      return 0;
    const size_t at = static_cast<size_t>(r.m_PipePosition);
    done = std::min(wanted, r.m_Head.size() - at);
    memcpy(out, r.m_Head.data() + at, done);
    r.m_PipePosition += done;
    if (r.m_PipePosition < r.m_PipeTaken)
      return static_cast<sf_count_t>(done);
  }
  if (done < wanted)
  {
    const size_t got = r.ReadBytes(out + done, wanted - done);
    if (r.m_Head.size() == r.m_PipeTaken && r.m_Head.size() + got <= MOST_HEAD)
      r.m_Head.insert(r.m_Head.end(), out + done, out + done + got);
    r.m_PipeTaken += got;
    r.m_PipePosition += got;
    done += got;
  }
  return static_cast<sf_count_t>(done);
}

sf_count_t cIqRecording::PipeWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t cIqRecording::PipeTell(void* self)
{
  return static_cast<sf_count_t>(static_cast<cIqRecording*>(self)->m_PipePosition);
}

bool cIqRecording::Rewind()
{
  if (m_Stream)
  {
    // The samples read so far come again; the pipe is read on after them.
    if (!m_Keeping || m_Rewound)
      return false;
    m_Keeping = false;
    m_Rewound = true;
    m_Position = 0;
    return true;
  }
  m_Position = 0;
  if (m_Wav)
    return sf_seek(m_Wav, 0, SEEK_SET) == 0;
  return m_Fd >= 0 && lseek(m_Fd, 0, SEEK_SET) == 0;
}
}  // namespace VantrelFm
