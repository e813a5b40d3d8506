/*
 * Opens raw or WAV IQ files and turns their samples into interleaved float pairs. Open settles the
 * format first, then the kind of file, the rate and the number of samples, and closes what it
 * opened when a check fails. After that one of two handles is in use: m_Wav, read through
 * libsndfile, or m_Fd, read as bytes that Read converts itself. Close, Read and Rewind choose
 * their path by which handle is set. Values that are not finite become 0 on both paths.
 */
#include "IqRecording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace VantrelFm
{
namespace
{
// WAV gives 0 because libsndfile does the conversion there; callers divide by the result, so they
// ask for raw formats alone.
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

bool EndsWith(const std::string& text, const char* ending)
{
  const size_t length = strlen(ending);
  if (text.size() < length)
    return false;
  // Just the text is lowered, so the ending must be given in lower case: "Take.CU8" matches
  // ".cu8".
  for (size_t i = 0; i < length; ++i)
    if (tolower(static_cast<unsigned char>(text[text.size() - length + i])) != ending[i])
      return false;
  return true;
}

// Serves both a --format value and a path: "cu8" matches as a whole word, "take.cu8" by its
// ending. The whole-word match is case-sensitive.
bool FormatFromName(const std::string& name, cIqRecording::eFormat& format)
{
  const struct
  {
    const char* name;
    cIqRecording::eFormat format;
  } formats[] = {{"cu8", cIqRecording::eCu8},   {"raw", cIqRecording::eCu8},
                 {"bin", cIqRecording::eCu8},   {"cs16", cIqRecording::eCs16},
                 {"cf32", cIqRecording::eCf32}, {"wav", cIqRecording::eWav}};
  for (const auto& known : formats)
    if (name == known.name || EndsWith(name, (std::string(".") + known.name).c_str()))
    {
      format = known.format;
      return true;
    }
  return false;
}

// Little-endian values from bytes, whatever the machine's order.
int16_t Int16(const uint8_t* b)
{
  // The bytes 00 80 make 0x8000, which becomes -32768.
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}

float Float32(const uint8_t* b)
{
  // The casts come before the shifts because a top byte of 128 or more, shifted by 24 as an int,
  // would reach the sign bit.
  const uint32_t bits = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  float value;
  memcpy(&value, &bits, sizeof(value));
  return std::isfinite(value) ? value : 0.0f;  // data from outside: no NaN into the mix
}
// The sample rate in the "fmt " chunk of a RIFF WAV header, read without libsndfile (which
// refuses a rate beyond what it holds with an internal error); false when there is no such
// header.
bool WavHeaderRate(int fd, uint32_t& rate)
{
  uint8_t riff[12];
  // pread leaves the descriptor's offset at 0, where libsndfile has to begin when it takes the
  // descriptor over.
  if (pread(fd, riff, sizeof(riff), 0) != static_cast<ssize_t>(sizeof(riff)) ||
      memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0)
    return false;
  // Bounds the walk through a file made of very many tiny chunks.
  const int MAX_CHUNKS = 64;
  off_t at = sizeof(riff);
  for (int chunk = 0; chunk < MAX_CHUNKS; ++chunk)
  {
    // Chunk name and size take 8 bytes; in "fmt " the format tag and channel count take 4 more, so
    // the rate starts at byte 12.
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
    // RIFF pads a chunk to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes. A size of
    // 0 still moves on by 8.
    at += static_cast<off_t>(8) + size + (size & 1u);
  }
  return false;
}
}  // namespace

cIqRecording::cIqRecording()
{
  // Centred on 127.5, so 0 gives -1 and 255 gives +1; no byte gives exactly 0, as 127 and 128 lie
  // at about ∓0.004.
  for (size_t i = 0; i < m_Cu8Values.size(); ++i)
    m_Cu8Values[i] = (static_cast<float>(i) - 127.5f) / 127.5f;
}

cIqRecording::~cIqRecording() { Close(); }

void cIqRecording::Close()
{
  // Both handles are reset after closing, so a second Close, such as the destructor's after a
  // failed Open, does nothing.
  if (m_Wav)
    sf_close(m_Wav);
  m_Wav = nullptr;
  if (m_Fd >= 0)
    close(m_Fd);
  m_Fd = -1;
}

bool cIqRecording::Open(const std::string& path, const std::string& format, double rate,
                        std::string& error)
{
  Close();
  m_Error.clear();
  m_Position = 0;
  if (!FormatFromName(format.empty() ? path : format, m_Format))
  {
    error = format.empty() ? "cannot tell the format of " + path +
                               " from its name: give --format cu8, cs16, cf32 or wav"
                           : "unknown format \"" + format + "\" (cu8, cs16, cf32 or wav)";
    return false;
  }
  // Without O_NONBLOCK, opening a named pipe that has no writer would wait here, before the check
  // for a regular file can refuse it.
  m_Fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info;
  if (m_Fd < 0 || fstat(m_Fd, &info) != 0)
  {
    // The message is built before Close, which could change errno.
    error = "cannot read " + path + ": " + strerror(errno);
    Close();
    return false;
  }
  if (!S_ISREG(info.st_mode))
  {
    error = "cannot read " + path + ": " +
            (S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
    Close();
    return false;
  }
  uint32_t headerRate = 0;
  // Applies even when the caller gives a rate of its own. A file with no readable "fmt " chunk
  // passes on to libsndfile, which then judges it.
  if (m_Format == eWav && WavHeaderRate(m_Fd, headerRate) &&
      (headerRate == 0 || headerRate > static_cast<uint32_t>(INT32_MAX)))
  {
    error = path + ": the WAV header gives a sample rate of " + std::to_string(headerRate) +
            " samples/s, which is no rate a recording can have";
    Close();
    return false;
  }
  if (m_Format == eWav)
  {
    SF_INFO wav;
    memset(&wav, 0, sizeof(wav));
    m_Wav = sf_open_fd(m_Fd, SFM_READ, &wav, SF_TRUE);
    m_Fd = -1;  // libsndfile closes it
    if (!m_Wav)
    {
      error = "cannot read " + path + " as WAV: " + sf_strerror(nullptr);
      return false;
    }
    if (wav.channels != 2)
    {
      error = path + " has " + std::to_string(wav.channels) +
              " channels; an IQ recording has two (I and Q)";
      Close();
      return false;
    }
    // A rate from the caller wins over the header's.
    m_Rate = rate > 0.0 ? rate : wav.samplerate;
    m_Samples = wav.frames > 0 ? static_cast<uint64_t>(wav.frames) : 0;
  }
  else
  {
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    const size_t bytes = BytesPerSample(m_Format);
    // For cs16, 10 bytes are two samples of 4 and 2 bytes over, so the file is refused.
    if (size % bytes != 0)
    {
      error = path + " ends in the middle of a sample (" + std::to_string(size) +
              " bytes is not a whole number of " + std::to_string(bytes) + "-byte samples)";
      Close();
      return false;
    }
    if (rate <= 0.0)
    {
      error = "give the sample rate of " + path + " with --rate";
      Close();
      return false;
    }
    m_Rate = rate;
    m_Samples = size / bytes;
    // Reads block again from here on (a regular file never waits anyway).
    fcntl(m_Fd, F_SETFL, fcntl(m_Fd, F_GETFL) & ~O_NONBLOCK);
  }
  // Later code divides by the number of samples, as cDecodeFeed::Progress does, so an empty
  // recording must not get through.
  if (m_Samples == 0)
  {
    error = path + " holds no samples";
    Close();
    return false;
  }
  return true;
}

size_t cIqRecording::Read(float* iq, size_t count)
{
  if (m_Wav)
  {
    const sf_count_t got = sf_readf_float(m_Wav, iq, static_cast<sf_count_t>(count));
    if (got < 0)
      return 0;
    for (sf_count_t i = 0; i < 2 * got; ++i)
      if (!std::isfinite(iq[i]))
        iq[i] = 0.0f;
    m_Position += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }
  if (m_Fd < 0)
    return 0;
  const size_t bytesPerSample = BytesPerSample(m_Format);
  // The buffer grows to the largest request and is kept for later reads.
  if (m_Bytes.size() < count * bytesPerSample)
    m_Bytes.resize(count * bytesPerSample);
  size_t have = 0;
  // read may return less than asked, so the loop goes on until the request is filled, the file
  // ends or an error comes.
  while (have < count * bytesPerSample)
  {
    const ssize_t got = read(m_Fd, m_Bytes.data() + have, count * bytesPerSample - have);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      m_Error = std::string("read error: ") + strerror(errno);
    // After an error, samples already fetched are still converted and returned; m_Error holds the
    // reason.
    if (got <= 0)
      break;
    have += static_cast<size_t>(got);
  }
  // Rounds down to whole samples: 10 bytes of cs16 give 2, and the 2 bytes left over are dropped.
  const size_t samples = have / bytesPerSample;
  const uint8_t* b = m_Bytes.data();
  switch (m_Format)
  {
    case eCu8:
      for (size_t i = 0; i < 2 * samples; ++i)
        iq[i] = m_Cu8Values[b[i]];
      break;
    case eCs16:
      // Dividing by 32768 maps -32768 to exactly -1, while 32767 stays just below +1.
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
  m_Position += samples;
  return samples;
}

bool cIqRecording::Rewind()
{
  m_Position = 0;
  // sf_seek counts in frames and returns the new position, or -1 on failure, so 0 means success.
  if (m_Wav)
    return sf_seek(m_Wav, 0, SEEK_SET) == 0;
  return m_Fd >= 0 && lseek(m_Fd, 0, SEEK_SET) == 0;
}
}  // namespace VantrelFm
