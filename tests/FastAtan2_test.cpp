// Fast atan2 against the library's: special values exactly, a few million random and edge
// inputs within a small distance in units in the last place, and the float the phase
// detectors store equal to the library's but for rare neighbours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "FastAtan2.h"

namespace
{
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double PI = 3.14159265358979323846;

// Distance of two finite numbers in units in the last place (adjacent values are 1 apart, +0
// and -0 are 0 apart); Int is the signed integer of the same size as Float.
template <typename Float, typename Int>
uint64_t UlpDistance(Float a, Float b)
{
  auto key = [](Float v) {
    Int i;
    std::memcpy(&i, &v, sizeof i);
    return i < 0 ? -static_cast<int64_t>(i & std::numeric_limits<Int>::max())
                 : static_cast<int64_t>(i);
  };
  const int64_t ka = key(a), kb = key(b);
  return ka > kb ? static_cast<uint64_t>(ka) - static_cast<uint64_t>(kb)
                 : static_cast<uint64_t>(kb) - static_cast<uint64_t>(ka);
}

bool SameBits(double a, double b)
{
  uint64_t ka = 0, kb = 0;
  std::memcpy(&ka, &a, sizeof a);
  std::memcpy(&kb, &b, sizeof b);
  return ka == kb;
}

// Special operands: the library's result bit for bit (NaN for NaN).
TEST(FastAtan2, SpecialOperandsGiveTheLibraryResult)
{
  const double values[] = {0.0,        -0.0,     INF,       -INF,
                           NaN,        1.0,      -1.0,      0x1p-1074,
                           -0x1p-1074, 0x1p1000, -0x1p1023, std::numeric_limits<double>::max()};
  for (double y : values)
    for (double x : values)
    {
      const bool special =
        y == 0.0 || x == 0.0 || std::isinf(y) || std::isinf(x) || std::isnan(y) || std::isnan(x);
      if (!special)
        continue;
      const double want = std::atan2(y, x), got = FastAtan2(y, x);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << "atan2(" << y << ", " << x << ")";
      else
        EXPECT_TRUE(SameBits(want, got))
          << "atan2(" << y << ", " << x << ") = " << got << ", want " << want;
    }
}

// Operand pairs the phase detectors and a general caller may pass.
std::vector<std::pair<double, double>> Operands()
{
  std::mt19937_64 rng(20240613);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::pair<double, double>> ops;
  auto randomFloat = [&] {
    uint32_t bits = static_cast<uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return static_cast<double>(f);
  };
  // Any float bit patterns (subnormal, huge, infinite, NaN included).
  ops.reserve(ops.size() + 1000000);
  for (int k = 0; k < 1000000; ++k)
    ops.emplace_back(randomFloat(), randomFloat());
  // Any angle, magnitudes from 2^-140 to 2^120, rounded to floats as the detectors pass them.
  for (int k = 0; k < 2000000; ++k)
  {
    const double angle = (2.0 * unit(rng) - 1.0) * PI;
    const double mag = std::ldexp(1.0 + unit(rng), static_cast<int>(unit(rng) * 260.0) - 140);
    ops.emplace_back(static_cast<float>(mag * std::sin(angle)),
                     static_cast<float>(mag * std::cos(angle)));
  }
  // Small angles about the positive axis, the locked loop's usual case.
  for (int k = 0; k < 1000000; ++k)
  {
    const double angle = (2.0 * unit(rng) - 1.0) * 0.5;
    const double mag = 0.01 + unit(rng);
    ops.emplace_back(static_cast<float>(mag * std::sin(angle)),
                     static_cast<float>(mag * std::cos(angle)));
  }
  // Close to every boundary of the folding (multiples of π/8) and to ±π, and near the axes.
  for (int k = 0; k < 1000000; ++k)
  {
    const int octant = static_cast<int>(unit(rng) * 17.0) - 8;
    const double angle = octant * PI / 8.0 + (2.0 * unit(rng) - 1.0) *
                                               std::ldexp(1.0, -static_cast<int>(unit(rng) * 40.0));
    ops.emplace_back(static_cast<float>(std::sin(angle)), static_cast<float>(std::cos(angle)));
  }
  for (int k = 0; k < 200000; ++k)
  {
    const double tiny = std::ldexp(unit(rng), -static_cast<int>(unit(rng) * 1000.0));
    const double big = (k & 1 ? -1.0 : 1.0) * (0.5 + unit(rng));
    if (k & 2)
      ops.emplace_back(k & 4 ? tiny : -tiny, big);
    else
      ops.emplace_back(big, k & 4 ? tiny : -tiny);
  }
  // General doubles: any bit patterns below 2^1000.
  for (int k = 0; k < 500000; ++k)
  {
    auto randomDouble = [&] {
      uint64_t bits = rng();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    };
    ops.emplace_back(randomDouble(), randomDouble());
  }
  return ops;
}

TEST(FastAtan2, CloseToTheLibraryAndTheSameFloat)
{
  uint64_t worst = 0, floatDiffers = 0, finite = 0;
  uint64_t worstFloat = 0;
  for (const auto& [y, x] : Operands())
  {
    const double want = std::atan2(y, x), got = FastAtan2(y, x);
    if (std::isnan(want))
    {
      EXPECT_TRUE(std::isnan(got)) << "atan2(" << y << ", " << x << ")";
      continue;
    }
    ++finite;
    const uint64_t ulp = UlpDistance<double, int64_t>(want, got);
    if (ulp > worst)
      worst = ulp;
    EXPECT_LE(ulp, 2u) << "atan2(" << y << ", " << x << ") = " << got << ", want " << want;
    EXPECT_EQ(std::signbit(want), std::signbit(got)) << "atan2(" << y << ", " << x << ")";
    const float wantF = static_cast<float>(want), gotF = static_cast<float>(got);
    if (wantF != gotF || std::signbit(wantF) != std::signbit(gotF))
    {
      ++floatDiffers;
      const uint64_t d = UlpDistance<float, int32_t>(wantF, gotF);
      if (d > worstFloat)
        worstFloat = d;
    }
  }
  EXPECT_LE(worstFloat, 1u);
  // A float differs only where the exact angle lies within a few double units of a point
  // halfway between two floats: about one case in 10^8.
  EXPECT_LE(floatDiffers * 1000000, finite);
  std::printf("%llu finite results: at most %llu ulp from the library; %llu floats differ (at most "
              "%llu ulp)\n",
              static_cast<unsigned long long>(finite), static_cast<unsigned long long>(worst),
              static_cast<unsigned long long>(floatDiffers),
              static_cast<unsigned long long>(worstFloat));
}
}  // namespace

// The single-precision form for the discriminator, and its four-lane form: within 1.2e-5
// radians of the exact angle in every octant and over many magnitudes, 0 for (0, 0), NaN for
// NaN.
TEST(FastAtan2f, CloseToTheExactAngleEverywhere)
{
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> angle(-PI, PI), exponent(-20.0, 20.0);
  double worst = 0.0, worstLanes = 0.0;
  // Both forms at four points (y[k], x[k]); lanes with a NaN must give NaN.
  auto check = [&](const float(&y)[4], const float(&x)[4]) {
    float lanes[4];
    Lanes4::Store(lanes, FastAtan2f4(Lanes4::Load(y), Lanes4::Load(x)));
    for (int k = 0; k < 4; ++k)
    {
      const double exact = std::atan2(static_cast<double>(y[k]), static_cast<double>(x[k]));
      if (std::isnan(exact))
      {
        EXPECT_TRUE(std::isnan(FastAtan2f(y[k], x[k])) && std::isnan(lanes[k]));
        continue;
      }
      worst = std::max(worst, std::fabs(FastAtan2f(y[k], x[k]) - exact));
      worstLanes = std::max(worstLanes, std::fabs(lanes[k] - exact));
    }
  };
  for (int i = 0; i < 250000; ++i)
  {
    float x[4], y[4];
    for (int k = 0; k < 4; ++k)
    {
      const double a = angle(rng), r = std::exp2(exponent(rng));
      x[k] = static_cast<float>(r * std::cos(a));
      y[k] = static_cast<float>(r * std::sin(a));
    }
    check(y, x);
  }
  const float nan = static_cast<float>(NaN);
  check({0.0f, 1.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, -1.0f});
  check({1.0f, -1.0f, 1.0f, -1.0f}, {1.0f, 1.0f, -1.0f, -1.0f});
  check({0.0f, nan, 1.0f, nan}, {0.0f, 1.0f, nan, nan});
  EXPECT_LT(worst, 1.2e-5);
  EXPECT_LT(worstLanes, 1.2e-5);
  EXPECT_EQ(FastAtan2f(0.0f, 0.0f), 0.0f);
  float zero[4];
  Lanes4::Store(zero, FastAtan2f4(Lanes4::Splat(0.0f), Lanes4::Splat(0.0f)));
  EXPECT_EQ(zero[0], 0.0f);
}
