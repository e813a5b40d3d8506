/*
 * Supplies left and right audio one block at a time, either as sums of sines or from a sound file
 * held wholly in memory. Init picks the mode and, for a file, builds both filter kernels, so it
 * must succeed before Generate or History is called. In file mode Generate makes intermediate
 * samples on demand through ProduceIntermediate, which leaves them in a small ring that the second
 * filter reads. Positions follow from absolute sample counters, so the output does not depend on
 * how calls are split.
 */
#include "AudioSource.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "SineTable.h"

namespace fmgen
{
namespace
{

constexpr int kPhases = 512;  // stage-1 kernel phases per input sample
constexpr int kTaps2 = 32;    // stage-2 taps per phase
constexpr int kHalfTaps2 = kTaps2 / 2;
// Indices wrap with a bit mask, hence the power of two. Generate reads back 32 samples from the
// newest one it needs, so those are still present.
constexpr int kMidRing = 64;  // ring of intermediate samples (power of two, > kTaps2)
constexpr double kCutoffHz = 16500.0;
constexpr double kKaiserBeta = 8.0;

// Power series of the modified Bessel function I0: each term is the previous one times (x/2k)²,
// and the sum stops once a term no longer matters at double precision.
double BesselI0(double x)
{
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; k++)
  {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-12 * sum)
      break;
  }
  return sum;
}

// Kaiser window over t in [−1, 1].
double Kaiser(double t)
{
  if (t <= -1.0 || t >= 1.0)
    return 0.0;
  // Dividing by I0(beta) makes the window exactly 1 at its centre.
  return BesselI0(kKaiserBeta * std::sqrt(1.0 - t * t)) / BesselI0(kKaiserBeta);
}

double Sinc(double x)
{
  // The limit at zero is 1; the formula itself would divide 0 by 0.
  if (std::fabs(x) < 1e-12)
    return 1.0;
  return std::sin(M_PI * x) / (M_PI * x);
}

}  // namespace

bool cAudioSource::Init(const cStationConfig& config, std::string& error)
{
  m_SampleRate = config.m_SampleRate;
  m_Sample = 0;
  // Frequency and phase are kept in cycles, the unit the sine table is read in: 1000 Hz at 1 000
  // 000 samples/s becomes 0.001 cycles per sample.
  auto convert = [&](const std::vector<cTone>& in, std::vector<cToneState>& out) {
    out.clear();
    for (const cTone& t : in)
      out.push_back({t.m_FrequencyHz / m_SampleRate, t.m_Phase / (2.0 * M_PI), t.m_Amplitude});
  };
  convert(config.m_LeftTones, m_Left);
  convert(config.m_RightTones, m_Right);
  m_File = !config.m_AudioFile.empty();
  if (!m_File)
    return true;

  SF_INFO info{};
  SNDFILE* f = sf_open(config.m_AudioFile.c_str(), SFM_READ, &info);
  if (!f)
  {
    error = "cannot read audio file " + config.m_AudioFile + ": " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate <= 0 || info.frames <= 0)
  {
    sf_close(f);
    error = "audio file " + config.m_AudioFile + " holds no audio";
    return false;
  }
  std::vector<float> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  // The decoder may deliver fewer frames than the header promises, so the length comes from what
  // was really read.
  const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
  if (n == 0)
  {
    error = "audio file " + config.m_AudioFile + " holds no audio";
    return false;
  }
  const size_t ch = static_cast<size_t>(info.channels);
  const float gain = static_cast<float>(config.m_AudioFileGain);
  m_FileL.resize(n);
  m_FileR.resize(n);
  for (size_t i = 0; i < n; i++)
  {
    m_FileL[i] = gain * frames[i * ch];
    // A mono file feeds both sides from channel 0; channels after the second are ignored.
    m_FileR[i] = gain * frames[i * ch + (ch > 1 ? 1 : 0)];
  }
  m_FileRate = info.samplerate;
  m_Loop = config.m_LoopAudioFile;

  // Intermediate rate near 125 kHz, a whole fraction of the output rate.
  m_Factor = std::max(1, static_cast<int>(std::lround(m_SampleRate / 125000.0)));
  // At 1 000 000 Hz the factor is 8 and this is 125 000 Hz; at 200 000 Hz, 1.6 rounds to 2 and it
  // is 100 000 Hz.
  m_MidRate = m_SampleRate / m_Factor;
  // The cutoff stays below half of both rates: a 48 000 Hz file keeps 16 500 Hz, a 32 000 Hz file
  // gets 14 400 Hz.
  const double fc = std::min(kCutoffHz, 0.45 * std::min(m_FileRate, m_MidRate));

  // Stage 1: low-pass at fc, evaluated at any fractional input position. Half-width scaled
  // with the input rate so that the transition band stays about 3 kHz wide.
  m_HalfWidth = std::max(16, static_cast<int>(std::ceil(32.0 * m_FileRate / 48000.0)));
  const int taps1 = 2 * m_HalfWidth;
  // One row more than there are phases, because ProduceIntermediate blends row ph with row ph + 1
  // and the last phase needs a neighbour too.
  m_Kernel1.assign(static_cast<size_t>(kPhases + 1) * taps1, 0.0f);
  for (int ph = 0; ph <= kPhases; ph++)
  {
    const double frac = static_cast<double>(ph) / kPhases;
    for (int j = 0; j < taps1; j++)
    {
      // tap j multiplies input i0 + j − m_HalfWidth + 1, at distance t = frac − (j − hw + 1)
      const double t = frac - (j - m_HalfWidth + 1);
      m_Kernel1[static_cast<size_t>(ph) * taps1 + j] = static_cast<float>(
        2.0 * fc / m_FileRate * Sinc(2.0 * fc * t / m_FileRate) * Kaiser(t / m_HalfWidth));
    }
  }

  // Stage 2: interpolation by m_Factor, low-pass at a quarter of the intermediate rate.
  const int len2 = kTaps2 * m_Factor;
  m_Kernel2.assign(static_cast<size_t>(len2), 0.0f);
  // A quarter of the intermediate rate lies well above the audio left by stage 1 and well below
  // the first spectral image, so 32 taps are enough.
  const double fc2 = 0.25 * m_MidRate;
  for (int ph = 0; ph < m_Factor; ph++)
    for (int j = 0; j < kTaps2; j++)
    {
      // output at mid position q + ph/F uses mid samples q + kTaps2/2 − j
      const double t = static_cast<double>(ph) / m_Factor - (kHalfTaps2 - j);  // mid samples
      // The window is one sample wider than the taps reach, so the tap at distance −16 still has
      // some weight.
      m_Kernel2[static_cast<size_t>(ph) * kTaps2 + j] = static_cast<float>(
        2.0 * fc2 / m_MidRate * Sinc(2.0 * fc2 * t / m_MidRate) * Kaiser(t / (kHalfTaps2 + 1)));
    }
  // Unit gain at 0 Hz for every phase.
  for (int ph = 0; ph < m_Factor; ph++)
  {
    double sum = 0.0;
    for (int j = 0; j < kTaps2; j++)
      sum += m_Kernel2[static_cast<size_t>(ph) * kTaps2 + j];
    // Without this each phase would have a slightly different gain, which would modulate the audio
    // at the intermediate rate.
    for (int j = 0; j < kTaps2; j++)
      m_Kernel2[static_cast<size_t>(ph) * kTaps2 + j] /= static_cast<float>(sum);
  }
  m_MidL.assign(kMidRing, 0.0f);
  m_MidR.assign(kMidRing, 0.0f);
  m_MidProduced = 0;
  return true;
}

// The phase is computed from the absolute index instead of being accumulated, so rounding errors
// do not build up. A negative first is valid; History relies on it.
void cAudioSource::ToneSum(const std::vector<cToneState>& tones, int64_t first, float* out,
                           size_t n) const
{
  const cSineTable& sine = cSineTable::Instance();
  for (size_t i = 0; i < n; i++)
  {
    const double s = static_cast<double>(first + static_cast<int64_t>(i));
    double v = 0.0;
    for (const cToneState& t : tones)
      v += t.m_Amplitude * sine.Sin(t.m_Base + s * t.m_CyclesPerSample);
    out[i] = static_cast<float>(v);
  }
}

// Reads before the start give silence even when looping; reads past the end wrap around or give
// silence, depending on m_Loop.
float cAudioSource::FileSample(const std::vector<float>& ch, int64_t i) const
{
  const int64_t len = static_cast<int64_t>(ch.size());
  if (i < 0)
    return 0.0f;
  if (i >= len)
  {
    if (!m_Loop)
      return 0.0f;
    i %= len;
  }
  return ch[static_cast<size_t>(i)];
}

// Computes intermediate sample q at file position q · m_FileRate / m_MidRate. With 48 000 and 125
// 000 Hz, q = 1 lies at 0.384: i0 is 0, x is 196.608, so rows 196 and 197 are blended with w =
// 0.608.
void cAudioSource::ProduceIntermediate()
{
  const int64_t q = m_MidProduced;
  const double p = static_cast<double>(q) * m_FileRate / m_MidRate;
  const double fl = std::floor(p);
  const int64_t i0 = static_cast<int64_t>(fl);
  const double x = (p - fl) * kPhases;
  int ph = static_cast<int>(x);
  if (ph >= kPhases)
    ph = kPhases - 1;
  const float w = static_cast<float>(x - ph);
  const int taps1 = 2 * m_HalfWidth;
  const float* k0 = &m_Kernel1[static_cast<size_t>(ph) * taps1];
  const float* k1 = k0 + taps1;
  float l = 0.0f, r = 0.0f;
  const int64_t first = i0 - m_HalfWidth + 1;
  const int64_t len = static_cast<int64_t>(m_FileL.size());
  // When the whole kernel lies within the file, the samples are read directly, without the range
  // and loop handling of FileSample.
  const bool inside = first >= 0 && first + taps1 <= len;
  for (int j = 0; j < taps1; j++)
  {
    const float k = k0[j] + w * (k1[j] - k0[j]);
    if (inside)
    {
      l += k * m_FileL[static_cast<size_t>(first + j)];
      r += k * m_FileR[static_cast<size_t>(first + j)];
    }
    else
    {
      l += k * FileSample(m_FileL, first + j);
      r += k * FileSample(m_FileR, first + j);
    }
  }
  m_MidL[q & (kMidRing - 1)] = l;
  m_MidR[q & (kMidRing - 1)] = r;
  m_MidProduced++;
}

// Does not move m_Sample, so Generate still starts at sample 0 afterwards.
void cAudioSource::History(float* left, float* right, size_t n) const
{
  if (m_File)
  {
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    return;
  }
  ToneSum(m_Left, -static_cast<int64_t>(n), left, n);
  ToneSum(m_Right, -static_cast<int64_t>(n), right, n);
}

void cAudioSource::Generate(float* left, float* right, size_t n)
{
  if (!m_File)
  {
    ToneSum(m_Left, static_cast<int64_t>(m_Sample), left, n);
    ToneSum(m_Right, static_cast<int64_t>(m_Sample), right, n);
    m_Sample += n;
    return;
  }
  for (size_t i = 0; i < n; i++)
  {
    // Output sample 1 000 003 with factor 8 gives q = 125 000 and ph = 3, that is 3/8 of the way
    // to the next intermediate sample.
    const uint64_t m = m_Sample + i;
    const int64_t q = static_cast<int64_t>(m / static_cast<uint64_t>(m_Factor));
    const int ph = static_cast<int>(m % static_cast<uint64_t>(m_Factor));
    // needs mid samples up to q + kTaps2/2
    while (m_MidProduced <= q + kTaps2 / 2)
      ProduceIntermediate();
    const float* k = &m_Kernel2[static_cast<size_t>(ph) * kTaps2];
    float l = 0.0f, r = 0.0f;
    for (int j = 0; j < kTaps2; j++)
    {
      const int64_t idx = q + kTaps2 / 2 - j;
      // Nothing exists before intermediate sample 0; the tap counts as silence, and the mask must
      // not map it onto a later sample.
      if (idx < 0)
        continue;
      l += k[j] * m_MidL[idx & (kMidRing - 1)];
      r += k[j] * m_MidR[idx & (kMidRing - 1)];
    }
    left[i] = l;
    right[i] = r;
  }
  m_Sample += n;
}

}  // namespace fmgen
