#include "RDSRxSignalProcessor.h"

#include <cmath>
#include <algorithm>

#include "Helper_libOMBIX_addon.h"
#include "ParabolicSine.h"

namespace
{
using ParabolicSine::TWO_PI;
constexpr double PI = 3.141592653589793;

// The pilot loop's group of samples, one phase each.
constexpr unsigned int PILOT_GROUP = 8;
// Working-rate samples over which the carrier offset against the pilot is averaged.
constexpr float PILOT_AVERAGE = 8192.0f;
// Smallest ratio of the mean squared sample to the mean power for the pilot's carrier.
constexpr float PILOT_COHERENCE = 0.1f;
// The carrier's choice: the running mean of the clean windows per block (gain per piece), the
// share below which the other is tried again after CARRIER_RETRY_BITS untried, the bits a
// carrier is judged over before a change, and by how much the other must have done better.
constexpr float BLOCK_BITS_F = 26.0f;
constexpr float CARRIER_RATE_GAIN = 0.25f;
constexpr float CARRIER_GOOD = 0.9f;
constexpr uint32_t CARRIER_MIN_BITS = 300;
constexpr float CARRIER_MARGIN = 0.1f;
constexpr uint32_t CARRIER_RETRY_BITS = 4 * 1187;
// Gain of the running mean of the decisions' magnitudes (about 64 bits).
constexpr float SOFT_LEVEL_GAIN = 1.0f / 64.0f;

}  // namespace

cRDSRxSignalProcessor::cRDSRxSignalProcessor(cReceiverLink* receiver, float sampleRate)
  : m_SampleRate(sampleRate),
    m_GroupDecoder(receiver),
    m_SampleRateRds(31250.0f),
    // At least 1, so that the buffer sizes below stay defined at any rate.
    m_Downsample(sampleRate >= 31250.0f ? static_cast<int>(sampleRate / 31250.0f) : 1),
    m_Decimator(static_cast<unsigned int>(sampleRate / 1000.0f), 5000.0 / sampleRate,
                sampleRate / 31250.0, true)
{
  // The decimator writes at most ceil(MAX_BLOCK / D) samples per piece; one entry more than
  // MAX_BLOCK / D covers a ratio that does not divide the block length.
  const unsigned int working = MAX_BLOCK / static_cast<unsigned int>(m_Downsample) + 1;
  // The 57 kHz shift down rides in the decimator's taps.
  m_Decimator.SetShift(-57000.0 / static_cast<double>(sampleRate));
  m_PilotPhases.assign(MAX_BLOCK / PILOT_GROUP + 1, 0.0f);
  m_BufDecimated.assign(working, ComplexType{0.0f, 0.0f});
  m_BufClock.assign(working, 0.0f);
  m_BufData.assign(working, 0.0f);

  // Carrier loop: proportional and integral gains, and a ±12 Hz range about the starting
  // frequency.
  const float w = static_cast<float>(TWO_PI / 31250.0);
  m_Alpha = static_cast<float>(w * 1.414);
  m_Beta = static_cast<float>((m_Alpha * m_Alpha) / 1.999396);
  m_MinFreq = static_cast<float>((m_Freq - 12.0) * w);
  m_MaxFreq = static_cast<float>((m_Freq + 12.0) * w);

  // Matched filter: one biphase symbol (impulses of opposite sign a quarter bit either side of
  // the centre) through the data-shaping filter, sampled at the working rate.
  const int n = static_cast<int>(31250.0f / 1187.5f);
  m_MatchedCoef[n] = 0.0f;
  for (int i = 1; i <= n; ++i)
  {
    const float t = static_cast<float>(i) / 31250.0f * 1187.5f;
    const float c = std::cos(static_cast<float>(4.0 * PI) * t);
    const float t64 = 64.0f * t;
    const double td = t;
    const double h = 1.0 / (1.0 / td - t64) - 1.0 / (9.0 / td - t64);
    m_MatchedCoef[n + i] = static_cast<float>(0.75 * c * h);
    m_MatchedCoef[n - i] = static_cast<float>(-0.75 * c * h);
  }
  m_MatchedTaps = 2 * n + 1;

  m_Sync.SetGroupSink(&cRDSRxSignalProcessor::OnGroup, this);
  Reset();
}

cRDSRxSignalProcessor::~cRDSRxSignalProcessor() = default;

void cRDSRxSignalProcessor::Reset()
{
  m_GroupDecoder.Reset();
  m_Decimator.Reset();
  m_LowPass.InitLPFilter(0, 1.0f, 50.0f, 2000.0f, 2600.0f, m_SampleRateRds);
  m_MatchedFilter.InitConstFir(m_MatchedTaps, m_MatchedCoef, m_SampleRateRds);
  m_ClockFilter.Init(FILTER_BANDPASS, 1187.5f, 500.0f, m_SampleRateRds);
  m_Sync.Reset();
  m_ClockArmed = 0;
  m_PrevBit = 0;
  m_ClockPeak = 0.0f;
  m_PrevData = 0.0f;
  m_SoftLevel = 0.0f;
  m_SamplesIn = m_BitSample = 0;
  m_OffsetRe = m_OffsetIm = m_OffsetPower = 0.0f;
  m_OffsetCos = 1.0f;
  m_OffsetSin = 0.0f;
  m_PilotSign = m_OwnSign = 1.0f;
  m_PilotCarrier = false;
  m_OwnPreferred = false;
  m_ChoiceBits = m_ChoiceClean = 0;
  m_CarrierUse = 0;
  for (int c = 0; c < 2; ++c)
  {
    m_CarrierRate[c] = 1.0f;
    m_CarrierAge[c] = 0;
    m_CarrierFresh[c] = true;
  }
}

float* cRDSRxSignalProcessor::PilotPhaseBuffer(unsigned int length)
{
  // The pilot loop's groups of eight multiplex samples line up with the decimator's outputs
  // only at a ratio of eight.
  const bool usable = m_Downsample == static_cast<int>(PILOT_GROUP) && length <= MAX_BLOCK &&
                      static_cast<double>(m_Decimator.GetDownsample()) == PILOT_GROUP;
  m_PilotPhasesLength = usable ? length : 0;
  return usable ? m_PilotPhases.data() : nullptr;
}

void cRDSRxSignalProcessor::Process(const float* data, unsigned int length, bool pilotLocked)
{
  const float* pilotPhases = pilotLocked && length > 0 && m_PilotPhasesLength == length && true
                               ? m_PilotPhases.data()
                               : nullptr;
  m_PilotPhasesLength = 0;
  if (!pilotPhases && length > 0)
  {
    // Without the pilot the offset is measured afresh once it is back.
    m_OffsetRe = m_OffsetIm = m_OffsetPower = 0.0f;
    m_PilotCarrier = false;
  }
  // Blocks longer than the buffers are taken in pieces; the chain carries its state across.
  do
  {
    const unsigned int piece = length < MAX_BLOCK ? length : MAX_BLOCK;
    ProcessPiece(data, piece, pilotPhases);
    data += piece;
    length -= piece;
  } while (length > 0);
  // The PI as soon as the synchroniser knows it, ahead of the first whole group on a weak
  // signal (on a strong one the first group has told it already).
  const int pi = m_Sync.GetPi();
  if (pi >= 0)
    m_GroupDecoder.DecodePI(static_cast<unsigned short>(pi));
}

void cRDSRxSignalProcessor::ProcessPiece(const float* data, unsigned int length,
                                         const float* pilotPhases)
{
  // Each sample x enters as the complex value (0, 2x), shifted down by 57 kHz and decimated in
  // one pass.
  const unsigned int first = m_Decimator.GetPosInt();
  const uint64_t pieceStart = m_SamplesIn;
  m_SamplesIn += length;
  // The shift's turn counter at the piece's first output, for the pilot carrier's angles.
  const uint32_t firstCounter = m_Decimator.GetShiftCounter() + m_Decimator.GetShiftStep() * first;
  const unsigned int n = m_Decimator.ProcessShifted(data, 2.0f, m_BufDecimated.data(), length);
  m_LowPass.Process(m_BufDecimated.data(), n);
  float* carrier = m_BufData.data();
  if (pilotPhases)
  {
    // The own loop keeps running beside the pilot's carrier (its output goes to the clock
    // buffer, which is filled afresh below), so that it is ready when the pilot goes.
    const float* own = m_BufClock.data();
    const bool wasPilot = m_PilotCarrier;
    ProcessRdsPll(m_BufDecimated.data(), m_BufClock.data(), n);
    ProcessPilotCarrier(m_BufDecimated.data(), carrier, n, pilotPhases, firstCounter);
    // Either carrier leaves the data in one of two polarities. A change from one carrier to
    // the other keeps the polarity in use (a flip would be a wrong decision the block check
    // could not put right), so the two are compared on every block.
    float agreement = 0.0f;
    for (unsigned int k = 0; k < n; ++k)
      agreement += own[k] * carrier[k];
    ChooseCarrier(wasPilot);

    if (m_PilotCarrier)
    {
      if (!wasPilot)
        m_PilotSign = agreement * m_OwnSign >= 0.0f ? 1.0f : -1.0f;
      m_OwnSign = agreement * m_PilotSign >= 0.0f ? 1.0f : -1.0f;
      if (m_PilotSign < 0.0f)
        for (unsigned int k = 0; k < n; ++k)
          carrier[k] = -carrier[k];
    }
    else
      for (unsigned int k = 0; k < n; ++k)
        carrier[k] = m_OwnSign * own[k];
  }
  else
  {
    ProcessRdsPll(m_BufDecimated.data(), carrier, n);
    if (m_OwnSign < 0.0f)
      for (unsigned int k = 0; k < n; ++k)
        carrier[k] = -carrier[k];
  }
  m_MatchedFilter.Process(m_BufData.data(), n);
  if (n == 0)
  {
    m_ClockFilter.Process(m_BufClock.data(), 0);
    return;
  }

  float* clock = m_BufClock.data();
  const float* bits = m_BufData.data();
  for (unsigned int k = 0; k < n; ++k)
    clock[k] = bits[k] * bits[k];
  m_ClockFilter.Process(clock, n);

  // One decision per period of the 1187.5 Hz clock, at the sample where its positive peak lay.
  for (unsigned int k = 0; k < n; ++k)
  {
    const float c = clock[k];
    if (c > 0.0f && !m_ClockArmed)
    {
      if (c > m_ClockPeak)
        m_ClockPeak = c;
      else
      {
        m_ClockArmed = 1;
        m_BitSample = pieceStart + first + static_cast<uint64_t>(k) * m_Downsample;
        const int bit = m_PrevData >= 0.0f ? 1 : 0;
        // The data bit is the change between this decision and the previous one; it comes with
        // this decision's magnitude against the running mean magnitude of the decisions.
        const float magnitude = std::fabs(m_PrevData);
        const float level = m_SoftLevel > 0.0f ? m_SoftLevel : magnitude;
        const float confidence = level > 0.0f ? magnitude / level : 0.0f;
        m_SoftLevel = level + SOFT_LEVEL_GAIN * (magnitude - level);
        m_Sync.ProcessBit(m_PrevBit ^ bit, confidence);
        m_PrevBit = bit;
      }
    }
    else if (c < 0.0f && m_ClockArmed)
    {
      if (c < m_ClockPeak)
        m_ClockPeak = c;
      else
        m_ClockArmed = 0;
    }
    m_PrevData = bits[k];
  }

  // A non-finite sample (overflowing or NaN input) would stay in the clock filter's state and
  // silence the bit decisions for good; start the filter afresh instead.
  if (!std::isfinite(clock[n - 1]))
  {
    m_ClockFilter.Init(FILTER_BANDPASS, 1187.5f, 500.0f, m_SampleRateRds);
    m_ClockPeak = 0.0f;
    m_ClockArmed = 0;
  }
  if (!std::isfinite(m_PrevData))
    m_PrevData = 0.0f;
  if (!std::isfinite(m_SoftLevel))
    m_SoftLevel = 0.0f;
}

void cRDSRxSignalProcessor::ChooseCarrier(bool pilotInUse)
{
  // The share of 26-bit windows that checked clean since the last piece, one per block where
  // the carrier holds: a running mean for the carrier in use.
  const uint32_t bits = m_Sync.GetBitCount() - m_ChoiceBits;
  const uint32_t clean = m_Sync.GetCleanWindows() - m_ChoiceClean;
  m_ChoiceBits = m_Sync.GetBitCount();
  m_ChoiceClean = m_Sync.GetCleanWindows();
  if (bits == 0)
    return;
  const float rate =
    std::fmin(1.0f, static_cast<float>(clean) * BLOCK_BITS_F / static_cast<float>(bits));
  const int used = pilotInUse ? 0 : 1;
  const int other = 1 - used;
  float& held = m_CarrierRate[used];
  held += (m_CarrierFresh[used] ? 1.0f : CARRIER_RATE_GAIN) * (rate - held);
  m_CarrierFresh[used] = false;
  m_CarrierAge[used] = 0;
  if (m_CarrierUse < CARRIER_MIN_BITS)
    m_CarrierUse += bits;
  if (m_CarrierAge[other] < CARRIER_RETRY_BITS)
    m_CarrierAge[other] += bits;
  // Once the carrier in use has been judged over a while, the other is taken where it did
  // clearly better when it was last in use, or, while this one is not near perfect, where it
  // was not tried for long (fades change which one holds).
  if (m_CarrierUse >= CARRIER_MIN_BITS &&
      (m_CarrierRate[other] > held + CARRIER_MARGIN ||
       (held < CARRIER_GOOD && m_CarrierAge[other] >= CARRIER_RETRY_BITS)))
  {
    m_OwnPreferred = used == 0;
    m_CarrierFresh[other] = true;
    m_CarrierUse = 0;
  }
}

void cRDSRxSignalProcessor::ProcessRdsPll(ComplexType* in, float* out, unsigned int length)
{
  const float alpha = m_Alpha, beta = m_Beta;
  const float minFreq = m_MinFreq, maxFreq = m_MaxFreq;
  float phase = m_Phase, freq = m_Freq;
  using ParabolicSine::HALF_PI_F;
  using ParabolicSine::PI_F;
  using ParabolicSine::TWO_PI_F;

  // In floats throughout: the loop's sample-to-sample dependency is the whole path from the
  // phase to the next phase, so every conversion and division on it counts.
  for (unsigned int k = 0; k < length; ++k)
  {
    const float x = ParabolicSine::WrapOnce(phase);
    const float s = ParabolicSine::Sine(x);
    const float cs = ParabolicSine::Cosine(x);

    const float re = in[k].re, im = in[k].im;
    const float i = cs * re - s * im;
    const float q = s * re + cs * im;

    // Phase error -atan2(q, i) by the rational arctangent z / (1 + 0.2854·z²) of z = q / i
    // (|z| < 1) or π/2 - z / (z² + 0.2854) (|z| >= 1), each written with a single division:
    // z / (1 + 0.2854·z²) = q·i / (i² + 0.2854·q²), z / (z² + 0.2854) = q·i / (q² + 0.2854·i²).
    const float qi = q * i, ii = i * i, qq = q * q;
    float e;
    if (qq < ii)
    {
      const float a = qi / (ii + 0.2854f * qq);
      e = i >= 0.0f ? -a : (q < 0.0f ? PI_F - a : -(a + PI_F));
    }
    else
    {
      const float den = qq + 0.2854f * ii;
      // i = q = 0 (or both too small to square) carries no phase.
      const float a = den > 0.0f ? HALF_PI_F - qi / den : (q != 0.0f ? HALF_PI_F : 0.0f);
      e = q < 0.0f ? PI_F - a : -a;
    }

    freq += beta * e;
    if (freq > maxFreq)
      freq = maxFreq;
    else if (freq < minFreq)
      freq = minFreq;

    phase = phase + freq + alpha * e;
    if (phase >= TWO_PI_F)
      phase = ParabolicSine::ReduceTurn(phase);
    while (phase < 0.0f)
      phase += TWO_PI_F;

    out[k] = q;
  }

  // A non-finite input sample makes the error NaN, which would stay in the loop for good;
  // restart the loop at its centre frequency instead.
  if (!std::isfinite(phase) || !std::isfinite(freq))
  {
    phase = 0.0f;
    freq = 0.5f * (minFreq + maxFreq);
  }
  m_Phase = phase;
  m_Freq = freq;
}

void cRDSRxSignalProcessor::ProcessPilotCarrier(const ComplexType* in, float* out,
                                                unsigned int length, const float* pilotPhases,
                                                uint32_t firstCounter)
{
  // The offset as measured so far: half the angle of the mean squared sample (the data's sign
  // squared away), as cosine and sine of the half angle.
  const float magnitude = std::sqrt(m_OffsetRe * m_OffsetRe + m_OffsetIm * m_OffsetIm);
  const float ur = magnitude > 0.0f ? m_OffsetRe / magnitude : 1.0f;
  float co = std::sqrt(std::fmax(0.0f, 0.5f * (1.0f + ur)));
  float so = std::copysign(std::sqrt(std::fmax(0.0f, 0.5f * (1.0f - ur))), m_OffsetIm);
  // The half angle is known only up to a half turn: of the two, the one nearer the last block's,
  // so that the data keep their polarity as the measured angle passes a half turn.
  if (co * m_OffsetCos + so * m_OffsetSin < 0.0f)
  {
    co = -co;
    so = -so;
  }
  m_OffsetCos = co;
  m_OffsetSin = so;
  // The pilot's carrier is used while the squared samples keep one direction against it: a
  // subcarrier locked to the pilot. Noise alone, or a subcarrier that runs on its own, leaves
  // their mean small against their power.
  // Of two carriers that hold, the pilot's; the own loop's where it leaves the data clearly
  // cleaner (an echo that turns fast, whose fades the pilot loop does not follow).
  m_PilotCarrier = magnitude > PILOT_COHERENCE * m_OffsetPower && !m_OwnPreferred;

  constexpr float angleScale = static_cast<float>(TWO_PI / 4294967296.0);
  constexpr float inverseTurn = static_cast<float>(1.0 / TWO_PI);
  const uint32_t step = m_Decimator.GetShiftStep() * PILOT_GROUP;
  uint32_t counter = firstCounter;
  float sumRe = 0.0f, sumIm = 0.0f, sumPower = 0.0f;
  for (unsigned int j = 0; j < length; ++j)
  {
    // The subcarrier's angle: three times the pilot phase and the shift's angle (in [-π, π)
    // from the counter as a signed turn), brought into [-π, π].
    float a =
      3.0f * pilotPhases[j] + static_cast<float>(static_cast<int32_t>(counter)) * angleScale;
    counter += step;
    const float t = a * inverseTurn;
    a -= static_cast<float>(static_cast<int>(t + (t >= 0.0f ? 0.5f : -0.5f))) *
         static_cast<float>(TWO_PI);
    const float s = ParabolicSine::Sine(a), c = ParabolicSine::Cosine(a);
    const float wr = in[j].re * c + in[j].im * s;
    const float wi = in[j].im * c - in[j].re * s;
    sumRe += wr * wr - wi * wi;
    sumIm += 2.0f * wr * wi;
    sumPower += wr * wr + wi * wi;
    out[j] = wr * co + wi * so;
  }

  // The running means, over about PILOT_AVERAGE samples.
  if (length > 0)
  {
    const float n = static_cast<float>(length);
    const float g = n < PILOT_AVERAGE ? n / PILOT_AVERAGE : 1.0f;
    m_OffsetRe += g * (sumRe / n - m_OffsetRe);
    m_OffsetIm += g * (sumIm / n - m_OffsetIm);
    m_OffsetPower += g * (sumPower / n - m_OffsetPower);
  }
  if (!std::isfinite(m_OffsetRe) || !std::isfinite(m_OffsetIm) || !std::isfinite(m_OffsetPower))
    m_OffsetRe = m_OffsetIm = m_OffsetPower = 0.0f;
}

void cRDSRxSignalProcessor::OnGroup(void* context, const unsigned short* group)
{
  auto* self = static_cast<cRDSRxSignalProcessor*>(context);
  if (self->m_GroupObserver)
    self->m_GroupObserver(self->m_GroupObserverContext, group);
  // Every accepted group in the log, with its time since the last reset (the stream time), for
  // comparing this decoder with others.
  AddonLog(ADDON::LOG_DEBUG, "RDS group %04X %04X %04X %04X at %.3f s", group[0], group[1],
           group[2], group[3],
           static_cast<double>(self->m_BitSample) / static_cast<double>(self->m_SampleRate));
  self->m_GroupDecoder.DecodeRDS(group);
}
