#include "FmDecode.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "FastAtan2.h"
#include "ParabolicSine.h"

namespace
{
constexpr float TWO_PI_F = 6.28318531f;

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

// The IF decimation factor; 0 would leave no baseband rate, so it counts as 1.
uint32_t AtLeastOne(uint32_t downsample)
{
  return downsample > 0 ? downsample : 1;
}
}  // namespace

cFmDecoder::cFmDecoder(cRadioReceiver* receiver, double fsIf, double offset, double fsPcm,
                       double bandwidth, uint32_t downsample, bool deemphasis75)
  : m_Receiver(receiver),
    m_SampleRateIf(static_cast<float>(fsIf)),
    m_SampleRateBaseband(static_cast<float>(fsIf / AtLeastOne(downsample))),
    m_TunerTableSize(64),
    m_TunerShift(TunerShift(64, offset, fsIf)),
    m_FreqDev(60000.0f),
    m_Downsample(AtLeastOne(downsample)),
    m_FreqScaleFactor(1.0f / (TWO_PI_F * 60000.0f / m_SampleRateBaseband)),
    m_FineTuner(64, m_TunerShift),
    m_PilotPll(19000.0f / m_SampleRateBaseband, 50.0f / m_SampleRateBaseband, 0.04f),
    m_IfDownsampler(8 * m_Downsample, 0.4 / m_Downsample, m_Downsample, true),
    m_MonoDownsampler(static_cast<unsigned int>(m_SampleRateBaseband / 1000.0f),
                      bandwidth / m_SampleRateBaseband, m_SampleRateBaseband / fsPcm, false),
    m_StereoDownsampler(static_cast<unsigned int>(m_SampleRateBaseband / 1000.0f),
                        bandwidth / m_SampleRateBaseband, m_SampleRateBaseband / fsPcm, false),
    m_RdsProcessor(receiver, m_SampleRateBaseband)
{
  // The audio buffers hold one block's frames: count * fsPcm / fsIf + 2 at most.
  const double frames = MAX_BLOCK * (fsPcm / fsIf) + 2.0;
  const size_t audio = frames > MAX_BLOCK ? static_cast<size_t>(frames) : MAX_BLOCK;
  m_BufIq.assign(MAX_BLOCK, ComplexType{0.0f, 0.0f});
  m_BufIqDecimated.assign(MAX_BLOCK, ComplexType{0.0f, 0.0f});
  m_BufBaseband.assign(MAX_BLOCK, 0.0f);
  m_BufMono.assign(audio, 0.0f);
  m_BufStereo.assign(audio, 0.0f);
  m_BufStereoRaw.assign(MAX_BLOCK, 0.0f);

  const float pcm = static_cast<float>(fsPcm);
  m_PilotNotch.Init(FILTER_NOTCH, 19000.0f, 5.0f, pcm);
  m_AudioFilter.InitLPFilter(0, 1.0f, 60.0f, 15000.0f, 21000.0f, pcm);
  InitDeemphasis(deemphasis75 ? 7.5e-5f : 5e-5f, pcm);

  // Loop bandwidth 0.85 * fsBb / 8, frequency range ±0.95 of the Nyquist frequency.
  const float fsBb = m_SampleRateBaseband;
  const float w = TWO_PI_F / fsBb;
  m_DemodFreqMax = (fsBb * 0.5f * 0.95f) * w;
  m_DemodFreqMin = -m_DemodFreqMax;
  m_DemodPhaseGain = (fsBb * 0.85f * 0.125f) * w;
  m_DemodFreqGain = 0.5f * m_DemodPhaseGain * m_DemodPhaseGain;

  Reset();
}

cFmDecoder::~cFmDecoder() = default;

void cFmDecoder::Reset()
{
  m_IfLevel.store(0.0f, std::memory_order_relaxed);
  m_BasebandMean.store(0.0f, std::memory_order_relaxed);
  m_BasebandLevel.store(0.0f, std::memory_order_relaxed);
  m_DcLevel = 0.0f;
  m_DemodFreq = 0.0f;
  m_DemodPhase = 0.0f;
  m_StereoDetected.store(false, std::memory_order_relaxed);
  m_RdsProcessor.Reset();
}

void cFmDecoder::InitDeemphasis(float tau, float sampleRate)
{
  m_DeemphAlpha = 1.0f - std::exp(-1.0f / (sampleRate * tau));
  m_DeemphStereo = 0.0f;
  m_DeemphMono = 0.0f;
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
  TuneAndMeasure(in, count);
  const unsigned int m = m_IfDownsampler.Process(m_BufIq.data(), m_BufIqDecimated.data(), count);
  // The demodulator also runs the pilot loop and forms the difference signal (see there).
  const bool stereo = DemodulateAndPilot(m);
  m_StereoDetected.store(stereo, std::memory_order_relaxed);
  m_RdsProcessor.Process(m_BufBaseband.data(), m);
  const unsigned int monoSize =
    m_MonoDownsampler.Process(m_BufBaseband.data(), m_BufMono.data(), m);
  const unsigned int dataSize =
    m_StereoDownsampler.Process(m_BufStereoRaw.data(), m_BufStereo.data(), m);
  return FinishAudio(dataSize, monoSize, stereo, out);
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
  float power = 0.0f;
  for (unsigned int j = 0; j < head; ++j)
    power += iq[j].re * iq[j].re + iq[j].im * iq[j].im;
  power /= head;
  if (std::isfinite(power))
    m_IfLevel.store(0.95f * m_IfLevel.load(std::memory_order_relaxed) + 0.05f * std::sqrt(power),
                    std::memory_order_relaxed);
}

// Audio low-pass, de-emphasis (gain 2 at 0 Hz), pilot notch, then the stereo matrix (or mono)
// into interleaved left/right pairs. Returns the number of floats written.
unsigned int cFmDecoder::FinishAudio(unsigned int dataSize, unsigned int monoSize, bool stereo,
                                     float* out)
{
  float* mono = m_BufMono.data();
  float* diff = m_BufStereo.data();
  m_AudioFilter.ProcessTwo(diff, mono, dataSize);

  const float alpha = m_DeemphAlpha, beta = 1.0f - m_DeemphAlpha;
  float deemphStereo = m_DeemphStereo, deemphMono = m_DeemphMono;
  for (unsigned int j = 0; j < dataSize; ++j)
  {
    deemphStereo = alpha * diff[j] + beta * deemphStereo;
    diff[j] = 2.0f * deemphStereo;
    deemphMono = alpha * mono[j] + beta * deemphMono;
    mono[j] = 2.0f * deemphMono;
  }
  m_DeemphStereo = deemphStereo;
  m_DeemphMono = deemphMono;

  m_PilotNotch.ProcessTwo(diff, mono, dataSize);

  if (!stereo)
  {
    for (unsigned int j = 0; j < dataSize; ++j)
      out[2 * j] = out[2 * j + 1] = 0.5f * mono[j];
    return 2 * dataSize;
  }
  // Both resamplers are built alike and fed alike, so their counts always agree.
  if (dataSize != monoSize)
  {
    std::fprintf(stderr, "src/FmDecode.cpp: Assertion `dataSize == monoSize' failed.\n");
    std::abort();
  }
  for (unsigned int j = 0; j < dataSize; ++j)
  {
    out[2 * j] = 0.5f * (mono[j] + diff[j]);
    out[2 * j + 1] = 0.5f * (mono[j] - diff[j]);
  }
  return 2 * dataSize;
}

// Second-order phase-locked loop: the oscillator turns against the signal, so its frequency
// follows the negative of the signal's instantaneous frequency. Writes the multiplex (twice the
// loop frequency less its DC estimate, 60 kHz of deviation giving 2.0) and updates the
// multiplex levels.
//
// Each multiplex sample also goes straight through the pilot loop, whose reference times twice
// the multiplex is the difference signal at the baseband rate. The pilot loop depends only on
// the multiplex, so running it here gives the same values as a pass of its own after the
// demodulator, while its dependency chain overlaps the demodulator's (which waits on the
// arctangent). Returns the pilot loop's lock decision.
bool cFmDecoder::DemodulateAndPilot(unsigned int count)
{
  const ComplexType* iq = m_BufIqDecimated.data();
  float* baseband = m_BufBaseband.data();
  const float freqGain = m_DemodFreqGain, phaseGain = m_DemodPhaseGain;
  const float freqMin = m_DemodFreqMin, freqMax = m_DemodFreqMax;
  const float scale = m_FreqScaleFactor;
  float phase = m_DemodPhase, freq = m_DemodFreq, dc = m_DcLevel;
  float sum = 0.0f, sumSquares = 0.0f;
  float* stereoRaw = m_BufStereoRaw.data();
  cPilotPhaseLock::sBlock pilot = m_PilotPll.BeginBlock();

  for (unsigned int j = 0; j < count; ++j)
  {
    const float x = ParabolicSine::WrapOnce(phase);
    const float s = ParabolicSine::Sine(x);
    const float c = ParabolicSine::Cosine(x);

    const float re = c * iq[j].re - s * iq[j].im;
    const float im = c * iq[j].im + s * iq[j].re;
    float phi = static_cast<float>(FastAtan2(static_cast<double>(im), static_cast<double>(re)));
    // A non-finite sample carries no phase; holding the loop keeps everything after it finite.
    if (phi != phi)
      phi = 0.0f;

    freq = freq - freqGain * phi;
    if (freq > freqMax)
      freq = freqMax;
    else if (freq < freqMin)
      freq = freqMin;

    phase = phase + freq - phaseGain * phi;
    if (phase >= ParabolicSine::TWO_PI)
      phase = ParabolicSine::ReduceTurn(phase);
    while (phase < 0.0f)
      phase = static_cast<float>(phase + ParabolicSine::TWO_PI);

    const float twice = 2.0f * freq;
    dc = static_cast<float>(0.9999 * dc + 0.0001 * twice);
    const float value = (twice - dc) * scale;
    baseband[j] = value;
    sum += value;
    sumSquares += value * value;
    stereoRaw[j] = m_PilotPll.Step(pilot, value) * (2.0f * value);
  }

  m_DemodPhase = phase;
  m_DemodFreq = freq;
  m_DcLevel = dc;

  // Multiplex levels; a block too short to yield a sample leaves them as they were.
  if (count > 0)
  {
    const float mean = sum / count;
    const float rms = std::sqrt(sumSquares / count);
    m_BasebandMean.store(0.95f * m_BasebandMean.load(std::memory_order_relaxed) + 0.05f * mean,
                         std::memory_order_relaxed);
    m_BasebandLevel.store(0.95f * m_BasebandLevel.load(std::memory_order_relaxed) + 0.05f * rms,
                          std::memory_order_relaxed);
  }
  return m_PilotPll.EndBlock(pilot, count);
}
