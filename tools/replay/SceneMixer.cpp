#include "SceneMixer.h"

#include <algorithm>
#include <cmath>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr double kTwoPi = 6.283185307179586;
// Samples between exact recomputations of a station's oscillator from its phase; in between it
// advances by complex rotation, whose rounding drift stays far below the 8-bit output step.
constexpr size_t kOscillatorChunk = 1024;

uint64_t SplitMix(uint64_t& x)
{
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A complex factor in double precision, multiplied out by hand: the library's complex product
// also checks each result for NaN and calls out to recover infinities, which costs more than
// the product itself in these loops (the values here are always finite).
struct sRotation
{
  double re;
  double im;
  sRotation Times(const sRotation& o) const
  {
    return {re * o.re - im * o.im, re * o.im + im * o.re};
  }
  std::complex<float> Apply(std::complex<float> s) const
  {
    const double a = s.real();
    const double b = s.imag();
    return {static_cast<float>(a * re - b * im), static_cast<float>(a * im + b * re)};
  }
};

// Calls apply(i, osc) for every i below `count` with osc = level·e^(j·(phase + w·i)): the
// oscillator starts again from the exact phase every kOscillatorChunk samples and in between
// advances by one rotation per sample. Four chunks run side by side, so that their chains of
// dependent products overlap; each value is the one a chunk-by-chunk loop would give. Returns
// the phase after `count` samples, within [-pi, pi].
template <typename tApply>
double RunOscillator(size_t count, double phase, double w, double level, tApply apply)
{
  constexpr size_t kLanes = 4;
  const sRotation rotation{std::cos(w), std::sin(w)};
  size_t start = 0;
  for (; start + kLanes * kOscillatorChunk <= count; start += kLanes * kOscillatorChunk)
  {
    sRotation osc[kLanes];
    for (size_t lane = 0; lane < kLanes; ++lane)
    {
      osc[lane] = {level * std::cos(phase), level * std::sin(phase)};
      phase = std::remainder(phase + w * static_cast<double>(kOscillatorChunk), kTwoPi);
    }
    for (size_t i = 0; i < kOscillatorChunk; ++i)
      for (size_t lane = 0; lane < kLanes; ++lane)
      {
        apply(start + lane * kOscillatorChunk + i, osc[lane]);
        osc[lane] = osc[lane].Times(rotation);
      }
  }
  for (; start < count; start += kOscillatorChunk)
  {
    const size_t end = std::min(count, start + kOscillatorChunk);
    sRotation osc{level * std::cos(phase), level * std::sin(phase)};
    for (size_t i = start; i < end; ++i)
    {
      apply(i, osc);
      osc = osc.Times(rotation);
    }
    phase = std::remainder(phase + w * static_cast<double>(end - start), kTwoPi);
  }
  return phase;
}

// Quantises `count` values into bytes as cSceneMixer::Quantise does, sixteen at a time where
// SSE2 is there: the same operations in the same order (maxps and minps choose exactly as the
// comparisons there, NaN included), truncated and narrowed with saturation that never acts,
// since the values are already within 0..255.
void QuantiseAll(const float* mix, uint8_t* out, size_t count)
{
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(127.5f);
  const __m128 round = _mm_set1_ps(0.5f);
  const __m128 low = _mm_setzero_ps();
  const __m128 high = _mm_set1_ps(255.0f);
  for (; i + 16 <= count; i += 16)
  {
    __m128i whole[4];
    for (size_t k = 0; k < 4; ++k)
    {
      __m128 v = _mm_loadu_ps(mix + i + 4 * k);
      v = _mm_add_ps(_mm_add_ps(scale, _mm_mul_ps(scale, v)), round);
      v = _mm_min_ps(_mm_max_ps(v, low), high);
      whole[k] = _mm_cvttps_epi32(v);
    }
    const __m128i first = _mm_packs_epi32(whole[0], whole[1]);
    const __m128i second = _mm_packs_epi32(whole[2], whole[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(first, second));
  }
#endif
  for (; i < count; ++i)
    out[i] = cSceneMixer::Quantise(mix[i]);
}

inline uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Advance through the recording per output sample, 32.32 fixed point.
uint64_t Step(double sampleRate)
{
  return static_cast<uint64_t>(
    std::llround(cReplayScene::RECORDING_RATE / sampleRate * 4294967296.0));
}

}  // namespace

cSceneMixer::cSceneMixer(std::shared_ptr<const cReplayScene> scene)
  : m_Scene(std::move(scene)),
    m_Playback(m_Scene->m_Stations.size())
{
  uint64_t seed = m_Scene->m_Seed;
  for (auto& word : m_NoiseState)
    word = SplitMix(seed);
  if (m_Scene->m_NoiseRms > 0.0f)
  {
    // Noise values are drawn by 16-bit index from a table of Gaussian values, made exactly zero
    // mean and of the wanted RMS; I and Q each carry half the noise power.
    std::mt19937_64 generator(m_Scene->m_Seed);
    std::normal_distribution<double> normal;
    std::vector<double> values(65536);
    double mean = 0.0;
    for (double& v : values)
      mean += (v = normal(generator));
    mean /= static_cast<double>(values.size());
    double power = 0.0;
    for (double& v : values)
    {
      v -= mean;
      power += v * v;
    }
    const double scale =
      m_Scene->m_NoiseRms * std::sqrt(0.5) / std::sqrt(power / static_cast<double>(values.size()));
    m_NoiseTable.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i)
      m_NoiseTable[i] = static_cast<float>(values[i] * scale);
  }
}

void cSceneMixer::AddNoise(size_t samples)
{
  float* mix = reinterpret_cast<float*>(m_Mix.data());
  const float* table = m_NoiseTable.data();
  uint64_t* s = m_NoiseState;
  for (size_t i = 0; i < 2 * samples; i += 4)
  {
    // xoshiro256**: one 64-bit draw gives four table indices.
    uint64_t r = Rotl(s[1] * 5, 7) * 9;
    uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    for (size_t k = 0; k < 4 && i + k < 2 * samples; ++k)
      mix[i + k] += table[(r >> (16 * k)) & 0xFFFF];
  }
}

void cSceneMixer::AdvanceStation(const sReplayStation& station, sPlayback& playback, size_t samples,
                                 double sampleRate)
{
  // Adds step * samples in 32.32 fixed point without a 128-bit integer (32-bit targets have
  // none): the fraction of the step times the count fits 64 bits, since a device buffer holds
  // fewer than 2^32 samples (librtlsdr's lengths are 32-bit).
  const uint64_t length = station.samples.size();
  const uint64_t count = samples;
  const uint64_t step = Step(sampleRate);
  const uint64_t frac = (playback.position & 0xFFFFFFFFu) + (step & 0xFFFFFFFFu) * count;
  const uint64_t advance = (step >> 32) * count + (frac >> 32);
  const uint64_t whole = ((playback.position >> 32) % length + advance % length) % length;
  playback.position = (whole << 32) | (frac & 0xFFFFFFFFu);
}

void cSceneMixer::AddStation(const sReplayStation& station, sPlayback& playback, size_t samples,
                             double offset, double sampleRate)
{
  const std::complex<float>* rec = station.samples.data();
  const uint64_t length = station.samples.size();
  const double w = kTwoPi * offset / sampleRate;
  const sRotation rotation{std::cos(w), std::sin(w)};
  const uint64_t step = Step(sampleRate);
  const bool unitStep = step == (1ull << 32);
  uint64_t index = playback.position >> 32;
  uint32_t frac = static_cast<uint32_t>(playback.position);
  // The station's phase against the dongle's oscillator is a function of the time alone, not of
  // what was tuned before: the same station reads the same whichever way the dongle got there
  // (at a quarter of the rate, say, its samples keep their 8-bit grid both after a retune and
  // from the start).
  const double cycles = offset / sampleRate * static_cast<double>(m_SamplesMixed);
  double phase = kTwoPi * (cycles - std::floor(cycles));

  if (unitStep && samples <= length)
  {
    // The whole buffer wraps round the recording at most once.
    std::complex<float>* mix = m_Mix.data();
    const uint64_t first = index;
    RunOscillator(samples, phase, w, station.level,
                  [mix, rec, first, length](size_t i, const sRotation& osc) {
                    uint64_t at = first + i;
                    at = at >= length ? at - length : at;
                    mix[i] += osc.Apply(rec[at]);
                  });
    index = (first + samples) % length;
    playback.position = (index << 32) | frac;
    return;
  }
  for (size_t start = 0; start < samples; start += kOscillatorChunk)
  {
    size_t end = std::min(samples, start + kOscillatorChunk);
    const double level = station.level;
    sRotation osc{level * std::cos(phase), level * std::sin(phase)};
    if (unitStep)
    {
      for (size_t i = start; i < end; ++i)
      {
        m_Mix[i] += osc.Apply(rec[index]);
        osc = osc.Times(rotation);
        if (++index == length)
          index = 0;
      }
    }
    else
    {
      // Another device rate: step through the recording with linear interpolation.
      for (size_t i = start; i < end; ++i)
      {
        uint64_t next = index + 1 == length ? 0 : index + 1;
        float f = static_cast<float>(frac) * (1.0f / 4294967296.0f);
        std::complex<float> sf = rec[index] + (rec[next] - rec[index]) * f;
        m_Mix[i] += osc.Apply(sf);
        osc = osc.Times(rotation);
        uint64_t pos = static_cast<uint64_t>(frac) + (step & 0xFFFFFFFFull);
        frac = static_cast<uint32_t>(pos);
        index += (step >> 32) + (pos >> 32);
        index %= length;
      }
    }
    phase = std::remainder(phase + w * static_cast<double>(end - start), kTwoPi);
  }
  playback.position = (index << 32) | frac;
}

void cSceneMixer::AddFeed(const sReplayFeed& feed, size_t samples, double offset, double sampleRate,
                          bool mixEmpty)
{
  const bool inBand = std::fabs(offset) < sampleRate / 2.0;
  if (inBand && mixEmpty && offset == 0.0)
  {
    // The feed alone, unshifted: its samples are the mix as they are (the oscillator would
    // multiply them by exactly 1), so they are written there directly.
    size_t got = feed.fill(reinterpret_cast<float*>(m_Mix.data()), samples, feed.context);
    got = std::min(got, samples);
    std::fill(m_Mix.begin() + static_cast<std::ptrdiff_t>(got),
              m_Mix.begin() + static_cast<std::ptrdiff_t>(samples),
              std::complex<float>(0.0f, 0.0f));
    return;
  }
  if (m_Feed.size() < samples)
    m_Feed.resize(samples);
  size_t got = feed.fill(reinterpret_cast<float*>(m_Feed.data()), samples, feed.context);
  got = std::min(got, samples);
  if (mixEmpty)
    std::fill(m_Mix.begin(), m_Mix.begin() + static_cast<std::ptrdiff_t>(samples),
              std::complex<float>(0.0f, 0.0f));
  if (!inBand)
    return;
  std::complex<float>* mix = m_Mix.data();
  const std::complex<float>* samplesIn = m_Feed.data();
  m_FeedPhase = RunOscillator(
    got, m_FeedPhase, kTwoPi * offset / sampleRate, 1.0,
    [mix, samplesIn](size_t i, const sRotation& osc) { mix[i] += osc.Apply(samplesIn[i]); });
}

void cSceneMixer::Generate(uint8_t* out, size_t samples, double centreFrequency, double sampleRate,
                           const sReplayFeed* feed)
{
  if (m_Mix.size() < samples)
    m_Mix.resize(samples);
  // The mix is cleared only once something is to be added to it (or nothing will be).
  bool mixEmpty = true;
  const auto& stations = m_Scene->m_Stations;
  for (size_t s = 0; s < stations.size(); ++s)
  {
    double offset = stations[s].frequency - centreFrequency;
    if (std::fabs(offset) < sampleRate / 2.0)
    {
      if (mixEmpty)
        std::fill(m_Mix.begin(), m_Mix.begin() + static_cast<std::ptrdiff_t>(samples),
                  std::complex<float>(0.0f, 0.0f));
      mixEmpty = false;
      AddStation(stations[s], m_Playback[s], samples, offset, sampleRate);
    }
    else
      AdvanceStation(stations[s], m_Playback[s], samples, sampleRate);
  }

  if (feed != nullptr && feed->fill != nullptr)
  {
    AddFeed(*feed, samples, feed->frequency - centreFrequency, sampleRate, mixEmpty);
    mixEmpty = false;
  }
  if (mixEmpty)
    std::fill(m_Mix.begin(), m_Mix.begin() + static_cast<std::ptrdiff_t>(samples),
              std::complex<float>(0.0f, 0.0f));
  if (!m_NoiseTable.empty())
    AddNoise(samples);
  m_SamplesMixed += samples;
  if (m_Scene->m_HasFrontEnd)
  {
    if (!m_FrontEnd)
    {
      fmgen::cFrontEndConfig config = m_Scene->m_FrontEnd;
      config.m_SampleRate = sampleRate;
      m_FrontEnd = std::make_unique<fmgen::cFrontEnd>(config);
    }
    m_FrontEnd->Apply(m_Mix.data(), samples);
  }
  QuantiseAll(reinterpret_cast<const float*>(m_Mix.data()), out, 2 * samples);
}
