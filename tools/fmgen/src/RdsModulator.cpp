#include "fmgen/RdsModulator.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "fmgen/RdsBlockCoder.h"
#include "GaussianNoise.h"
#include "SineTable.h"

namespace fmgen
{
namespace
{

constexpr double kBitRate = 1187.5;
constexpr double kPilotHz = 19000.0;
// Half-width of the symbol window in bits: a bit's shaped symbol is taken over
// [−kHalfWidth, kHalfWidth + 1) bit periods; beyond that it has fallen below 1e-4 of its peak.
constexpr int kHalfWidth = 8;
constexpr int kTaps = 2 * kHalfWidth + 1;
constexpr int kTableResolution = 2048;  // table points per bit period
constexpr int kRing = 256;              // bit ring buffer (power of two, > kTaps + 104)
constexpr int kStride = 24;             // taps per table row, padded for vector arithmetic

// Impulse response of the data-shaping filter cos(π f td / 4), f < 2/td, with time x in bit
// periods: cos(4πx) / (1 − 64x²), 1 at x = 0; the removable singularity at x = ±1/8 is π/4.
double ShapingImpulse(double x)
{
  const double d = 1.0 - 64.0 * x * x;
  if (std::fabs(d) < 1e-9)
    return M_PI / 4.0;
  return std::cos(4.0 * M_PI * x) / d;
}

}  // namespace

double cRdsModulator::SymbolShape(double bits)
{
  // Biphase symbol: an impulse pair, +1 at a quarter bit and −1 at three quarters, through the
  // shaping filter.
  return ShapingImpulse(bits - 0.25) - ShapingImpulse(bits - 0.75);
}

struct cRdsModulator::cImpl
{
  explicit cImpl(const cRdsEncoder& encoder)
    : m_Encoder(encoder)
  {
  }

  cRdsEncoder m_Encoder;
  cGaussianNoise m_Noise{1};
  // m_Table[i·kStride + j] = normalised symbol at (j − kHalfWidth) + i/R bits, j = 0..kTaps−1,
  // i = 0..R: one row per fraction of a bit, so that a sample is two short dot products.
  std::vector<float> m_Table;
  float m_Weights[kStride] = {};  // a_k of the bits under the window, k = k0 + kHalfWidth − j
  int64_t m_WeightsBit = INT64_MIN;
  double m_PeakNorm = 1.0;    // 1 / worst-case magnitude of the data waveform
  double m_MeanSquare = 0.0;  // mean square of the normalised data waveform (random data)
  float m_Bits[kRing] = {};   // ±1 (with polarity) per stream bit; 0 before the stream
  int64_t m_BitsFilled = 0;   // bits produced so far
  int m_DiffState = 0;
  std::vector<uint64_t> m_Flip;  // sorted
  double m_BitsPerSample = 0.0;
  double m_PilotPerSample = 0.0;    // cycles
  double m_CarrierPerSample = 0.0;  // cycles
  double m_PilotBase = 0.0;         // cycles
  double m_CarrierBase = 0.0;       // cycles
  double m_SamplesPerBit = 0.0;
};

cRdsModulator::cRdsModulator(const cRdsModulatorConfig& config, const cRdsEncoder& encoder)
  : m_Impl(new cImpl(encoder)),
    m_Config(config)
{
  cImpl& s = *m_Impl;
  const double clock = 1.0 + config.m_ClockErrorPpm * 1e-6;
  const double fs = config.m_SampleRate > 0 ? config.m_SampleRate : 250000.0;
  m_Config.m_SampleRate = fs;
  s.m_BitsPerSample = kBitRate * clock / fs;
  s.m_SamplesPerBit = 1.0 / s.m_BitsPerSample;
  s.m_PilotPerSample = kPilotHz * clock / fs;
  s.m_CarrierPerSample = (3.0 * kPilotHz * clock + config.m_SubcarrierOffsetHz * clock) / fs;
  s.m_PilotBase = config.m_PilotPhase / (2.0 * M_PI);
  s.m_CarrierBase = 3.0 * s.m_PilotBase + config.m_CarrierPhase / (2.0 * M_PI);
  s.m_Noise = cGaussianNoise(config.m_Seed);

  m_StartBits = config.m_StartBitOffset;
  if (config.m_RandomBitPhase)
    m_StartBits += cGaussianNoise(config.m_Seed ^ 0x5DEECE66Dull).Uniform();

  s.m_Flip = config.m_FlipBits;
  std::sort(s.m_Flip.begin(), s.m_Flip.end());

  // Symbol table, then its normalisation: the worst case of Σ|symbol(frac + j)| over all
  // fractions is the largest magnitude any bit pattern can reach.
  const int n = kTaps * kTableResolution + 1;
  std::vector<double> raw(n);
  for (int i = 0; i < n; i++)
    raw[i] = SymbolShape(static_cast<double>(i) / kTableResolution - kHalfWidth);
  double worst = 0.0, energy = 0.0;
  for (int i = 0; i < kTableResolution; i++)
  {
    double sum = 0.0;
    for (int j = 0; j < kTaps; j++)
      sum += std::fabs(raw[j * kTableResolution + i]);
    worst = std::max(worst, sum);
  }
  for (int i = 0; i < n - 1; i++)
    energy += raw[i] * raw[i];
  energy /= kTableResolution;  // ∫ symbol² d(bits)
  s.m_PeakNorm = 1.0 / worst;
  s.m_MeanSquare = energy * s.m_PeakNorm * s.m_PeakNorm;
  s.m_Table.assign(static_cast<size_t>(kTableResolution + 1) * kStride, 0.0f);
  for (int i = 0; i <= kTableResolution; i++)
    for (int j = 0; j < kTaps; j++)
    {
      const int r = j * kTableResolution + i;
      s.m_Table[static_cast<size_t>(i) * kStride + j] =
        r < n ? static_cast<float>(raw[r] * s.m_PeakNorm) : 0.0f;
    }

  if (std::isfinite(config.m_SnrDb) && config.m_RdsDeviationHz > 0)
  {
    // Noise power in the 4.8 kHz band = σ² · B / (fs/2).
    const double snr = std::pow(10.0, config.m_SnrDb / 10.0);
    m_NoiseSigma =
      std::sqrt(RdsPower() * fs / (2.0 * cRdsModulatorConfig::kNoiseBandwidthHz * snr));
  }
}

cRdsModulator::~cRdsModulator() = default;

double cRdsModulator::RdsPower() const
{
  const double a = m_Config.m_RdsDeviationHz * m_Config.m_UnitsPerHz;
  return a * a * m_Impl->m_MeanSquare / 2.0;
}

void cRdsModulator::Add(float* out, size_t n)
{
  cImpl& s = *m_Impl;
  const cSineTable& sine = cSineTable::Instance();
  const double amplitude =
    m_Config.m_RdsDeviationHz * m_Config.m_UnitsPerHz * (m_Config.m_InvertData ? -1.0 : 1.0);
  if (m_Config.m_RdsDeviationHz == 0.0)
  {
    m_Sample += n;
    return;
  }
  for (size_t i = 0; i < n; i++)
  {
    const double sample = static_cast<double>(m_Sample + i);
    const double u = m_StartBits + sample * s.m_BitsPerSample;
    const double fl = std::floor(u);
    const int64_t k0 = static_cast<int64_t>(fl);
    const double frac = u - fl;

    // Bits up to k0 + kHalfWidth are needed.
    while (s.m_BitsFilled <= k0 + kHalfWidth)
    {
      const uint64_t index = static_cast<uint64_t>(s.m_BitsFilled) / cRdsBlockCoder::kBitsPerGroup;
      cRdsEmittedGroup e;
      e.m_Group = s.m_Encoder.NextGroup();
      e.m_Index = index;
      e.m_StartSample = (static_cast<double>(s.m_BitsFilled) - m_StartBits) * s.m_SamplesPerBit;
      e.m_EndSample = e.m_StartSample + cRdsBlockCoder::kBitsPerGroup * s.m_SamplesPerBit;
      m_Emitted.push_back(e);
      const std::array<uint32_t, 4> blocks = cRdsBlockCoder::EncodeGroup(e.m_Group);
      for (uint32_t block : blocks)
        for (int b = cRdsBlockCoder::kBitsPerBlock - 1; b >= 0; b--)
        {
          int bit = static_cast<int>((block >> b) & 1u);
          if (std::binary_search(s.m_Flip.begin(), s.m_Flip.end(),
                                 static_cast<uint64_t>(s.m_BitsFilled)))
            bit ^= 1;
          s.m_DiffState ^= bit;
          s.m_Bits[s.m_BitsFilled & (kRing - 1)] = s.m_DiffState ? 1.0f : -1.0f;
          s.m_BitsFilled++;
        }
    }

    // Σ over bits k = k0 − kHalfWidth .. k0 + kHalfWidth of a_k · symbol(u − k).
    const double x = frac * kTableResolution;
    int ti = static_cast<int>(x);
    if (ti >= kTableResolution)
      ti = kTableResolution - 1;
    const float w = static_cast<float>(x - ti);
    if (k0 != s.m_WeightsBit)
    {
      // symbol time u − k = frac + (k0 − k); tap j holds times j − kHalfWidth + frac
      for (int j = 0; j < kTaps; j++)
      {
        const int64_t k = k0 + kHalfWidth - j;
        s.m_Weights[j] = k >= 0 ? s.m_Bits[k & (kRing - 1)] : 0.0f;
      }
      s.m_WeightsBit = k0;
    }
    const float* row0 = &s.m_Table[static_cast<size_t>(ti) * kStride];
    const float* row1 = row0 + kStride;
    float acc0 = 0.0f, acc1 = 0.0f;
    for (int j = 0; j < kStride; j++)
    {
      acc0 += s.m_Weights[j] * row0[j];
      acc1 += s.m_Weights[j] * row1[j];
    }
    const float acc = acc0 + w * (acc1 - acc0);
    const double carrier = sine.Sin(s.m_CarrierBase + sample * s.m_CarrierPerSample);
    out[i] += static_cast<float>(amplitude * acc * carrier);
  }
  m_Sample += n;
}

void cRdsModulator::Generate(float* out, size_t n)
{
  cImpl& s = *m_Impl;
  const cSineTable& sine = cSineTable::Instance();
  const uint64_t first = m_Sample;
  const double pilot = m_Config.m_PilotDeviationHz * m_Config.m_UnitsPerHz;
  for (size_t i = 0; i < n; i++)
  {
    double v = 0.0;
    if (pilot != 0.0)
      v += pilot * sine.Sin(s.m_PilotBase + static_cast<double>(first + i) * s.m_PilotPerSample);
    if (m_NoiseSigma > 0.0)
      v += m_NoiseSigma * s.m_Noise.Normal();
    out[i] = static_cast<float>(v);
  }
  Add(out, n);
}

std::vector<float> cRdsModulator::Generate(size_t n)
{
  std::vector<float> v(n);
  Generate(v.data(), n);
  return v;
}

}  // namespace fmgen
