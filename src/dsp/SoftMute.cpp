/*
 * Fades audio by how noisy the IQ envelope and the heard noise are, in two steps per block.
 * Measure turns the IQ samples into one target gain per chunk, and Apply then spreads those gains
 * over the block's audio frames as straight ramps. Measure starts from m_Gain but leaves it
 * unchanged; Apply moves it on, so each Measure needs its Apply before the next block.
 */
#include "SoftMute.h"

#include <algorithm>
#include <cmath>

#include "DspVector.h"

namespace
{
// A remainder shorter than this joins the chunk before it (too few samples for an estimate).
constexpr unsigned int MIN_CHUNK = 64;
}  // namespace

float cSoftMute::NoiseToCarrier(const ComplexType* iq, unsigned int n)
{
  using namespace Lanes4;
  Vec sums = Splat(0.0f), squares = Splat(0.0f);
  unsigned int j = 0;
  for (; j + 4 <= n; j += 4)
  {
    Vec re, im;
    LoadComplex(&iq[j].re, re, im);
    const Vec p = MulAdd(Mul(re, re), im, im);
    sums = Add(sums, p);
    squares = MulAdd(squares, p, p);
  }
  float sum = SumLanes(sums), sumSquares = SumLanes(squares);
  for (; j < n; ++j)
  {
    const float p = iq[j].re * iq[j].re + iq[j].im * iq[j].im;
    sum += p;
    sumSquares += p * p;
  }
  const float mean = sum / static_cast<float>(n);
  const float variance = sumSquares / static_cast<float>(n) - mean * mean;
  // With n of 0 the mean is 0/0, a NaN, which the negated comparison also rejects.
  if (n == 0 || !(mean > 0.0f) || !std::isfinite(variance))
    return -1.0f;
  // Rounding can push the variance of a constant envelope slightly below zero, hence the clamp.
  return 0.5f * std::max(variance, 0.0f) / (mean * mean);
}

cSoftMute::cSoftMute(float sampleRate, unsigned int maxCount)
  : m_ChunkGain(maxCount / CHUNK + 2, 1.0f),
    m_ChunkEnd(maxCount / CHUNK + 2, 0),
    m_Release(RELEASE_PER_SECOND * static_cast<float>(CHUNK) / sampleRate)
{
}

cSoftMute::~cSoftMute() = default;

namespace
{
float Ramp(float db, float low, float high)
{
  return std::min(1.0f, std::max(0.0f, (db - low) / (high - low)));
}
}  // namespace

void cSoftMute::Measure(const ComplexType* iq, unsigned int count, float heard)
{
  m_Count = count;
  m_Chunks = 0;
  float gain = m_Gain;
  const bool measured = heard > 0.0f;
  const float heardDb = measured ? 10.0f * std::log10(heard) : 0.0f;
  const float heardTarget = measured ? Ramp(heardDb, HEARD_MUTE_DB, HEARD_OPEN_DB) : 1.0f;
  // (Without a measurement the envelope alone decides, as on a rate too low for the band.)
  const bool askEnvelope = !measured || heardDb < HEARD_TRUST_DB;
  for (unsigned int start = 0; start < count && m_Chunks < m_ChunkGain.size();)
  {
    unsigned int end = std::min(start + CHUNK, count);
    // A count of 2100 gives chunks ending at 1024 and 2100, since the last 52 samples are too few
    // alone.
    if (count - end < MIN_CHUNK)
      end = count;
    if (end - start >= MIN_CHUNK)
    {
      // The envelope is asked only where the heard noise is loud; no signal at all counts as
      // no carrier.
      float target = 1.0f;
      if (askEnvelope)
      {
        const float noise = NoiseToCarrier(iq + start, end - start);
        const float db = noise < 0.0f ? 0.0f : -10.0f * std::log10(std::max(noise, 1.0e-6f));
        // Between OPEN_DB and CARRIER_DB the envelope ramp is already 1, so heardTarget alone sets
        // the gain; at 5.75 dB the ramp allows at most 0.5.
        if (db < CARRIER_DB)
          target = std::min(Ramp(db, MUTE_DB, OPEN_DB), heardTarget);
      }
      // A fall takes effect in full within the chunk, while a rise is limited to m_Release: about
      // 0.041 at 250 kS/s, so some 25 chunks from silence to full gain.
      gain = target < gain ? target : std::min(target, gain + m_Release);
    }
    m_ChunkGain[m_Chunks] = gain;
    m_ChunkEnd[m_Chunks] = end;
    ++m_Chunks;
    start = end;
  }
}

void cSoftMute::Apply(float* out, unsigned int frames)
{
  float gain = m_Gain;
  if (m_Chunks == 0 || m_Count == 0)
  {
    // Nothing measured: the gain holds.
    if (gain < 1.0f)
      for (unsigned int j = 0; j < 2 * frames; ++j)
        out[j] *= gain;
    return;
  }
  const double framesPerSample = static_cast<double>(frames) / m_Count;
  unsigned int from = 0;
  for (unsigned int c = 0; c < m_Chunks; ++c)
  {
    // The last chunk ends at frames exactly, so rounding in the scaling leaves no frame without
    // gain.
    const unsigned int to =
      c + 1 == m_Chunks
        ? frames
        : std::min(frames, static_cast<unsigned int>(m_ChunkEnd[c] * framesPerSample));
    const float target = m_ChunkGain[c];
    if (gain == 1.0f && target == 1.0f)
    {
      from = to;
      continue;
    }
    const float step = to > from ? (target - gain) / static_cast<float>(to - from) : 0.0f;
    for (unsigned int j = from; j < to; ++j)
    {
      gain += step;
      out[2 * j] *= gain;
      out[2 * j + 1] *= gain;
    }
    // Setting the exact target drops the rounding error of the summed steps, which lets the
    // comparison with 1.0 above succeed.
    gain = target;
    from = to;
  }
  m_Gain = gain;
}
