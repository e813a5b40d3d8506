#pragma once
// The oscillator arithmetic shared by the phase-locked loops: the one-step reduction of an
// angle into [-π, π], the parabolic sine and cosine, and the reduction of a loop phase that
// has passed 2π.

#include <cmath>

namespace ParabolicSine
{
constexpr double TWO_PI = 6.283185307179586;

// Brings an angle in [-3π, 3π] into [-π, π] with one step.
inline float WrapOnce(float x)
{
  if (x < -3.14159265f)
    return x + 6.28318531f;
  if (x > 3.14159265f)
    return x - 6.28318531f;
  return x;
}

// sin x for x in [-π, π].
inline float Sine(float x) { return 1.27323954f * x - 0.405284735f * x * std::fabs(x); }

// cos x for x in [-π, π]: the sine of x + π/2, brought back below π once.
inline float Cosine(float x)
{
  float y = x + 1.57079632f;
  if (y > 3.14159265f)
    y -= 6.28318531f;
  return Sine(y);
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
