#pragma once
// Double-precision atan2 for per-sample phase detectors. The library's atan2 rounds correctly
// and so takes slow paths; this one stays within a few units in the last place of it (about
// one on average) at a fraction of the time, and matches it on zeros, infinities and NaN.
//
// Method: the octant is folded away (|y| <= |x|, then the range tan(π/8)..1 moved to
// -tan(π/8)..0 by atan(r) = π/4 + atan((r - 1) / (r + 1))), leaving atan t for |t| <= tan(π/8).
// There atan t = t + t·z·R(z) with z = t² and R a degree-10 polynomial (minimax for the error
// relative to t, 0.04 units in the last place), evaluated by Estrin's scheme so that its
// dependency chain stays short. The folded-away multiple of π/4 is added in two parts.
//
// The common case of a locked loop (x > 0, |y| <= tan(π/8)·x) takes one division and the
// polynomial; everything else takes a separate, slower path, and zeros, infinities, NaN and
// magnitudes beyond 2^1000 go to the library.
//
// The result depends only on IEEE double arithmetic in the order written here (the build keeps
// multiplies and adds unfused).

#include <cmath>

namespace FastAtan2Detail
{
// tan(π/8), rounded up by a few units: the polynomial covers z up to 0.1725, above tan²(π/8).
constexpr double TAN_PI_8 = 0.41421356237309503;
// A ratio |y/x| above this cannot underflow to zero.
constexpr double TINY_RATIO = 0x1p-1000;
constexpr double HUGE_MAGNITUDE = 0x1p1000;

// k·π/4 for k = 0..4, each as a double and the remainder to the exact value.
constexpr double QUARTER_PI_HI[5] = {0.0, 0.7853981633974483, 1.5707963267948966, 2.356194490192345,
                                     3.141592653589793};
constexpr double QUARTER_PI_LO[5] = {0.0, 3.061616997868383e-17, 6.123233995736766e-17,
                                     9.184850993605148e-17, 1.2246467991473532e-16};

// atan t for |t| <= tan(π/8).
inline double AtanReduced(double t)
{
  constexpr double c0 = -0.333333333333332, c1 = 0.1999999999995308, c2 = -0.1428571428012268,
                   c3 = 0.11111110778853993, c4 = -0.09090897603110601, c5 = 0.07692057119347942,
                   c6 = -0.06663065347169816, c7 = 0.05847584448722287, c8 = -0.05037834937221924,
                   c9 = 0.03802496313657785, c10 = -0.017861553865284506;
  const double z = t * t;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double z8 = z4 * z4;
  const double r01 = c0 + c1 * z, r23 = c2 + c3 * z, r45 = c4 + c5 * z, r67 = c6 + c7 * z;
  const double r89 = c8 + c9 * z;
  const double r03 = r01 + r23 * z2, r47 = r45 + r67 * z2, r810 = r89 + c10 * z2;
  const double r = (r03 + r47 * z4) + r810 * z8;
  return t + (t * z) * r;
}

// Every case that the inline fast path does not take.
__attribute__((noinline)) inline double Atan2General(double y, double x)
{
  const double ax = std::fabs(x), ay = std::fabs(y);
  // NaN fails both comparisons; zeros, infinities and extreme magnitudes take the library.
  if (!(ax > 0.0 && ay > 0.0) || !(ax < HUGE_MAGNITUDE && ay < HUGE_MAGNITUDE))
    return std::atan2(y, x);

  // atan2(|y|, |x|) = atan(n / d) or π/2 - atan(n / d), with n <= d.
  const bool swap = ay > ax;
  const double n = swap ? ax : ay, d = swap ? ay : ax;
  int k = 0;  // multiple of π/4 to add, with sign s on the reduced arctangent
  double t;
  if (n > TAN_PI_8 * d)
  {
    t = (n - d) / (n + d);
    k = 1;
  }
  else
    t = n / d;
  double r = AtanReduced(t);
  if (swap)
  {
    k = 2 - k;
    r = -r;
  }
  if (x < 0.0)
  {
    k = 4 - k;
    r = -r;
  }
  const double a = QUARTER_PI_HI[k] + (QUARTER_PI_LO[k] + r);
  return std::copysign(a, y);
}
}  // namespace FastAtan2Detail

// atan2(y, x) in double precision: the angle of (x, y) in [-π, π].
inline double FastAtan2(double y, double x)
{
  using namespace FastAtan2Detail;
  const double ay = std::fabs(y);
  // Written so that NaN, zero y and infinite x all fail the test.
  if (x > 0.0 && ay <= TAN_PI_8 * x && ay > TINY_RATIO * x)
    return AtanReduced(y / x);
  return Atan2General(y, x);
}
