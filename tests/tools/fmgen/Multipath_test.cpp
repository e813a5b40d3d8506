// The generator's echoes: a static echo adds the signal delayed (whole or fractional samples)
// with its level and phase; a turning echo moves its copy by the turning rate; chunking does
// not change the output.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "fmgen/Multipath.h"

using namespace fmgen;

namespace
{
constexpr double kFs = 1e6;
constexpr double kPi = 3.14159265358979323846;

std::vector<std::complex<float>> Tone(double f, size_t n)
{
  std::vector<std::complex<float>> x(n);
  for (size_t k = 0; k < n; ++k)
    x[k] = std::polar(1.0f, static_cast<float>(2.0 * kPi * f * k / kFs));
  return x;
}

// The complex amplitude of e^(j2πft) in x from `from` on.
std::complex<double> Project(const std::vector<std::complex<float>>& x, double f, size_t from)
{
  std::complex<double> sum;
  for (size_t k = from; k < x.size(); ++k)
    sum += std::complex<double>(x[k]) * std::polar(1.0, -2.0 * kPi * f * k / kFs);
  return sum / static_cast<double>(x.size() - from);
}
}  // namespace

// The direct signal comes LATENCY samples late; the echo adds level·e^(jφ)·e^(−j2πfτ).
TEST(FmgenMultipath, StaticEchoAddsTheDelayedSignal)
{
  struct
  {
    double delayUs, levelDb, phaseDeg, f;
  } const cases[] = {{2.0, -6.0, 0.0, -250000.0},
                     {5.0, -3.0, 90.0, 120000.0},
                     {2.5, -6.0, 30.0, -330000.0},
                     {9.77, -1.0, 180.0, 300000.0}};
  for (const auto& c : cases)
  {
    const size_t n = 20000;
    std::vector<std::complex<float>> x = Tone(c.f, n);
    cMultipath echo({{c.delayUs, c.levelDb, 0.0, c.phaseDeg * kPi / 180.0}}, kFs);
    ASSERT_TRUE(echo.IsActive());
    echo.Apply(x.data(), n);
    const double t = c.delayUs * 1e-6;
    const std::complex<double> expected =
      std::polar(1.0, -2.0 * kPi * c.f * cMultipath::LATENCY / kFs) *
      (1.0 + std::pow(10.0, c.levelDb / 20.0) * std::polar(1.0, c.phaseDeg * kPi / 180.0) *
               std::polar(1.0, -2.0 * kPi * c.f * t));
    const std::complex<double> got = Project(x, c.f, 200);
    EXPECT_LT(std::abs(got - expected), 1e-3) << c.delayUs << " us at " << c.f << " Hz";
  }
}

// An echo turning at 10 Hz moves its share to f + 10 Hz; the direct signal stays at f. The
// same in chunks of odd sizes.
TEST(FmgenMultipath, TurningEchoMovesByItsRate)
{
  const size_t n = 201000;  // 0.2 s after the first 1000: whole turns of both
  const double f = 100000.0;
  std::vector<std::complex<float>> whole = Tone(f, n), chunks = whole;
  const std::vector<cEcho> echoes = {{5.0, -3.0, 10.0, 0.0}};
  cMultipath a(echoes, kFs), b(echoes, kFs);
  a.Apply(whole.data(), n);
  for (size_t at = 0, size = 1; at < n; at += size, size = size * 3 + 1)
    b.Apply(chunks.data() + at, std::min(size, n - at));
  EXPECT_EQ(whole, chunks);
  EXPECT_NEAR(std::abs(Project(whole, f, 1000)), 1.0, 1e-3);
  EXPECT_NEAR(std::abs(Project(whole, f + 10.0, 1000)), std::pow(10.0, -3.0 / 20.0), 1e-3);
}

// A looped recording gets its echo without latency and continuously across its end.
TEST(FmgenMultipath, LoopedRecordingHasNoLatency)
{
  const double f = 50000.0;  // a whole number of turns in the recording
  std::vector<std::complex<float>> x = Tone(f, 10000);
  cMultipath echo({{3.0, -6.0, 0.0, 0.0}}, kFs);
  echo.ApplyLooped(x);
  const std::complex<double> expected =
    1.0 + std::pow(10.0, -6.0 / 20.0) * std::polar(1.0, -2.0 * kPi * f * 3e-6);
  for (size_t k : {size_t(0), size_t(1), size_t(5000), size_t(9999)})
    EXPECT_LT(
      std::abs(std::complex<double>(x[k]) - expected * std::polar(1.0, 2.0 * kPi * f * k / kFs)),
      1e-3)
      << k;
}
