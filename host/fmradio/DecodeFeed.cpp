/*
 * Feeds a recording to the replay device as samples at the device's rate. Start must succeed
 * before the first Fill; it leaves the recording's position alone, so reading begins where that
 * stands. Fill either calls Read directly or pulls through the resampler, which calls back into
 * Input and so into Read, where shift and gain are applied.
 */
#include "DecodeFeed.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace VantrelFm
{
namespace
{
const size_t INPUT_PIECE = 16384;  // samples read from the file at once
// Samples between exact recomputations of the shift's oscillator from its phase.
const size_t OSCILLATOR_CHUNK = 1024;
}  // namespace

cDecodeFeed::cDecodeFeed(cIqRecording& recording)
  : m_Recording(recording)
{
}

cDecodeFeed::~cDecodeFeed()
{
  if (m_Resampler)
    src_delete(m_Resampler);
}

bool cDecodeFeed::Start(float gain, double shiftHz, std::string& error)
{
  m_Gain = gain;
  // Negative, so that a station above the centre is turned down to 0 Hz: 250 kHz at 1 000 000
  // samples/s gives -π/2 per sample.
  m_Step = -2.0 * M_PI * shiftHz / m_Recording.Rate();
  m_Phase = 0.0;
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

size_t cDecodeFeed::Read(float* iq, size_t count)
{
  const size_t got = m_Recording.Read(iq, count);
  m_Read += got;
  if (m_Step == 0.0)
  {
    // No shift: the oscillator stays at the gain, and a float times a float is exact in double,
    // so scaling in float gives the same values.
    if (m_Gain != 1.0f)
      for (size_t i = 0; i < 2 * got; ++i)
        iq[i] *= m_Gain;
    return got;
  }
  // The complex products multiplied out by hand: the library's also check every result for NaN.
  const double rotationRe = std::cos(m_Step);
  const double rotationIm = std::sin(m_Step);
  // Repeated rotation gathers rounding errors in the oscillator's size and angle; starting each
  // chunk from the phase keeps them from growing through a long recording.
  for (size_t start = 0; start < got; start += OSCILLATOR_CHUNK)
  {
    const size_t end = std::min(got, start + OSCILLATOR_CHUNK);
    double oscRe = m_Gain * std::cos(m_Phase);
    double oscIm = m_Gain * std::sin(m_Phase);
    for (size_t i = start; i < end; ++i)
    {
      const double re = iq[2 * i];
      const double im = iq[2 * i + 1];
      iq[2 * i] = static_cast<float>(re * oscRe - im * oscIm);
      iq[2 * i + 1] = static_cast<float>(re * oscIm + im * oscRe);
      // Held apart because the next line still needs the old oscRe.
      const double nextRe = oscRe * rotationRe - oscIm * rotationIm;
      oscIm = oscRe * rotationIm + oscIm * rotationRe;
      oscRe = nextRe;
    }
    // Advances by the samples really handled, so the next Read carries on without a jump. The
    // remainder keeps the phase within ±π: three steps of -π/2 become +π/2.
    m_Phase = std::remainder(m_Phase + m_Step * static_cast<double>(end - start), 2.0 * M_PI);
  }
  return got;
}

long cDecodeFeed::Input(void* context, float** samples)
{
  cDecodeFeed* feed = static_cast<cDecodeFeed*>(context);
  *samples = feed->m_Input.data();
  // A return of 0 tells libsamplerate that the input is over; it then gives out what its filter
  // still holds.
  return static_cast<long>(feed->Read(feed->m_Input.data(), INPUT_PIECE));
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
      const long got =
        src_callback_read(m_Resampler, m_Ratio, static_cast<long>(count - done), iq + 2 * done);
      if (got <= 0)
        break;
      done += static_cast<size_t>(got);
    }
  }
  else
  {
    while (done < count)
    {
      const size_t got = Read(iq + 2 * done, count - done);
      if (got == 0)
        break;
      done += got;
    }
  }
  // A short fill marks the end for good, and later calls return 0 without touching the recording.
  // A count of 0 does not end the feed.
  if (done < count)
    m_Ended = true;
  return done;
}
}  // namespace VantrelFm
