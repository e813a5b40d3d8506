#pragma once
// Double-precision atan2 for per-sample phase detectors. The library's atan2 rounds correctly
// and so takes slow paths; this one stays within two units in the last place of it (about
// 0.3 on average) at a fraction of the time, and matches it on zeros, infinities and NaN.
//
// Fast path, x > 0 and |y| <= x (a locked loop's phase error within ±45 degrees):
// atan(y/x) = t + t·W with t = y/x and W = z·P(z)/Q(z), z = t², a rational of degrees 5/6
// (minimax for the error relative to the result, 0.12 units in the last place). W is formed
// from X = x² and Y = y² as Y·P~(X, Y) / Q~(X, Y) with the homogeneous forms of P and Q, so it
// needs no quotient first and its chain runs beside the division t = y/x; the rounding of W
// reaches the result only damped by |W| <= 0.22.
//
// Every other case folds the octant away (|y| <= |x|, then the range tan(π/8)..1 moved to
// -tan(π/8)..0 by atan(r) = π/4 + atan((r - 1) / (r + 1))), leaving atan t for
// |t| <= tan(π/8): t + t·z·R(z) with a degree-10 polynomial R (minimax, 0.04 units in the last
// place); the folded-away multiple of π/4 is added in two parts. Zeros, infinities, NaN and
// magnitudes beyond 2^1000 go to the library.
//
// Both evaluations use Estrin's scheme, so that their dependency chains stay short. The result
// depends only on IEEE double arithmetic in the order written here (the build keeps multiplies
// and adds unfused).

#include <cmath>
#include <cstdint>
#include <cstring>

namespace FastAtan2Detail
{
// tan(π/8), rounded up by a few units: the polynomial covers z up to 0.1725, above tan²(π/8).
constexpr double TAN_PI_8 = 0.41421356237309503;
constexpr double HUGE_MAGNITUDE = 0x1p1000;
// Range of x for the fast path: the sixth powers of x stay normal numbers.
constexpr double FAST_MIN = 0x1p-64;
constexpr double FAST_MAX = 0x1p64;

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

// Sum of c_j·Y^j·X^(6-j), j = 0..6, from X, Y, their squares and cubes.
inline double Homogeneous6(double X, double Y, double X2, double Y2, double X3, double Y3,
                           double c0, double c1, double c2, double c3, double c4, double c5,
                           double c6)
{
  const double l01 = c0 * X + c1 * Y, l23 = c2 * X + c3 * Y, l4 = c4 * Y, l56 = c5 * X + c6 * Y;
  const double m03 = l01 * X2 + l23 * Y2;  // c0·X³ + c1·X²Y + c2·XY² + c3·Y³
  const double m46 = l4 * X2 + l56 * Y2;   // c4·X²Y + c5·XY² + c6·Y³
  return m03 * X3 + m46 * Y3;
}

// atan(y/x) for x in [FAST_MIN, FAST_MAX] and |y| <= x.
inline double AtanHalfQuadrant(double y, double x)
{
  constexpr double p0 = -0.33333333333333137, p1 = -0.7468167736947784, p2 = -0.5857325604757567,
                   p3 = -0.19104129261885258, p4 = -0.02373465218170888,
                   p5 = -0.0007503189872693925;
  constexpr double q0 = 1.0, q1 = 2.840450321083807, q2 = 3.0328964455235274,
                   q3 = 1.5088592263195704, q4 = 0.35079623385359426, q5 = 0.033141167092944984,
                   q6 = 0.0008315820962015019;
  const double t = y / x;
  const double X = x * x, Y = y * y;
  const double X2 = X * X, Y2 = Y * Y, X3 = X2 * X, Y3 = Y2 * Y;
  const double q = Homogeneous6(X, Y, X2, Y2, X3, Y3, q0, q1, q2, q3, q4, q5, q6);
  const double yp = Homogeneous6(X, Y, X2, Y2, X3, Y3, 0.0, p0, p1, p2, p3, p4, p5);
  return t + t * (yp / q);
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
  // NaN fails every comparison.
  if (x > FAST_MIN && x < FAST_MAX && std::fabs(y) <= x)
    return AtanHalfQuadrant(y, x);
  return Atan2General(y, x);
}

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

// Four lanes of single-precision arithmetic for the discriminator and the loops beside it:
// NEON intrinsics on ARMv7 (the compilers do not use NEON for plain vector code there, since
// NEON flushes subnormal numbers to zero; no signal of this system comes near them), GCC/clang
// vector extensions elsewhere (one SSE register on x86-64).
#if defined(__ARM_NEON) && !defined(__aarch64__)
#include <arm_neon.h>

namespace Lanes4
{
typedef float32x4_t Vec;
typedef uint32x4_t Mask;

inline Vec Load(const float* p) { return vld1q_f32(p); }
inline void Store(float* p, Vec v) { vst1q_f32(p, v); }
inline Vec Splat(float x) { return vdupq_n_f32(x); }
inline Vec Add(Vec a, Vec b) { return vaddq_f32(a, b); }
inline Vec Sub(Vec a, Vec b) { return vsubq_f32(a, b); }
inline Vec Mul(Vec a, Vec b) { return vmulq_f32(a, b); }
// acc + a·b and acc - a·b, each product rounded before the sum.
inline Vec MulAdd(Vec acc, Vec a, Vec b) { return vmlaq_f32(acc, a, b); }
inline Vec MulSub(Vec acc, Vec a, Vec b) { return vmlsq_f32(acc, a, b); }
inline Vec Abs(Vec a) { return vabsq_f32(a); }
inline Vec Max(Vec a, Vec b) { return vmaxq_f32(a, b); }
inline Vec Min(Vec a, Vec b) { return vminq_f32(a, b); }
// |a| > |b|; x < 0 (-0 is not). (vcgtq_f32 itself is written as a plain vector comparison,
// which the compiler splits into scalar comparisons on this target.)
inline Mask AbsGreater(Vec a, Vec b) { return vcagtq_f32(a, b); }
inline Mask Negative(Vec x)
{
  return vcgtq_u32(vreinterpretq_u32_f32(x), vdupq_n_u32(0x80000000u));
}
inline Mask Equal(Vec a, Vec b) { return vceqq_f32(a, b); }
inline Mask And(Mask a, Mask b) { return vandq_u32(a, b); }
// a where the mask is set, else b.
inline Vec Select(Mask m, Vec a, Vec b) { return vbslq_f32(m, a, b); }
// a / b from the reciprocal estimate and two Newton steps (within a few units in the last
// place for normal b; b = 0 gives an infinite or NaN quotient).
inline Vec Divide(Vec a, Vec b)
{
  float32x4_t r = vrecpeq_f32(b);
  r = vmulq_f32(vrecpsq_f32(b, r), r);
  r = vmulq_f32(vrecpsq_f32(b, r), r);
  return vmulq_f32(a, r);
}
// Four complex samples (re, im pairs) split into real and imaginary parts.
inline void LoadComplex(const float* p, Vec& re, Vec& im)
{
  const float32x4x2_t v = vld2q_f32(p);
  re = v.val[0];
  im = v.val[1];
}
// [a3, b0, b1, b2] and [a2, a3, b0, b1]: the samples one and two before those of b.
inline Vec Before1(Vec a, Vec b) { return vextq_f32(a, b, 3); }
inline Vec Before2(Vec a, Vec b) { return vextq_f32(a, b, 2); }
inline float SumLanes(Vec v)
{
  const float32x2_t h = vadd_f32(vget_low_f32(v), vget_high_f32(v));
  return vget_lane_f32(vpadd_f32(h, h), 0);
}
// The sums of the lanes of a, b, c and d, in that order.
inline Vec SumsOfFour(Vec a, Vec b, Vec c, Vec d)
{
  const float32x2_t ab = vpadd_f32(vadd_f32(vget_low_f32(a), vget_high_f32(a)),
                                   vadd_f32(vget_low_f32(b), vget_high_f32(b)));
  const float32x2_t cd = vpadd_f32(vadd_f32(vget_low_f32(c), vget_high_f32(c)),
                                   vadd_f32(vget_low_f32(d), vget_high_f32(d)));
  return vcombine_f32(ab, cd);
}
}  // namespace Lanes4
#else
namespace Lanes4
{
typedef float Vec __attribute__((vector_size(16)));
typedef int32_t Mask __attribute__((vector_size(16)));

inline Vec Load(const float* p)
{
  Vec v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline void Store(float* p, Vec v) { std::memcpy(p, &v, sizeof(v)); }
inline Vec Splat(float x) { return Vec{x, x, x, x}; }
inline Vec Add(Vec a, Vec b) { return a + b; }
inline Vec Sub(Vec a, Vec b) { return a - b; }
inline Vec Mul(Vec a, Vec b) { return a * b; }
inline Vec MulAdd(Vec acc, Vec a, Vec b) { return acc + a * b; }
inline Vec MulSub(Vec acc, Vec a, Vec b) { return acc - a * b; }
inline Vec Abs(Vec a)
{
  return reinterpret_cast<Vec>(reinterpret_cast<Mask>(a) &
                               Mask{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX});
}
inline Mask AbsGreater(Vec a, Vec b) { return Abs(a) > Abs(b); }
inline Mask Negative(Vec x) { return x < Vec{0.0f, 0.0f, 0.0f, 0.0f}; }
inline Mask Equal(Vec a, Vec b) { return a == b; }
inline Mask And(Mask a, Mask b) { return a & b; }
inline Vec Select(Mask m, Vec a, Vec b)
{
  return reinterpret_cast<Vec>((reinterpret_cast<Mask>(a) & m) | (reinterpret_cast<Mask>(b) & ~m));
}
// (Which operand a NaN gives differs from NEON's, where it gives NaN.)
inline Vec Max(Vec a, Vec b) { return Select(b > a, b, a); }
inline Vec Min(Vec a, Vec b) { return Select(a > b, b, a); }
inline Vec Divide(Vec a, Vec b) { return a / b; }
inline void LoadComplex(const float* p, Vec& re, Vec& im)
{
  const Vec lo = Load(p), hi = Load(p + 4);
  re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
  im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
}
inline Vec Before1(Vec a, Vec b) { return __builtin_shufflevector(a, b, 3, 4, 5, 6); }
inline Vec Before2(Vec a, Vec b) { return __builtin_shufflevector(a, b, 2, 3, 4, 5); }
inline float SumLanes(Vec v) { return (v[0] + v[2]) + (v[1] + v[3]); }
inline Vec SumsOfFour(Vec a, Vec b, Vec c, Vec d)
{
  return Vec{SumLanes(a), SumLanes(b), SumLanes(c), SumLanes(d)};
}
}  // namespace Lanes4
#endif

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
