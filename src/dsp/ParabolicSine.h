#pragma once
// The oscillator arithmetic shared by the phase-locked loops and the filter designs: the angle
// constants, the one-step reduction of an angle into [-π, π], the parabolic sine and cosine
// (scalar and four lanes), and the reduction of a loop phase that has passed 2π.

#include <cmath>

#include "DspVector.h"

namespace ParabolicSine
{
constexpr double TWO_PI = 6.283185307179586;
// The same in single precision, as the loops compute.
constexpr float PI_F = 3.14159265f;
constexpr float TWO_PI_F = 6.28318531f;
constexpr float HALF_PI_F = 1.57079632f;
// The parabola through sin x at 0, ±π/2 and ±π: 4/π·x − 4/π²·x·|x|.
constexpr float LINEAR = 1.27323954f;
constexpr float QUADRATIC = 0.405284735f;

// Brings an angle in [-3π, 3π] into [-π, π] with one step.
inline float WrapOnce(float x)
{
  if (x < -PI_F)
    return x + TWO_PI_F;
  if (x > PI_F)
    return x - TWO_PI_F;
  return x;
}

// sin x for x in [-π, π].
inline float Sine(float x) { return LINEAR * x - QUADRATIC * x * std::fabs(x); }

// cos x for x in [-π, π]: the sine of x + π/2, brought back below π once.
inline float Cosine(float x)
{
  float y = x + HALF_PI_F;
  if (y > PI_F)
    y -= TWO_PI_F;
  return Sine(y);
}

// The parabolic sine with the refinement step that brings its error down to about 0.1 %.
inline float RefinedSine(float x)
{
  const float y = Sine(x);
  return y + 0.225f * (y * std::fabs(y) - y);
}

// Sine in four lanes, with the scalar arithmetic (the products rounded before the difference).
inline Lanes4::Vec Sine4(Lanes4::Vec x)
{
  using namespace Lanes4;
  return MulSub(Mul(x, Splat(LINEAR)), Mul(x, Splat(QUADRATIC)), Abs(x));
}

// The remainder of a loop phase of at least 2π modulo 2π, in double precision. A phase below
// 4π (every phase a loop step can reach) needs one subtraction, which is exact there and equal
// to the library remainder; anything larger takes the library remainder.
inline float ReduceTurn(float phase)
{
  const double p = phase;
  return static_cast<float>(p < 2.0 * TWO_PI ? p - TWO_PI : std::fmod(p, TWO_PI));
}
}  // namespace ParabolicSine
