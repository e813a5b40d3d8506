#include "DecodeFeed.h"

#include <algorithm>

namespace
{
const size_t INPUT_PIECE = 16384;  // samples read from the file at once
}  // namespace

cDecodeFeed::cDecodeFeed(cIqRecording& recording) : m_Recording(recording)
{
}

cDecodeFeed::~cDecodeFeed()
{
  if (m_Resampler)
    src_delete(m_Resampler);
}

bool cDecodeFeed::Start(float gain, std::string& error)
{
  m_Gain = gain;
  m_Input.assign(2 * INPUT_PIECE, 0.0f);
  m_Ratio = DEVICE_RATE / m_Recording.Rate();
  if (m_Recording.Rate() == DEVICE_RATE)
    return true;
  if (!src_is_valid_ratio(m_Ratio))
  {
    error = "cannot resample " + std::to_string(m_Recording.Rate()) + " samples/s to " +
            std::to_string(DEVICE_RATE);
    return false;
  }
  int code = 0;
  m_Resampler = src_callback_new(Input, SRC_SINC_MEDIUM_QUALITY, 2, &code, this);
  if (!m_Resampler)
  {
    error = std::string("resampler: ") + src_strerror(code);
    return false;
  }
  return true;
}

uint64_t cDecodeFeed::OutputSamples() const
{
  return static_cast<uint64_t>(static_cast<double>(m_Recording.Samples()) * m_Ratio);
}

double cDecodeFeed::Progress() const
{
  return static_cast<double>(m_Read.load()) / static_cast<double>(m_Recording.Samples());
}

long cDecodeFeed::Input(void* context, float** samples)
{
  cDecodeFeed* feed = static_cast<cDecodeFeed*>(context);
  const size_t got = feed->m_Recording.Read(feed->m_Input.data(), INPUT_PIECE);
  feed->m_Read += got;
  *samples = feed->m_Input.data();
  return static_cast<long>(got);
}

size_t cDecodeFeed::Fill(float* iq, size_t count, void* context)
{
  return static_cast<cDecodeFeed*>(context)->FillSamples(iq, count);
}

size_t cDecodeFeed::FillSamples(float* iq, size_t count)
{
  if (m_Ended)
    return 0;
  size_t done = 0;
  if (m_Resampler)
  {
    while (done < count)
    {
      const long got = src_callback_read(m_Resampler, m_Ratio, static_cast<long>(count - done),
                                         iq + 2 * done);
      if (got <= 0)
        break;
      done += static_cast<size_t>(got);
    }
  }
  else
  {
    while (done < count)
    {
      const size_t got = m_Recording.Read(iq + 2 * done, count - done);
      if (got == 0)
        break;
      m_Read += got;
      done += got;
    }
  }
  if (done < count)
    m_Ended = true;
  for (size_t i = 0; i < 2 * done; ++i)
    iq[i] *= m_Gain;
  return done;
}
