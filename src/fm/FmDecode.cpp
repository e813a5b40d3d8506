#include "FmDecode.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

#include "DspVector.h"
#include "FastAtan2.h"
#include "ParabolicSine.h"

namespace
{
using ParabolicSine::TWO_PI_F;
// The frequency deviation that reaches full scale (1.0) at the output: the largest a station may
// use, the pilot and the RDS included.
constexpr float FULL_SCALE_DEVIATION = 75000.0f;
// The carrier-to-noise ratio is taken from the first samples of each decimated block: the
// envelope of a lone FM carrier is constant, and noise makes it fluctuate.
constexpr unsigned int CNR_SAMPLES = 4096;
// After a reset (a retune) the IF filters still hold the frequency before for their length: the
// first block's estimate starts this many samples later, past that transient (which would read
// as noise, 15 dB of it on a strong station).
constexpr unsigned int CNR_SETTLE_SAMPLES = 256;
// The estimate is smoothed over blocks: a worse one is followed within about 0.3 s (with the
// receiver's blocks), a better one (after a drop-out, say) halfway in dB each block.
constexpr float CNR_SMOOTHING = 0.2f;
// The blend of the difference channel against the heard noise (as the carrier-to-noise ratio
// that white noise would need to make it, see cHeardNoise). Above the threshold the noise of
// either channel falls in proportion to the ratio; the difference channel (at 38 kHz, where
// the discriminator's noise is strongest) brings STEREO_NOISE times the noise of the sum
// channel into the output. The share b of the difference channel adds b²·STEREO_NOISE to the
// sum channel's noise: it is chosen so that the output's noise stays at most BLEND_NOISE_RISE
// above that of mono, or at the floor that a 1 kHz tone at 11.7 kHz of deviation (about a
// sixth of full deviation) keeps 40.6 dB above, whichever is higher. The sum channel's noise
// lies 20.7 dB below that tone at a ratio of 0 dB, so the floor is met at BLEND_FLOOR_CNR_DB:
// a weak station plays nearly mono, a stronger one gains separation as its noise falls without
// the noise ever rising, and full stereo comes where it keeps that tone 40 dB clear of the
// noise (a ratio of about 40 dB).
constexpr float STEREO_NOISE = 115.0f;
constexpr float BLEND_NOISE_RISE = 1.66f;  // 2.2 dB
constexpr float BLEND_FLOOR_CNR_DB = 40.6f - 20.7f;
// Below this carrier-to-noise ratio (dB) no station is received, whatever the pilot loop finds:
// tuned halfway between two stations 200 kHz apart, or 100 kHz beside one, the discriminator
// turns the mixture into a multiplex that may still carry a pilot. Weak stations below it are
// far below the discriminator's threshold and are played as mono by the blend anyway.
constexpr float MIN_STEREO_CNR_DB = 7.0f;
// Weight of the second difference that flattens the discriminator's response (see there).
constexpr float EQUALISER = 1.0f / 24.0f;
constexpr uint32_t DC_SETTLE_SAMPLES = 100000;
// Discriminator steps at the start of the first block after a reset that are not trusted: the
// IF chain's filters start from empty histories (the half-band stages and the channel filter
// span about 50 samples at the baseband rate).
constexpr unsigned int RESET_STEPS = 48;
// Weight of a block in the IF and multiplex level averages (about 0.25 s with the receiver's
// blocks); the first block after a reset is taken whole, so that a meter does not climb.
constexpr float LEVEL_WEIGHT = 0.25f;

float Smoothed(float previous, float value)
{
  return previous > 0.0f ? previous + LEVEL_WEIGHT * (value - previous) : value;
}

// The neighbour measurement (see DecimateIf): its span, its smoothing over blocks, and the
// ratios (power beside the channel over the power in it) above which the channel narrows and
// below which it widens again. A weak station narrows too (below NARROW_CNR_DB of heard
// carrier-to-noise ratio, back above WIDEN_CNR_DB): less noise reaches the discriminator, which
// then clicks less near its threshold, and the blend plays such a station as mono anyway. Only
// below the point where RDS is lost anyway: the narrow channel weakens the 57 kHz subcarrier
// (RDS at 12 dB kept 22 % of its groups instead of 38 % with the channel narrowed from 13 dB).
constexpr unsigned int NEIGHBOUR_SAMPLES = 4096;
constexpr float NEIGHBOUR_SMOOTHING = 0.5f;
constexpr float NARROW_ABOVE = 0.4f;
constexpr float WIDEN_BELOW = 0.2f;
constexpr float NARROW_CNR_DB = 10.0f;
// The blind equaliser (see Equalise): its step, when it engages and lets go.
constexpr float EQUALISER_STEP = 8.0e-3f;
constexpr float EQUALISE_BELOW_DB = 10.0f;
constexpr float RELEASE_WITHIN_DB = 6.0f;
constexpr float EQUALISE_MIN_HEARD_DB = 10.0f;
constexpr float EQUALISE_MAX_ENVELOPE_DB = 30.0f;
// What the engaged equaliser leaves, as the blend takes it (see FmDecode.h): 10 dB over its
// output's envelope figure.
constexpr float RESIDUAL_WEIGHT = 10.0f;
constexpr float WIDEN_CNR_DB = 12.0f;

// Mean power of the first n samples (0 for none), four at a time.
float Power(const ComplexType* x, unsigned int n)
{
  using namespace Lanes4;
  Vec sums = Splat(0.0f);
  unsigned int j = 0;
  for (; j + 4 <= n; j += 4)
  {
    Vec re, im;
    LoadComplex(&x[j].re, re, im);
    sums = MulAdd(MulAdd(sums, re, re), im, im);
  }
  float sum = SumLanes(sums);
  for (; j < n; ++j)
    sum += x[j].re * x[j].re + x[j].im * x[j].im;
  return n > 0 ? sum / static_cast<float>(n) : 0.0f;
}

// Step count of the fine tuner for a shift by -offset: the nearest whole number (ties to even)
// to -tableSize * offset / fsIf. The table repeats every tableSize steps, so an out-of-range
// value is reduced by whole turns first instead of overflowing the conversion.
int32_t TunerShift(int32_t tableSize, double offset, double fsIf)
{
  double steps = -tableSize * offset / fsIf;
  if (!std::isfinite(steps))
    return 0;
  if (std::fabs(steps) > 1.0e9)
    steps = std::fmod(steps, static_cast<double>(tableSize));
  return static_cast<int32_t>(std::lrint(steps));
}

// Share of the difference channel for a carrier-to-noise ratio (power ratio), 0 to 1.
float BlendFor(float carrierToNoise)
{
  const float c = carrierToNoise > 1.0e-9f ? carrierToNoise : 1.0e-9f;
  const float floor = c / std::pow(10.0f, 0.1f * BLEND_FLOOR_CNR_DB);
  const float allowed = floor > BLEND_NOISE_RISE ? floor : BLEND_NOISE_RISE;
  const float square = (allowed - 1.0f) / STEREO_NOISE;
  return square >= 1.0f ? 1.0f : std::sqrt(square);
}

// arg(z · conj before), the phase step from one sample to the next; 0 where it is not finite.
inline float PhaseStep(const ComplexType& z, const ComplexType& before)
{
  const float re = z.re * before.re + z.im * before.im;
  const float im = z.im * before.re - z.re * before.im;
  const float step = FastAtan2f(im, re);
  return step == step ? step : 0.0f;
}

// The step is the mean frequency over one sample, whose response sin(w/2)/(w/2) falls by 0.3 dB
// at 38 kHz and 0.7 dB at 57 kHz (at 250 kHz); 1 + (2 - 2 cos w)/24 undoes it to within 0.15 dB
// up to 60 kHz. For the four steps of steps, older holding the four before them: the flattened
// steps one sample earlier.
inline Lanes4::Vec Flatten(Lanes4::Vec older, Lanes4::Vec steps)
{
  using namespace Lanes4;
  const Vec last = Before1(older, steps), before = Before2(older, steps);
  return Add(last, Mul(Splat(EQUALISER), Add(Sub(last, before), Sub(last, steps))));
}

// raw[j] = the phase step from iq[j - 1] to iq[j] for 0 < j < count, four at a time.
VANTREL_SIMD_CLONES void PhaseSteps(const ComplexType* iq, float* raw, unsigned int count)
{
  using namespace Lanes4;
  unsigned int j = 1;
  for (; j + 4 <= count; j += 4)
  {
    Vec re, im, reBefore, imBefore;
    LoadComplex(&iq[j].re, re, im);
    LoadComplex(&iq[j - 1].re, reBefore, imBefore);
    const Vec x = MulAdd(Mul(re, reBefore), im, imBefore);
    const Vec y = MulSub(Mul(im, reBefore), re, imBefore);
    const Vec step = FastAtan2f4(y, x);
    Store(raw + j, Select(Equal(step, step), step, Splat(0.0f)));
  }
  for (; j < count; ++j)
    raw[j] = PhaseStep(iq[j], iq[j - 1]);
}

// The IF decimation factor; 0 would leave no baseband rate, so it counts as 1.
uint32_t AtLeastOne(uint32_t downsample) { return downsample > 0 ? downsample : 1; }
}  // namespace

cFmDecoder::cFmDecoder(cReceiverLink* receiver, double fsIf, double offset, double fsPcm,
                       double bandwidth, uint32_t downsample, bool deemphasis75)
  : m_SampleRateIf(static_cast<float>(fsIf)),
    m_SampleRateBaseband(static_cast<float>(fsIf / AtLeastOne(downsample))),
    m_TunerTableSize(64),
    m_TunerShift(TunerShift(m_TunerTableSize, offset, fsIf)),
    m_FreqDev(60000.0f),
    m_Downsample(AtLeastOne(downsample)),
    m_FreqScaleFactor(1.0f / (TWO_PI_F * m_FreqDev / m_SampleRateBaseband)),
    m_FineTuner(m_TunerTableSize, m_TunerShift),
    m_PilotPll(19000.0f / m_SampleRateBaseband, 50.0f / m_SampleRateBaseband, 0.04f),
    m_IfDownsampler(8 * m_Downsample, 0.48 / m_Downsample, m_Downsample, true),
    m_MonoDownsampler(static_cast<unsigned int>(m_SampleRateBaseband / 1000.0f),
                      bandwidth / m_SampleRateBaseband, m_SampleRateBaseband / fsPcm, false),
    m_StereoDownsampler(static_cast<unsigned int>(m_SampleRateBaseband / 1000.0f),
                        bandwidth / m_SampleRateBaseband, m_SampleRateBaseband / fsPcm, false),
    m_RdsProcessor(receiver, m_SampleRateBaseband),
    m_ChannelFilter(MAX_BLOCK / m_Downsample + 2),
    m_Equaliser(EQUALISER_STEP),
    m_SoftMute(m_SampleRateBaseband, MAX_BLOCK / m_Downsample + 2),
    m_HeardNoise(m_SampleRateBaseband, 0.5f * m_FreqDev, EQUALISER),
    // The sum and difference channels are in multiplex units (m_FreqDev gives 2.0); the
    // output puts FULL_SCALE_DEVIATION at 1.0.
    m_OutputScale(0.5f * m_FreqDev / FULL_SCALE_DEVIATION),
    m_MinStereoCarrierToNoise(std::pow(10.0f, 0.1f * MIN_STEREO_CNR_DB)),
    m_NarrowCarrierToNoise(std::pow(10.0f, 0.1f * NARROW_CNR_DB)),
    m_WidenCarrierToNoise(std::pow(10.0f, 0.1f * WIDEN_CNR_DB)),
    m_EqualiseMinCarrierToNoise(std::pow(10.0f, 0.1f * EQUALISE_MIN_HEARD_DB)),
    m_EqualiseMaxEnvelope(std::pow(10.0f, 0.1f * EQUALISE_MAX_ENVELOPE_DB))
{
  m_TunerRemainder =
    static_cast<float>(offset + m_TunerShift * fsIf / static_cast<double>(m_TunerTableSize));
  if (!std::isfinite(m_TunerRemainder))
    m_TunerRemainder = 0.0f;
  // The audio buffers hold one block's frames: count * fsPcm / fsIf + 2 at most.
  const double frames = MAX_BLOCK * (fsPcm / fsIf) + 2.0;
  const size_t audio = frames > MAX_BLOCK ? static_cast<size_t>(frames) : MAX_BLOCK;
  m_BufIq.assign(MAX_BLOCK, ComplexType{0.0f, 0.0f});
  m_BufIqDecimated.assign(MAX_BLOCK, ComplexType{0.0f, 0.0f});
  m_BufBaseband.assign(MAX_BLOCK, 0.0f);
  m_BufMono.assign(audio, 0.0f);
  m_BufStereo.assign(audio, 0.0f);
  m_BufStereoRaw.assign(MAX_BLOCK, 0.0f);

  // A power-of-two factor decimates by 2 per stage: each stage but the last needs only to keep
  // what would fold onto the following stages' pass band out; the last one's stop band folds
  // onto the channel itself.
  if ((m_Downsample & (m_Downsample - 1)) == 0)
    for (uint32_t d = m_Downsample, n = MAX_BLOCK; d > 1; d /= 2, n = n / 2 + 1)
      m_IfHalfBands.push_back(std::make_unique<cHalfBandDecimator>(
        d == 2 ? cHalfBandDecimator::HALFBAND_SHARP : cHalfBandDecimator::HALFBAND_WIDE, n));

  const float pcm = static_cast<float>(fsPcm);
  m_PilotNotch.Init(FILTER_NOTCH, 19000.0f, 5.0f, pcm);
  m_AudioFilter.InitLPFilter(0, 1.0f, 60.0f, 15000.0f, 21000.0f, pcm);
  InitDeemphasis(deemphasis75 ? 7.5e-5f : 5e-5f, pcm);

  Reset();
}

cFmDecoder::~cFmDecoder() = default;

void cFmDecoder::Reset()
{
  m_IfLevel.store(0.0f, std::memory_order_relaxed);
  m_BasebandMean.store(0.0f, std::memory_order_relaxed);
  m_BasebandLevel.store(0.0f, std::memory_order_relaxed);
  m_CarrierOffset.store(0.0f, std::memory_order_relaxed);
  m_SharedCarrierToNoise.store(0.0f, std::memory_order_relaxed);
  m_SharedCarrierFigure.store(0.0f, std::memory_order_relaxed);
  m_DcLevel = 0.0;
  m_LastIq = ComplexType{0.0f, 0.0f};
  m_StepBefore = m_StepLast = 0.0f;
  m_DcSettling = 0;
  m_CarrierToNoise = 0.0f;
  m_HeardCarrierToNoise = 0.0f;
  m_CnrSettle = CNR_SETTLE_SAMPLES;
  m_StereoBlend = 0.0f;
  // Another channel: its neighbours are measured afresh.
  m_NeighbourRatio = 0.0f;
  m_ChannelFilter.SetNarrow(false);
  m_Equaliser.Engage(false);
  m_StereoDetected.store(false, std::memory_order_relaxed);
  m_RdsProcessor.Reset();
}

// The de-emphasis is the pole of the analogue 1/(1 + s·tau) (impulse invariant, at
// 1 - alpha) with a zero: the pole alone lets the response rise toward the Nyquist frequency
// (+0.8 dB at 12 kHz at 48 kHz), which the zero at -m_DeemphZero takes back. The zero is
// chosen so that the response meets the analogue one at 0.3 of the rate; the two then agree
// within 0.1 dB up to 15 kHz. The gain is 1 at 0 Hz.
void cFmDecoder::InitDeemphasis(float tau, float sampleRate)
{
  const double pole = std::exp(-1.0 / (static_cast<double>(sampleRate) * tau));
  m_DeemphAlpha = static_cast<float>(1.0 - pole);
  const double w = ParabolicSine::TWO_PI * 0.3;
  const double wanted = 1.0 / std::sqrt(1.0 + std::pow(w * sampleRate * tau, 2.0));
  const std::complex<double> z = std::polar(1.0, -w);
  double low = -0.9, high = 0.9;
  for (int i = 0; i < 60; ++i)
  {
    const double zero = 0.5 * (low + high);
    const double gain = std::abs((1.0 - pole) / (1.0 + zero) * (1.0 + zero * z) / (1.0 - pole * z));
    (gain > wanted ? low : high) = zero;
  }
  const float zero = static_cast<float>(0.5 * (low + high));
  m_DeemphZero = std::isfinite(zero) ? zero : 0.0f;
  m_DeemphStereo = m_DeemphMono = 0.0f;
  m_DeemphInStereo = m_DeemphInMono = 0.0f;
}

unsigned int cFmDecoder::ProcessStream(const ComplexType* in, unsigned int count, float* out)
{
  // Blocks longer than the buffers are taken in pieces; every stage carries its state across.
  unsigned int written = 0;
  do
  {
    const unsigned int piece = count < MAX_BLOCK ? count : MAX_BLOCK;
    written += ProcessBlock(in, piece, out + written);
    in += piece;
    count -= piece;
  } while (count > 0);
  return written;
}

unsigned int cFmDecoder::ProcessBlock(const ComplexType* in, unsigned int count, float* out)
{
  Stage(STAGE_TUNER);
  TuneAndMeasure(in, count);
  Stage(STAGE_IF_DECIMATOR);
  const unsigned int m = DecimateIf(count);
  Stage(STAGE_DEMODULATOR);
  MeasureCarrierToNoise(m);
  Equalise(m);
  // The demodulator also runs the pilot loop and forms the difference signal (see there).
  const bool locked = DemodulateAndPilot(m);
  const float heard = MeasureHeardNoise(m);
  m_SoftMute.Measure(m_BufIqDecimated.data(), m, heard);
  m_SharedCarrierToNoise.store(m_CarrierToNoise, std::memory_order_relaxed);
  m_SharedCarrierFigure.store(
    m_Equaliser.IsEngaged() ? std::max(m_CarrierToNoise, m_HeardCarrierToNoise) : m_CarrierToNoise,
    std::memory_order_relaxed);
  // Stereo is told only for a station received where it is tuned: 100 kHz beside a stereo
  // station its pilot still comes through.
  const bool stereo = locked && IsCarrierCentred();
  m_StereoDetected.store(stereo, std::memory_order_relaxed);
  Stage(STAGE_RDS);
  m_RdsProcessor.Process(m_BufBaseband.data(), m, locked);
  // Sum and difference channels at the same positions, in one pass.
  Stage(STAGE_RESAMPLERS);
  unsigned int dataSize = 0;
  const unsigned int monoSize =
    m_MonoDownsampler.ProcessPair(m_StereoDownsampler, m_BufBaseband.data(), m_BufMono.data(),
                                  m_BufStereoRaw.data(), m_BufStereo.data(), m, dataSize);
  Stage(STAGE_AUDIO_FINISH);
  const unsigned int written = FinishAudio(dataSize, monoSize, stereo, out);
  Stage(STAGE_END);
  return written;
}

// Fine tuning into the IQ buffer, and the IF level over the first sixty-fourth of the block.
// An empty block, or one whose samples are not finite, leaves the level as it was.
void cFmDecoder::TuneAndMeasure(const ComplexType* in, unsigned int count)
{
  ComplexType* iq = m_BufIq.data();
  m_FineTuner.Process(in, iq, count);
  const unsigned int head = (count + 63) / 64;
  if (head == 0)
    return;
  const float power = Power(iq, head);
  if (std::isfinite(power))
    m_IfLevel.store(Smoothed(m_IfLevel.load(std::memory_order_relaxed), std::sqrt(power)),
                    std::memory_order_relaxed);
}

// IF decimation of the tuned block into m_BufIqDecimated; returns the number of samples there.
// The half-band stages run in place in the tuned block, the last one into the decimated buffer.
//
// The last stage halves the rate: what it removes lies beyond the channel, from ±1/4 of its
// input rate on, where nothing of the wanted station is but its faint outer sidebands. The
// power it removes over the power it keeps (over the first NEIGHBOUR_SAMPLES of its input)
// measures a neighbour: a station 200 kHz away lies there whole. The channel filter narrows
// while that ratio is high; noise alone (half of it lies there) brings it to 0 dB only on a
// carrier-to-noise ratio far below where anything is received.
unsigned int cFmDecoder::DecimateIf(unsigned int count)
{
  if (m_IfHalfBands.empty())
    return m_IfDownsampler.Process(m_BufIq.data(), m_BufIqDecimated.data(), count);
  unsigned int n = count;
  const size_t last = m_IfHalfBands.size() - 1;
  for (size_t s = 0; s < last; ++s)
    n = m_IfHalfBands[s]->Process(m_BufIq.data(), m_BufIq.data(), n);
  const unsigned int head = n < NEIGHBOUR_SAMPLES ? n : NEIGHBOUR_SAMPLES;
  const float before = Power(m_BufIq.data(), head);
  n = m_IfHalfBands[last]->Process(m_BufIq.data(), m_BufIqDecimated.data(), n);
  const float after = Power(m_BufIqDecimated.data(), head / 2);
  if (head >= 64 && after > 0.0f && std::isfinite(before))
  {
    const float ratio = before / after - 1.0f;
    m_NeighbourRatio += NEIGHBOUR_SMOOTHING * ((ratio > 0.0f ? ratio : 0.0f) - m_NeighbourRatio);
    const float heard = m_HeardCarrierToNoise;
    const bool weak = heard > 0.0f && heard < m_NarrowCarrierToNoise;
    const bool fair = heard <= 0.0f || heard > m_WidenCarrierToNoise;
    if (m_NeighbourRatio > NARROW_ABOVE || weak)
      m_ChannelFilter.SetNarrow(true);
    else if (m_NeighbourRatio < WIDEN_BELOW && fair)
      m_ChannelFilter.SetNarrow(false);
  }
  return m_ChannelFilter.Process(m_BufIqDecimated.data(), m_BufIqDecimated.data(), n);
}

bool cFmDecoder::IsCarrierCentred() const
{
  return HasCarrier() && std::fabs(GetCarrierOffset()) <= CENTRE_TOLERANCE;
}

// Audio low-pass, de-emphasis, pilot notch, then the stereo matrix (or mono) and the output
// scale into interleaved left/right pairs. Returns the number of floats written.
//
// On a stereo station the difference channel is weighted by the blend, which follows the
// carrier-to-noise estimate: it moves in a straight line across the block from the last
// block's value to this block's, so that it never steps audibly. Mono output sets it to 0, so
// stereo fades in when it comes on.
unsigned int cFmDecoder::FinishAudio(unsigned int dataSize, unsigned int monoSize, bool stereo,
                                     float* out)
{
  float* mono = m_BufMono.data();
  float* diff = m_BufStereo.data();
  m_AudioFilter.ProcessTwo(diff, mono, dataSize);

  const float zero = m_DeemphZero;
  const float gain = m_DeemphAlpha / (1.0f + zero), beta = 1.0f - m_DeemphAlpha;
  float deemphStereo = m_DeemphStereo, deemphMono = m_DeemphMono;
  float inStereo = m_DeemphInStereo, inMono = m_DeemphInMono;
  for (unsigned int j = 0; j < dataSize; ++j)
  {
    deemphStereo = gain * (diff[j] + zero * inStereo) + beta * deemphStereo;
    inStereo = diff[j];
    diff[j] = deemphStereo;
    deemphMono = gain * (mono[j] + zero * inMono) + beta * deemphMono;
    inMono = mono[j];
    mono[j] = deemphMono;
  }
  m_DeemphStereo = deemphStereo;
  m_DeemphMono = deemphMono;
  m_DeemphInStereo = inStereo;
  m_DeemphInMono = inMono;

  m_PilotNotch.ProcessTwo(diff, mono, dataSize);

  const float scale = m_OutputScale;
  if (!stereo)
  {
    m_StereoBlend = 0.0f;
    for (unsigned int j = 0; j < dataSize; ++j)
      out[2 * j] = out[2 * j + 1] = scale * mono[j];
    m_SoftMute.Apply(out, dataSize);
    return 2 * dataSize;
  }
  // Both resamplers are built alike and fed alike, so their counts always agree.
  if (dataSize != monoSize)
  {
    std::fprintf(stderr, "src/FmDecode.cpp: Assertion `dataSize == monoSize' failed.\n");
    std::abort();
  }
  const float residual =
    m_EqualisedResidual > 0.0f ? RESIDUAL_WEIGHT * m_EqualisedResidual : 1.0e9f;
  const float target = BlendFor(std::min(m_HeardCarrierToNoise, residual));
  const float step = dataSize > 0 ? (target - m_StereoBlend) / dataSize : 0.0f;
  float blend = m_StereoBlend;
  for (unsigned int j = 0; j < dataSize; ++j)
  {
    blend += step;
    const float d = blend * diff[j];
    out[2 * j] = scale * (mono[j] + d);
    out[2 * j + 1] = scale * (mono[j] - d);
  }
  m_StereoBlend = target;
  m_SoftMute.Apply(out, dataSize);
  return 2 * dataSize;
}

// Carrier-to-noise ratio from the envelope of the first decimated samples of the block: with
// power p = |z|^2 of a carrier with white noise, var(p) / mean(p)^2 is about twice the noise
// over the carrier. The ratio is smoothed over blocks; a block that gives no sound estimate
// (too short, no signal, not finite) leaves it.
void cFmDecoder::MeasureCarrierToNoise(unsigned int count)
{
  const unsigned int skip = m_CnrSettle < count ? m_CnrSettle : count;
  m_CnrSettle = 0;
  count -= skip;
  const unsigned int n = count < CNR_SAMPLES ? count : CNR_SAMPLES;
  if (n < 64)
    return;
  const float ratio = cSoftMute::NoiseToCarrier(m_BufIqDecimated.data() + skip, n);
  if (ratio < 0.0f)
    return;
  // (Held above 10^-6, 60 dB, as a geometric mean needs and no receiver gets beyond.) The
  // narrowed channel filter leaves less of the noise than the full bandwidth that the blend's
  // figures are for, though no less of it reaches the audio: the estimate is taken back to the
  // full bandwidth.
  const float measured = ratio / m_ChannelFilter.GetNoiseShare();
  const float noise = std::max(measured, 1.0e-6f);
  const float previous = m_CarrierToNoise > 0.0f ? 1.0f / m_CarrierToNoise : noise;
  const float smoothed =
    noise >= previous ? previous + CNR_SMOOTHING * (noise - previous) : std::sqrt(previous * noise);
  m_CarrierToNoise = smoothed > 1.0e-9f ? 1.0f / smoothed : 1.0e9f;
}

// The equaliser engages where the envelope's fluctuation (its carrier-to-noise figure) lies
// EQUALISE_BELOW_DB or more under what the heard noise explains, on a carrier that is heard
// clearly and no neighbour is measured; it lets go once the two come within RELEASE_WITHIN_DB. Both
// measures are of the equaliser's input, so an echo keeps it engaged while it lasts.
void cFmDecoder::Equalise(unsigned int count)
{
  const float heard = m_HeardCarrierToNoise, envelope = m_CarrierToNoise;
  if (heard > 0.0f && envelope > 0.0f)
  {
    const float gapDb = 10.0f * std::log10(heard / envelope);
    // Not beside a strong neighbour, nor 100 kHz beside a station (whose band lies half
    // outside the channel): the envelope fluctuates there for another reason.
    const bool clear = heard > m_EqualiseMinCarrierToNoise && m_NeighbourRatio < WIDEN_BELOW;
    if (clear && gapDb > EQUALISE_BELOW_DB && envelope < m_EqualiseMaxEnvelope)
      m_Equaliser.Engage(true);
    else if (!clear || gapDb < RELEASE_WITHIN_DB)
      m_Equaliser.Engage(false);
  }
  m_Equaliser.Process(m_BufIqDecimated.data(), count);
  // What the equaliser leaves of the echo: its output's envelope fluctuation.
  m_EqualisedResidual = 0.0f;
  if (m_Equaliser.IsEngaged())
  {
    const unsigned int n = count < CNR_SAMPLES ? count : CNR_SAMPLES;
    const float ratio = n >= 64 ? cSoftMute::NoiseToCarrier(m_BufIqDecimated.data(), n) : -1.0f;
    if (ratio >= 0.0f)
      m_EqualisedResidual = 1.0f / std::max(ratio, 1.0e-6f);
  }
}

float cFmDecoder::MeasureHeardNoise(unsigned int count)
{
  const cHeardNoise::sBandPower power = m_HeardNoise.BandPower(m_BufBaseband.data(), count);
  if (power.mean < 0.0f)
    return 0.0f;
  const float noise = std::max(1.0f / m_HeardNoise.CarrierToNoise(power.steady), 1.0e-6f);
  const float previous = m_HeardCarrierToNoise > 0.0f ? 1.0f / m_HeardCarrierToNoise : noise;
  const float smoothed = noise >= previous ? noise : std::sqrt(previous * noise);
  m_HeardCarrierToNoise = smoothed > 1.0e-9f ? 1.0f / smoothed : 1.0e9f;
  return m_HeardNoise.CarrierToNoise(power.mean);
}

// The FM discriminator: the phase step from each decimated sample to the next, arg(z[n] ·
// conj z[n - 1]), is the instantaneous frequency in radians per sample, flat and with a linear
// phase (half a sample of delay) over the whole band. Each step depends only on two input
// samples: no serial dependency from one step to the next, so four are taken at a time. The
// raw steps go to the multiplex buffer; a step that is not finite counts as 0.
void cFmDecoder::Discriminate(unsigned int count)
{
  const ComplexType* iq = m_BufIqDecimated.data();
  float* raw = m_BufBaseband.data();
  if (count == 0)
    return;
  raw[0] = PhaseStep(iq[0], m_LastIq);
  PhaseSteps(iq, raw, count);
  m_LastIq = iq[count - 1];
}

// The discriminator, then, in a second pass over its steps, the flattening of its response,
// the DC removal and the multiplex scale (m_FreqDev of deviation gives 2.0), and the multiplex
// levels.
//
// Then the pilot loop, which writes its reference times twice the multiplex: the difference
// signal at the baseband rate. Returns the pilot loop's lock decision.
bool cFmDecoder::DemodulateAndPilot(unsigned int count)
{
  Discriminate(count);
  float* baseband = m_BufBaseband.data();
  const float scale = 2.0f * m_FreqScaleFactor;
  double dc = m_DcLevel;
  float before = m_StepBefore, last = m_StepLast;
  // The DC estimate follows slowly (0.4 Hz at 250 kHz), so that it shifts the phase of the sum
  // channel against the difference channel by no more than 0.25 degrees at 100 Hz; after a
  // reset it first settles ten times faster, for 100 000 samples.
  const bool settling = m_DcSettling < DC_SETTLE_SAMPLES;
  // (In double precision: in floats the estimate would stop short of the DC by up to ulp/gain.)
  const double dcGain = settling ? 1.0e-4 : 1.0e-5;
  if (m_DcSettling == 0 && count > 0)
  {
    // The first block after a reset starts the estimate at its own mean: a station off the
    // tuned frequency does not thump while the estimate would climb to it.
    // The first steps come from the decimator's history (zeros, or the frequency tuned before)
    // and from no sample before the block: they count as the mean, not as an impulse, and do
    // not enter it.
    const unsigned int head = count > RESET_STEPS ? RESET_STEPS : 0;
    double first = 0.0;
    for (unsigned int k = head; k < count; ++k)
      first += baseband[k];
    dc = first / (count - head);
    for (unsigned int k = 0; k < head; ++k)
      baseband[k] = static_cast<float>(dc);
    before = last = static_cast<float>(dc);
  }
  if (settling)
    m_DcSettling += count;
  double stepSum = 0.0;
  // Groups of eight take the DC estimate as it stood before the group and then update it once
  // with the group's sum, as eight steps of the recursion would to within a few parts in 10^9.
  using namespace Lanes4;
  const float history[4] = {0.0f, 0.0f, before, last};
  Vec older = Load(history);
  Vec sums = Splat(0.0f), squares = Splat(0.0f);
  unsigned int j = 0;
  for (; j + 8 <= count; j += 8)
  {
    const Vec steps0 = Load(baseband + j), steps1 = Load(baseband + j + 4);
    const Vec flat0 = Flatten(older, steps0), flat1 = Flatten(steps0, steps1);
    older = steps1;
    const Vec level = Splat(static_cast<float>(dc));
    const Vec value0 = Mul(Sub(flat0, level), Splat(scale));
    const Vec value1 = Mul(Sub(flat1, level), Splat(scale));
    Store(baseband + j, value0);
    Store(baseband + j + 4, value1);
    sums = Add(sums, Add(value0, value1));
    squares = MulAdd(MulAdd(squares, value0, value0), value1, value1);
    const double groupSum = SumLanes(Add(flat0, flat1));
    stepSum += groupSum;
    dc += dcGain * (groupSum - 8.0 * dc);
  }
  if (j > 0)
  {
    float lanes[4];
    Store(lanes, older);
    before = lanes[2];
    last = lanes[3];
  }
  float sum = SumLanes(sums), sumSquares = SumLanes(squares);
  for (; j < count; ++j)
  {
    const float step = baseband[j];
    const float flat = last + EQUALISER * ((last - before) + (last - step));
    before = last;
    last = step;
    stepSum += flat;
    dc += dcGain * (flat - dc);
    const float value = (flat - static_cast<float>(dc)) * scale;
    baseband[j] = value;
    sum += value;
    sumSquares += value * value;
  }
  m_StepBefore = before;
  m_StepLast = last;
  m_DcLevel = dc;

  // Multiplex levels; a block too short to yield a sample leaves them as they were.
  if (count > 0)
  {
    const float mean = sum / count;
    const float rms = std::sqrt(sumSquares / count);
    m_BasebandMean.store(0.95f * m_BasebandMean.load(std::memory_order_relaxed) + 0.05f * mean,
                         std::memory_order_relaxed);
    m_BasebandLevel.store(Smoothed(m_BasebandLevel.load(std::memory_order_relaxed), rms),
                          std::memory_order_relaxed);
    // The mean step is the carrier's frequency after the tuner (the audio averages out over a
    // block); the wanted station sits at the tuner's remainder.
    const double carrier = stepSum / count * m_SampleRateBaseband / ParabolicSine::TWO_PI;
    const float offset = static_cast<float>(carrier - m_TunerRemainder);
    if (std::isfinite(offset))
      m_CarrierOffset.store(offset, std::memory_order_relaxed);
  }
  // The pilot's phase also serves the RDS chain as its carrier reference.
  return m_PilotPll.ProcessDifference(baseband, m_BufStereoRaw.data(), count,
                                      m_RdsProcessor.PilotPhaseBuffer(count));
}
