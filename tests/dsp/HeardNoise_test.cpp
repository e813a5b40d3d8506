// The heard noise: white frequency noise of a known density reads as the carrier-to-noise
// ratio that makes it; a full multiplex (audio, pilot, difference channel, RDS) adds nothing;
// a transient under a tenth of the block leaves the steady figure, not the mean.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "HeardNoise.h"

namespace
{
constexpr float RATE = 250000.0f;
constexpr float HZ_PER_UNIT = 30000.0f;
constexpr double PI = 3.14159265358979323846;

// The discriminator's noise for a carrier-to-noise ratio (in 200 kHz), without its response
// (flatten 0 and a phase step's sinc left out: the multiplex is made at the rate directly), as
// the running difference of white phase noise: phase variance per sample N0·fs/(2A²).
std::vector<float> FrequencyNoise(size_t n, double cnrDb, unsigned int seed)
{
  const double n0OverA2 = 1.0 / (std::pow(10.0, cnrDb / 10.0) * 200000.0);
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, std::sqrt(0.5 * n0OverA2 * RATE));
  std::vector<float> x(n);
  double last = 0.0;
  for (auto& v : x)
  {
    const double phase = normal(rng);
    // Frequency in Hz of the phase step, in multiplex units.
    v = static_cast<float>((phase - last) * RATE / (2.0 * PI) / HZ_PER_UNIT);
    last = phase;
  }
  return x;
}

std::vector<float> Multiplex(size_t n)
{
  std::vector<float> x(n);
  for (size_t k = 0; k < n; ++k)
  {
    const double t = k / static_cast<double>(RATE);
    x[k] = static_cast<float>(
      (30000.0 * std::sin(2 * PI * 1000.0 * t) + 20000.0 * std::sin(2 * PI * 14900.0 * t) +
       6750.0 * std::sin(2 * PI * 19000.0 * t) +
       25000.0 * std::sin(2 * PI * 38000.0 * t) * std::sin(2 * PI * 14900.0 * t) +
       3000.0 * std::sin(2 * PI * 57000.0 * t) * std::cos(2 * PI * 2300.0 * t)) /
      HZ_PER_UNIT);
  }
  return x;
}
}  // namespace

TEST(HeardNoise, ReadsTheCarrierToNoiseOfWhiteNoise)
{
  // The noise is made as the discriminator makes it, a phase step (whose response the
  // measurement includes); no flattening.
  cHeardNoise heard(RATE, HZ_PER_UNIT, 0.0f);
  ASSERT_TRUE(heard.IsUsable());
  const unsigned int n = 16384;
  const std::vector<float> mux = Multiplex(n);
  for (double cnr : {10.0, 25.0, 40.0, 55.0})
  {
    std::vector<float> x = FrequencyNoise(n, cnr, 3);
    const cHeardNoise::sBandPower clean = heard.BandPower(x.data(), n);
    for (size_t k = 0; k < n; ++k)
      x[k] += mux[k];
    const cHeardNoise::sBandPower full = heard.BandPower(x.data(), n);
    const double read = 10.0 * std::log10(heard.CarrierToNoise(full.mean));
    EXPECT_NEAR(read, cnr, 0.6) << cnr;
    EXPECT_NEAR(full.mean / clean.mean, 1.0, 0.1) << "the multiplex adds to the band at " << cnr;
    EXPECT_NEAR(10.0 * std::log10(full.steady / full.mean), 0.0, 1.0) << cnr;
  }
  std::vector<float> silent(n, 0.0f);
  EXPECT_GT(heard.CarrierToNoise(heard.BandPower(silent.data(), n).mean), 1.0e8f);
  EXPECT_LT(heard.BandPower(silent.data(), 100).mean, 0.0f);
}

TEST(HeardNoise, AShortTransientLeavesTheSteadyFigure)
{
  cHeardNoise heard(RATE, HZ_PER_UNIT, 0.0f);
  const unsigned int n = 16384;
  std::vector<float> x = FrequencyNoise(n, 40.0, 5);
  const cHeardNoise::sBandPower before = heard.BandPower(x.data(), n);
  // A 2 ms burst of 66 kHz: the few outputs whose window holds it (a twentieth of them).
  for (unsigned int k = 8000; k < 8500; ++k)
    x[k] += static_cast<float>(std::sin(2.0 * PI * 66000.0 / RATE * k));
  const cHeardNoise::sBandPower after = heard.BandPower(x.data(), n);
  EXPECT_GT(after.mean, 10.0f * before.mean);
  EXPECT_LT(after.steady, 1.5f * before.steady);
}

TEST(HeardNoise, NoBandAtTooLowARate)
{
  cHeardNoise heard(120000.0f, HZ_PER_UNIT, 0.0f);
  EXPECT_FALSE(heard.IsUsable());
  std::vector<float> x(16384, 0.1f);
  EXPECT_LT(heard.BandPower(x.data(), 16384).mean, 0.0f);
}
