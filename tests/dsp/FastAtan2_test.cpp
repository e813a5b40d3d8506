// The discriminator's fast atan2, scalar and four lanes at a time, against the library's in
// double precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "FastAtan2.h"

namespace
{
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double PI = 3.14159265358979323846;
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
