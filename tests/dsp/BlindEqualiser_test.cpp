// The blind equaliser: an FM-like carrier (constant envelope, wandering phase) through a static
// echo gets its constant envelope back and the echo's inverse in its taps; a clean carrier stays
// as it is; noise alone, or a block that is not finite, never runs the taps off; while not
// engaged the block passes untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "BlindEqualiser.h"

namespace
{
constexpr double PI = 3.14159265358979323846;

// A carrier whose frequency wanders over ±60 kHz at 250 kS/s (as a multiplex moves it), with an
// echo `delay` samples late at `level` (0: none) and a phase of `phase` against the direct path.
std::vector<ComplexType> Station(size_t n, unsigned int delay, double level, double phase,
                                 float amplitude = 0.3f)
{
  std::vector<std::complex<double>> direct(n);
  double theta = 0.0;
  for (size_t k = 0; k < n; ++k)
  {
    const double f = 40000.0 * std::sin(2 * PI * 1000.0 * k / 250000.0) +
                     20000.0 * std::sin(2 * PI * 37000.0 * k / 250000.0);
    theta += 2 * PI * f / 250000.0;
    direct[k] = std::polar(static_cast<double>(amplitude), theta);
  }
  std::vector<ComplexType> x(n);
  for (size_t k = 0; k < n; ++k)
  {
    std::complex<double> v = direct[k];
    if (level > 0.0 && k >= delay)
      v += level * std::polar(1.0, phase) * direct[k - delay];
    x[k] = ComplexType{static_cast<float>(v.real()), static_cast<float>(v.imag())};
  }
  return x;
}

// The envelope's spread: standard deviation of |x| over its mean, from `from` on.
double EnvelopeSpread(const std::vector<ComplexType>& x, size_t from)
{
  double sum = 0.0, squares = 0.0;
  for (size_t k = from; k < x.size(); ++k)
  {
    const double a = std::hypot(x[k].re, x[k].im);
    sum += a;
    squares += a * a;
  }
  const double n = static_cast<double>(x.size() - from), mean = sum / n;
  return std::sqrt(std::max(0.0, squares / n - mean * mean)) / mean;
}
}  // namespace

TEST(BlindEqualiser, RestoresTheEnvelopeBehindAnEcho)
{
  struct
  {
    unsigned int delay;
    double level, phase;
  } const cases[] = {{1, 0.5, PI}, {1, 0.7, 0.5 * PI}, {2, 0.5, 0.0}, {3, 0.4, 2.0}};
  for (const auto& c : cases)
  {
    std::vector<ComplexType> x = Station(250000, c.delay, c.level, c.phase);
    const double before = EnvelopeSpread(x, 125000);
    cBlindEqualiser equaliser(8.0e-3f);
    equaliser.Engage(true);
    for (size_t at = 0; at < x.size(); at += 16384)
      equaliser.Process(x.data() + at,
                        static_cast<unsigned int>(std::min<size_t>(16384, x.size() - at)));
    const double after = EnvelopeSpread(x, 125000);
    EXPECT_GT(before, 0.1) << c.delay << " " << c.level;
    EXPECT_LT(after, 0.25 * before) << c.delay << " " << c.level;
  }
}

TEST(BlindEqualiser, LeavesACleanCarrierAndIsBoundedOnNoise)
{
  const std::vector<ComplexType> clean = Station(100000, 0, 0.0, 0.0);
  std::vector<ComplexType> x = clean;
  cBlindEqualiser equaliser(8.0e-3f);
  equaliser.Engage(true);
  equaliser.Process(x.data(), static_cast<unsigned int>(x.size()));
  double worst = 0.0;
  for (size_t k = 0; k < x.size(); ++k)
    worst = std::max(worst,
                     static_cast<double>(std::hypot(x[k].re - clean[k].re, x[k].im - clean[k].im)));
  EXPECT_LT(worst, 0.01 * 0.3);

  std::mt19937 rng(3);
  std::normal_distribution<float> normal(0.0f, 0.2f);
  std::vector<ComplexType> noise(500000);
  for (auto& v : noise)
    v = ComplexType{normal(rng), normal(rng)};
  noise[1000] = ComplexType{NAN, 1.0f};
  equaliser.Process(noise.data(), static_cast<unsigned int>(noise.size()));
  double power = 0.0;
  for (size_t k = 2000; k < noise.size(); ++k)
  {
    ASSERT_TRUE(std::isfinite(noise[k].re) && std::isfinite(noise[k].im)) << k;
    power += noise[k].re * noise[k].re + noise[k].im * noise[k].im;
  }
  // Never more than the bound's energy allows: the input's power (0.08) times MAX_ENERGY.
  EXPECT_LT(power / static_cast<double>(noise.size() - 2000), 0.08 * cBlindEqualiser::MAX_ENERGY);
}

TEST(BlindEqualiser, NotEngagedPassesTheBlock)
{
  std::vector<ComplexType> x = Station(10000, 2, 0.5, 1.0);
  const std::vector<ComplexType> in = x;
  cBlindEqualiser equaliser(8.0e-3f);
  equaliser.Process(x.data(), static_cast<unsigned int>(x.size()));
  for (size_t k = 0; k < x.size(); ++k)
    ASSERT_TRUE(x[k].re == in[k].re && x[k].im == in[k].im) << k;
  EXPECT_FALSE(equaliser.IsEngaged());
}
