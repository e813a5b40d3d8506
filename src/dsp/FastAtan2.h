#pragma once
// Fast single-precision atan2 for the FM discriminator, scalar and four lanes at a time.

#include <cmath>

#include "DspVector.h"

// atan2(y, x) in single precision for discriminators, within 1.2e-5 radians of the exact
// angle: the octant is folded away (t = min/max of |x| and |y| in [0, 1]), atan t is a
// degree-9 odd polynomial (weighted least-squares fit to the minimax error), and the octant is
// restored by selects. There is no serial dependency between calls. atan2(0, 0) is 0; NaN in
// gives NaN out, and so do two infinities.
inline float FastAtan2f(float y, float x)
{
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float hi = ax > ay ? ax : ay, lo = ax > ay ? ay : ax;
  const float t = lo / (hi > 0.0f ? hi : 1.0f);
  const float z = t * t;
  const float p =
    0.999866332f +
    z * (-0.330304798f + z * (0.180159301f + z * (-0.0851563297f + z * 0.0208450957f)));
  float a = t * p;
  a = ay > ax ? 1.57079633f - a : a;
  a = x < 0.0f ? 3.14159265f - a : a;
  a = y < 0.0f ? -a : a;
  return ((x == x) & (y == y)) ? a : x + y;
}

// FastAtan2f in four lanes: the same polynomial and octant selects (the quotient on NEON from
// the reciprocal estimate, which moves the angle by a few units in the last place).
inline Lanes4::Vec FastAtan2f4(Lanes4::Vec y, Lanes4::Vec x)
{
  using namespace Lanes4;
  const Vec zero = Splat(0.0f);
  const Vec ax = Abs(x), ay = Abs(y);
  const Vec hi = Max(ax, ay), lo = Min(ax, ay);
  // (The smallest normal number in place of 0, so that atan2(0, 0) is 0.)
  const Vec t = Divide(lo, Max(hi, Splat(1.17549435e-38f)));
  const Vec z = Mul(t, t);
  Vec p = MulAdd(Splat(-0.0851563297f), z, Splat(0.0208450957f));
  p = MulAdd(Splat(0.180159301f), z, p);
  p = MulAdd(Splat(-0.330304798f), z, p);
  p = MulAdd(Splat(0.999866332f), z, p);
  Vec a = Mul(t, p);
  a = Select(AbsGreater(y, x), Sub(Splat(1.57079633f), a), a);
  a = Select(Negative(x), Sub(Splat(3.14159265f), a), a);
  a = Select(Negative(y), Sub(zero, a), a);
  return Select(And(Equal(x, x), Equal(y, y)), a, Add(x, y));
}
