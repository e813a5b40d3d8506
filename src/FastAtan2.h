#pragma once
// Fast single-precision atan2 for the FM discriminator, scalar and four lanes at a time.

#include <cmath>
#include <cstdint>
#include <cstring>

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
