// cToneMeter: tone levels, separation and tone-over-rest figures of known stereo signals.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ToneMeter.h"

using VantrelFm::cToneMeter;

namespace
{
const double RATE = 48000.0;

// Interleaved stereo: left = a·sin(2π f1 t) + c·sin(2π f2 t), right = the mirror, plus white
// noise of the given RMS on each channel.
std::vector<float> Stereo(size_t frames, double f1, double f2, double a, double c, double noise)
{
  std::mt19937 random(7);
  std::normal_distribution<double> gauss(0.0, noise > 0.0 ? noise : 1.0);
  std::vector<float> out(2 * frames);
  for (size_t n = 0; n < frames; ++n)
  {
    const double t = static_cast<double>(n) / RATE;
    const double s1 = std::sin(2.0 * M_PI * f1 * t);
    const double s2 = std::sin(2.0 * M_PI * f2 * t);
    out[2 * n] = static_cast<float>(a * s1 + c * s2 + (noise > 0.0 ? gauss(random) : 0.0));
    out[2 * n + 1] = static_cast<float>(a * s2 + c * s1 + (noise > 0.0 ? gauss(random) : 0.0));
  }
  return out;
}
}  // namespace

TEST(ToneMeter, LevelsSeparationAndToneOverRest)
{
  const struct
  {
    double own, cross, noise;
    double toneToRestDb;  // expected own tone over the rest (cross tone excluded)
  } cases[] = {
    {0.5, 0.05, 0.0, INFINITY},                          // separation 20 dB, nothing else
    {0.3, 0.15, 0.01, 10.0 * std::log10(0.045 / 1e-4)},  // noise 40 dB under full scale
    {0.1, 0.0, 0.05, 10.0 * std::log10(0.005 / 0.0025)},
  };
  for (const auto& c : cases)
  {
    // One second and a half; the first half second is skipped (as if settling).
    const std::vector<float> x = Stereo(72000, 1000.0, 2500.0, c.own, c.cross, c.noise);
    cToneMeter meter(RATE, {1000.0, 2500.0}, 24000);
    // In uneven pieces, as packets arrive.
    for (size_t at = 0; at < 72000;)
    {
      const size_t n = std::min<size_t>(3146, 72000 - at);
      meter.Add(x.data() + 2 * at, n);
      at += n;
    }
    EXPECT_EQ(meter.FramesMeasured(), 48000u);
    EXPECT_NEAR(meter.Amplitude(0, 0), c.own, 0.003);
    EXPECT_NEAR(meter.Amplitude(1, 1), c.own, 0.003);
    EXPECT_NEAR(meter.Amplitude(1, 0), c.cross, 0.003);
    EXPECT_NEAR(meter.LevelDb(0, 0), 20.0 * std::log10(c.own), 0.05);
    if (std::isinf(c.toneToRestDb))
      EXPECT_GT(meter.ToneToRestDb(0, 0), 60.0);
    else
      EXPECT_NEAR(meter.ToneToRestDb(0, 0), c.toneToRestDb, 0.3);
  }
}

TEST(ToneMeter, SilenceAndNothingMeasured)
{
  cToneMeter meter(RATE, {1000.0}, 0);
  EXPECT_EQ(meter.Amplitude(0, 0), 0.0);
  EXPECT_TRUE(std::isinf(meter.LevelDb(0, 1)) && meter.LevelDb(0, 1) < 0.0);
  const std::vector<float> silence(2 * 4800, 0.0f);
  meter.Add(silence.data(), 4800);
  EXPECT_EQ(meter.Amplitude(0, 0), 0.0);
  EXPECT_EQ(meter.Power(1), 0.0);
  EXPECT_TRUE(std::isinf(meter.ToneToRestDb(0, 0)) && meter.ToneToRestDb(0, 0) < 0.0);
  EXPECT_EQ(meter.Amplitude(5, 0), 0.0);  // no such tone
}
