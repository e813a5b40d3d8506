#include "DecodeFeed.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "DspVector.h"

namespace VantrelFm
{
namespace
{
const size_t INPUT_PIECE = 16384;  // samples read from the file at once
// Samples between exact recomputations of the shift's oscillator from its phase.
const size_t OSCILLATOR_CHUNK = 1024;
// The band the resampler keeps flat: the station's, ±125 kHz (what the add-on decimates to).
const double PASSBAND = 125000.0;
// The recording ends this many samples (at least) before the end of a block: the add-on's
// filters still hold its last audio when the block ends.
const uint64_t END_MARGIN = 2000;
// 125 samples at the device rate make 6 audio frames exactly.
const uint64_t LEAD_IN_UNIT = 125;
const uint64_t LEAD_IN_UNIT_FRAMES = 6;

// x · (c · turn[i]) for the samples of one chunk, c = cRe + j·cIm.
VANTREL_SIMD_CLONES void RotateChunk(float* iq, size_t count, const float* turnRe,
                                     const float* turnIm, float cRe, float cIm)
{
  size_t i = 0;
  for (; i + dspvec::VEC_WIDTH <= count; i += dspvec::VEC_WIDTH)
  {
    dspvec::VecF re, im;
    dspvec::LoadComplex(iq + 2 * i, re, im);
    const dspvec::VecF tRe = dspvec::Load(turnRe + i);
    const dspvec::VecF tIm = dspvec::Load(turnIm + i);
    const dspvec::VecF oRe = dspvec::Sub(dspvec::Mul(tRe, cRe), dspvec::Mul(tIm, cIm));
    const dspvec::VecF oIm = dspvec::Add(dspvec::Mul(tIm, cRe), dspvec::Mul(tRe, cIm));
    dspvec::StoreComplex(iq + 2 * i, dspvec::Sub(dspvec::Mul(re, oRe), dspvec::Mul(im, oIm)),
                         dspvec::Add(dspvec::Mul(re, oIm), dspvec::Mul(im, oRe)));
  }
  for (; i < count; ++i)
  {
    const float oRe = turnRe[i] * cRe - turnIm[i] * cIm;
    const float oIm = turnIm[i] * cRe + turnRe[i] * cIm;
    const float re = iq[2 * i], im = iq[2 * i + 1];
    iq[2 * i] = re * oRe - im * oIm;
    iq[2 * i + 1] = re * oIm + im * oRe;
  }
}
}  // namespace

cDecodeFeed::cDecodeFeed(cIqRecording& recording)
  : m_Recording(recording)
{
}

bool cDecodeFeed::Start(float gain, double shiftHz, std::string& error)
{
  const double rate = m_Recording.Rate();
  m_Gain = gain;
  m_Step = -2.0 * M_PI * shiftHz / rate;
  m_Phase = 0.0;
  m_TurnRe.resize(OSCILLATOR_CHUNK);
  m_TurnIm.resize(OSCILLATOR_CHUNK);
  for (size_t i = 0; i < OSCILLATOR_CHUNK; ++i)
  {
    m_TurnRe[i] = static_cast<float>(std::cos(m_Step * static_cast<double>(i)));
    m_TurnIm[i] = static_cast<float>(std::sin(m_Step * static_cast<double>(i)));
  }
  m_Resampling = rate != DEVICE_RATE;
  if (m_Resampling)
  {
    if (!m_Resampler.Init(rate, DEVICE_RATE, PASSBAND, INPUT_PIECE, error))
      return false;
    m_Output.assign(2 * m_Resampler.MaxOutput(INPUT_PIECE + m_Resampler.Taps()), 0.0f);
  }
  m_OutputStart = m_OutputEnd = 0;
  m_SourceEnded = false;
  m_Delivered = 0;
  m_Ended = false;
  m_Read = 0;
  const uint64_t samples = m_Recording.Samples();
  const uint64_t total =
    m_Resampling
      ? static_cast<uint64_t>(std::ceil(static_cast<double>(samples) * DEVICE_RATE / rate))
      : samples;
  m_Total = total;
  m_LeadIn = 0;
  if (total > 0)
  {
    const uint64_t toBlockEnd = (DEVICE_BLOCK - (total + END_MARGIN) % DEVICE_BLOCK) % DEVICE_BLOCK;
    m_LeadIn = toBlockEnd / LEAD_IN_UNIT * LEAD_IN_UNIT;
  }
  m_Pending.clear();
  m_PendingStart = 0;
  m_LeadInMade = m_LeadIn == 0;
  return true;
}

uint64_t cDecodeFeed::LeadInFrames() const { return m_LeadIn / LEAD_IN_UNIT * LEAD_IN_UNIT_FRAMES; }

double cDecodeFeed::Progress() const
{
  const uint64_t samples = m_Recording.Samples();
  return samples > 0 ? static_cast<double>(m_Read.load()) / static_cast<double>(samples) : -1.0;
}

void cDecodeFeed::Shift(float* iq, size_t count)
{
  if (m_Step == 0.0)
  {
    if (m_Gain != 1.0f)
      for (size_t i = 0; i < 2 * count; ++i)
        iq[i] *= m_Gain;
    return;
  }
  for (size_t start = 0; start < count; start += OSCILLATOR_CHUNK)
  {
    const size_t length = std::min(count - start, OSCILLATOR_CHUNK);
    RotateChunk(iq + 2 * start, length, m_TurnRe.data(), m_TurnIm.data(),
                static_cast<float>(m_Gain * std::cos(m_Phase)),
                static_cast<float>(m_Gain * std::sin(m_Phase)));
    m_Phase = std::remainder(m_Phase + m_Step * static_cast<double>(length), 2.0 * M_PI);
  }
}

size_t cDecodeFeed::ReadShifted(float* iq, size_t count)
{
  const size_t got = m_Recording.Read(iq, count);
  m_Read += got;
  Shift(iq, got);
  return got;
}

size_t cDecodeFeed::Fill(float* iq, size_t count, void* context)
{
  return static_cast<cDecodeFeed*>(context)->FillSamples(iq, count);
}

size_t cDecodeFeed::FillSamples(float* iq, size_t count)
{
  if (m_Ended)
    return 0;
  if (!m_LeadInMade)
    MakeLeadIn();
  size_t done = 0;
  if (m_PendingStart < m_Pending.size())
  {
    const size_t floats = std::min(2 * count, m_Pending.size() - m_PendingStart);
    memcpy(iq, &m_Pending[m_PendingStart], floats * sizeof(float));
    m_PendingStart += floats;
    done = floats / 2;
    if (m_PendingStart == m_Pending.size())
      std::vector<float>().swap(m_Pending);
  }
  done += Produce(iq + 2 * done, count - done);
  if (done < count)
    End();
  return done;
}

// The lead-in is the start of the recording played backwards and mirrored (conjugated, turned
// to meet the first sample), so that the add-on's loops and estimates run on through it into
// the recording without a step in level, phase or frequency; its audio is dropped.
void cDecodeFeed::MakeLeadIn()
{
  m_LeadInMade = true;
  const size_t lead = static_cast<size_t>(m_LeadIn);
  std::vector<float> head(2 * (lead + 1));
  const size_t got = Produce(head.data(), lead + 1);
  head.resize(2 * got);
  m_Pending.assign(2 * lead, 0.0f);
  if (got > lead)
  {
    const std::complex<float> first(head[0], head[1]);
    const std::complex<float> turn =
      std::abs(first) > 0.0f ? (first / std::abs(first)) * (first / std::abs(first)) : 1.0f;
    for (size_t n = 0; n < lead; ++n)
    {
      const std::complex<float> mirrored =
        std::conj(std::complex<float>(head[2 * (lead - n)], head[2 * (lead - n) + 1])) * turn;
      m_Pending[2 * n] = mirrored.real();
      m_Pending[2 * n + 1] = mirrored.imag();
    }
  }
  m_Pending.insert(m_Pending.end(), head.begin(), head.end());
  m_PendingStart = 0;
}

void cDecodeFeed::End()
{
  // A pipe's length is known now, and a WAV file's data may have ended before its header said.
  m_Total = m_Delivered;
  m_Ended = true;
  if (m_EndHandler)
    m_EndHandler(m_Delivered);
}

size_t cDecodeFeed::Produce(float* iq, size_t count)
{
  size_t done = 0;
  const uint64_t total = m_Total.load();
  while (done < count && !(total > 0 && m_Delivered >= total))
  {
    if (!m_Resampling)
    {
      const size_t got = ReadShifted(iq + 2 * done, count - done);
      if (got == 0)
        break;
      done += got;
      m_Delivered += got;
      continue;
    }
    if (m_OutputStart == m_OutputEnd)
    {
      if (m_SourceEnded)
        break;
      // Straight into the resampler's buffer.
      const size_t got = ReadShifted(m_Resampler.Space(), INPUT_PIECE);
      m_OutputStart = 0;
      if (got > 0)
        m_OutputEnd = m_Resampler.Commit(got, m_Output.data());
      else
      {
        m_OutputEnd = m_Resampler.Flush(m_Output.data());
        m_SourceEnded = true;
      }
      continue;
    }
    size_t take = std::min(count - done, m_OutputEnd - m_OutputStart);
    if (total > 0)
      take = static_cast<size_t>(std::min<uint64_t>(take, total - m_Delivered));
    memcpy(iq + 2 * done, &m_Output[2 * m_OutputStart], 2 * take * sizeof(float));
    m_OutputStart += take;
    done += take;
    m_Delivered += take;
  }
  return done;
}
}  // namespace VantrelFm
