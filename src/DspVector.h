#pragma once
// Eight-lane float vectors for the filters' inner loops. The lanes always hold eight
// different outputs, each accumulating its own terms in its own order, so the results are
// those of the scalar formulas bit for bit.
//
// Two back ends with one interface:
// - GCC/clang vector extensions (x86-64, AArch64, anything else). On x86-64 the hot kernels
//   are built twice, for AVX2 and for the baseline, and the loader picks one.
// - ARMv7 NEON intrinsics. The compilers never use NEON for plain vector code in 32-bit ARM
//   (NEON flushes subnormal numbers to zero, unlike the VFP unit), so there the lanes are
//   written with intrinsics: every operation is still one IEEE single-precision operation
//   rounded to nearest; only subnormal operands and results (magnitudes below 1.2e-38, far
//   below any signal or coefficient of this system) are flushed to zero.
//
// Helpers hand vectors back through reference parameters: returning 32-byte vectors by value
// would tie them to an x86 calling convention that differs between the two clones.

#include <cstddef>
#include <cstdint>
#include <cstring>

// ThreadSanitizer cannot run the clones' resolvers (they run before its runtime is set up),
// so a TSan build keeps the default code only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VANTREL_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VANTREL_SIMD_CLONES
#endif

#define VANTREL_ALWAYS_INLINE inline __attribute__((always_inline))

#if defined(__ARM_NEON) && !defined(__aarch64__)
#define VANTREL_NEON_LANES 1
#include <arm_neon.h>

struct VecF8
{
  float32x4_t lo, hi;  // lanes 0..3 and 4..7

  VANTREL_ALWAYS_INLINE VecF8& operator+=(const VecF8& o)
  {
    lo = vaddq_f32(lo, o.lo);
    hi = vaddq_f32(hi, o.hi);
    return *this;
  }
};

VANTREL_ALWAYS_INLINE VecF8 operator+(const VecF8& a, const VecF8& b)
{
  return VecF8{vaddq_f32(a.lo, b.lo), vaddq_f32(a.hi, b.hi)};
}
VANTREL_ALWAYS_INLINE VecF8 operator-(const VecF8& a, const VecF8& b)
{
  return VecF8{vsubq_f32(a.lo, b.lo), vsubq_f32(a.hi, b.hi)};
}
VANTREL_ALWAYS_INLINE VecF8 operator*(const VecF8& a, const VecF8& b)
{
  return VecF8{vmulq_f32(a.lo, b.lo), vmulq_f32(a.hi, b.hi)};
}
VANTREL_ALWAYS_INLINE VecF8 operator*(const VecF8& a, float s)
{
  return VecF8{vmulq_n_f32(a.lo, s), vmulq_n_f32(a.hi, s)};
}
VANTREL_ALWAYS_INLINE VecF8 operator+(const VecF8& a, float s)
{
  const float32x4_t v = vdupq_n_f32(s);
  return VecF8{vaddq_f32(a.lo, v), vaddq_f32(a.hi, v)};
}
#else
typedef float VecF8 __attribute__((vector_size(32)));
typedef int VecI8 __attribute__((vector_size(32)));
#endif

namespace dspvec
{
#if defined(VANTREL_NEON_LANES)
VANTREL_ALWAYS_INLINE void Load(VecF8& v, const float* p)
{
  v.lo = vld1q_f32(p);
  v.hi = vld1q_f32(p + 4);
}

VANTREL_ALWAYS_INLINE void Store(float* p, const VecF8& v)
{
  vst1q_f32(p, v.lo);
  vst1q_f32(p + 4, v.hi);
}

VANTREL_ALWAYS_INLINE void Splat(VecF8& v, float x)
{
  v.lo = v.hi = vdupq_n_f32(x);
}

// 4 x 4 transpose of rows a, b, c, d (in place).
VANTREL_ALWAYS_INLINE void Transpose4(float32x4_t& a, float32x4_t& b, float32x4_t& c, float32x4_t& d)
{
  const float32x4x2_t ab = vtrnq_f32(a, b);
  const float32x4x2_t cd = vtrnq_f32(c, d);
  a = vcombine_f32(vget_low_f32(ab.val[0]), vget_low_f32(cd.val[0]));
  b = vcombine_f32(vget_low_f32(ab.val[1]), vget_low_f32(cd.val[1]));
  c = vcombine_f32(vget_high_f32(ab.val[0]), vget_high_f32(cd.val[0]));
  d = vcombine_f32(vget_high_f32(ab.val[1]), vget_high_f32(cd.val[1]));
}

// Transposes eight rows of eight: element k of row i becomes element i of row k.
VANTREL_ALWAYS_INLINE void Transpose8(VecF8& r0, VecF8& r1, VecF8& r2, VecF8& r3, VecF8& r4, VecF8& r5, VecF8& r6,
                                      VecF8& r7)
{
  // Blocks [A B; C D] of 4 x 4 become [A' C'; B' D'].
  Transpose4(r0.lo, r1.lo, r2.lo, r3.lo);
  Transpose4(r0.hi, r1.hi, r2.hi, r3.hi);
  Transpose4(r4.lo, r5.lo, r6.lo, r7.lo);
  Transpose4(r4.hi, r5.hi, r6.hi, r7.hi);
  float32x4_t t;
  t = r0.hi; r0.hi = r4.lo; r4.lo = t;
  t = r1.hi; r1.hi = r5.lo; r5.lo = t;
  t = r2.hi; r2.hi = r6.lo; r6.lo = t;
  t = r3.hi; r3.hi = r7.lo; r7.lo = t;
}

// Complex samples a = (x0..x3), b = (x4..x7) as re, im pairs: real and imaginary parts.
VANTREL_ALWAYS_INLINE void Deinterleave(const VecF8& a, const VecF8& b, VecF8& re, VecF8& im)
{
  const float32x4x2_t ua = vuzpq_f32(a.lo, a.hi);
  const float32x4x2_t ub = vuzpq_f32(b.lo, b.hi);
  re = VecF8{ua.val[0], ub.val[0]};
  im = VecF8{ua.val[1], ub.val[1]};
}

// The inverse: re, im to pairs, samples 0..3 in lo, 4..7 in hi.
VANTREL_ALWAYS_INLINE void Interleave(const VecF8& re, const VecF8& im, VecF8& lo, VecF8& hi)
{
  const float32x4x2_t zl = vzipq_f32(re.lo, im.lo);
  const float32x4x2_t zh = vzipq_f32(re.hi, im.hi);
  lo = VecF8{zl.val[0], zl.val[1]};
  hi = VecF8{zh.val[0], zh.val[1]};
}

// (v1, v0, v3, v2, ...)
VANTREL_ALWAYS_INLINE void SwapPairs(VecF8& out, const VecF8& v)
{
  out = VecF8{vrev64q_f32(v.lo), vrev64q_f32(v.hi)};
}

// (v0, v0, v2, v2, ...) and (v1, v1, v3, v3, ...)
VANTREL_ALWAYS_INLINE void DupEvens(VecF8& out, const VecF8& v)
{
  out = VecF8{vtrnq_f32(v.lo, v.lo).val[0], vtrnq_f32(v.hi, v.hi).val[0]};
}
VANTREL_ALWAYS_INLINE void DupOdds(VecF8& out, const VecF8& v)
{
  out = VecF8{vtrnq_f32(v.lo, v.lo).val[1], vtrnq_f32(v.hi, v.hi).val[1]};
}

// (v0, v0, v1, v1, v2, v2, v3, v3) and (v4, v4, ..., v7, v7)
VANTREL_ALWAYS_INLINE void DupLowHalf(VecF8& out, const VecF8& v)
{
  const float32x4x2_t z = vzipq_f32(v.lo, v.lo);
  out = VecF8{z.val[0], z.val[1]};
}
VANTREL_ALWAYS_INLINE void DupHighHalf(VecF8& out, const VecF8& v)
{
  const float32x4x2_t z = vzipq_f32(v.hi, v.hi);
  out = VecF8{z.val[0], z.val[1]};
}

VANTREL_ALWAYS_INLINE void Abs(VecF8& v)
{
  v.lo = vabsq_f32(v.lo);
  v.hi = vabsq_f32(v.hi);
}

// Sign of lanes 0, 2, 4, 6 inverted (exact).
VANTREL_ALWAYS_INLINE void NegateEvens(VecF8& v)
{
  const uint32x4_t m = {0x80000000u, 0u, 0x80000000u, 0u};
  v.lo = vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(v.lo), m));
  v.hi = vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(v.hi), m));
}

// out = a > b ? ifTrue : ifFalse, lane by lane.
VANTREL_ALWAYS_INLINE void SelectGreater(VecF8& out, const VecF8& a, const VecF8& b, const VecF8& ifTrue,
                                         const VecF8& ifFalse)
{
  out = VecF8{vbslq_f32(vcgtq_f32(a.lo, b.lo), ifTrue.lo, ifFalse.lo),
              vbslq_f32(vcgtq_f32(a.hi, b.hi), ifTrue.hi, ifFalse.hi)};
}
// Element k of the eight rows at row[L] + offset (L = 0..7) into out[k]: loads and a
// transpose in one step.
VANTREL_ALWAYS_INLINE void LoadTransposed8(const float* const* row, ptrdiff_t offset, VecF8& o0, VecF8& o1, VecF8& o2,
                                           VecF8& o3, VecF8& o4, VecF8& o5, VecF8& o6, VecF8& o7)
{
  Load(o0, row[0] + offset);
  Load(o1, row[1] + offset);
  Load(o2, row[2] + offset);
  Load(o3, row[3] + offset);
  Load(o4, row[4] + offset);
  Load(o5, row[5] + offset);
  Load(o6, row[6] + offset);
  Load(o7, row[7] + offset);
  Transpose8(o0, o1, o2, o3, o4, o5, o6, o7);
}
#else
VANTREL_ALWAYS_INLINE void Load(VecF8& v, const float* p)
{
  std::memcpy(&v, p, sizeof(VecF8));
}

VANTREL_ALWAYS_INLINE void Store(float* p, const VecF8& v)
{
  std::memcpy(p, &v, sizeof(VecF8));
}

// Every lane x. (Written as a product with a vector of ones, which is exact for every x:
// in the target-cloned kernels this form becomes a broadcast, a lane-by-lane constructor
// does not. In inner loops write vector-scalar products, which broadcast by themselves.)
VANTREL_ALWAYS_INLINE void Splat(VecF8& v, float x)
{
  const VecF8 ones = {1, 1, 1, 1, 1, 1, 1, 1};
  v = ones * x;
}

// 4 x 4 transposes within each half of four rows (in place): element k of row i becomes
// element i of row k, in the low halves and in the high halves separately.
VANTREL_ALWAYS_INLINE void TransposeHalves(VecF8& a, VecF8& b, VecF8& c, VecF8& d)
{
  const VecF8 s0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
  const VecF8 s1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
  const VecF8 s2 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
  const VecF8 s3 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
  a = __builtin_shufflevector(s0, s2, 0, 1, 8, 9, 4, 5, 12, 13);
  b = __builtin_shufflevector(s0, s2, 2, 3, 10, 11, 6, 7, 14, 15);
  c = __builtin_shufflevector(s1, s3, 0, 1, 8, 9, 4, 5, 12, 13);
  d = __builtin_shufflevector(s1, s3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Transposes eight rows of eight: element k of row i becomes element i of row k. The rows
// are named references so that they stay in registers.
VANTREL_ALWAYS_INLINE void Transpose8(VecF8& r0, VecF8& r1, VecF8& r2, VecF8& r3, VecF8& r4, VecF8& r5, VecF8& r6,
                                      VecF8& r7)
{
  // Blocks [A B; C D] of 4 x 4 become [A' C'; B' D'].
  TransposeHalves(r0, r1, r2, r3);
  TransposeHalves(r4, r5, r6, r7);
  const VecF8 u0 = r0, u1 = r1, u2 = r2, u3 = r3;
  r0 = __builtin_shufflevector(u0, r4, 0, 1, 2, 3, 8, 9, 10, 11);
  r1 = __builtin_shufflevector(u1, r5, 0, 1, 2, 3, 8, 9, 10, 11);
  r2 = __builtin_shufflevector(u2, r6, 0, 1, 2, 3, 8, 9, 10, 11);
  r3 = __builtin_shufflevector(u3, r7, 0, 1, 2, 3, 8, 9, 10, 11);
  r4 = __builtin_shufflevector(u0, r4, 4, 5, 6, 7, 12, 13, 14, 15);
  r5 = __builtin_shufflevector(u1, r5, 4, 5, 6, 7, 12, 13, 14, 15);
  r6 = __builtin_shufflevector(u2, r6, 4, 5, 6, 7, 12, 13, 14, 15);
  r7 = __builtin_shufflevector(u3, r7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Complex samples a = (x0..x3), b = (x4..x7) as re, im pairs: real and imaginary parts.
VANTREL_ALWAYS_INLINE void Deinterleave(const VecF8& a, const VecF8& b, VecF8& re, VecF8& im)
{
  re = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
  im = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}

// The inverse: re, im to pairs, samples 0..3 in lo, 4..7 in hi.
VANTREL_ALWAYS_INLINE void Interleave(const VecF8& re, const VecF8& im, VecF8& lo, VecF8& hi)
{
  lo = __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11);
  hi = __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15);
}

// (v1, v0, v3, v2, ...)
VANTREL_ALWAYS_INLINE void SwapPairs(VecF8& out, const VecF8& v)
{
  out = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
}

// (v0, v0, v2, v2, ...) and (v1, v1, v3, v3, ...)
VANTREL_ALWAYS_INLINE void DupEvens(VecF8& out, const VecF8& v)
{
  out = __builtin_shufflevector(v, v, 0, 0, 2, 2, 4, 4, 6, 6);
}
VANTREL_ALWAYS_INLINE void DupOdds(VecF8& out, const VecF8& v)
{
  out = __builtin_shufflevector(v, v, 1, 1, 3, 3, 5, 5, 7, 7);
}

// (v0, v0, v1, v1, v2, v2, v3, v3) and (v4, v4, ..., v7, v7)
VANTREL_ALWAYS_INLINE void DupLowHalf(VecF8& out, const VecF8& v)
{
  out = __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
}
VANTREL_ALWAYS_INLINE void DupHighHalf(VecF8& out, const VecF8& v)
{
  out = __builtin_shufflevector(v, v, 4, 4, 5, 5, 6, 6, 7, 7);
}

VANTREL_ALWAYS_INLINE void Abs(VecF8& v)
{
  const VecI8 mask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  v = reinterpret_cast<VecF8>(reinterpret_cast<VecI8>(v) & mask);
}

// Sign of lanes 0, 2, 4, 6 inverted (exact).
VANTREL_ALWAYS_INLINE void NegateEvens(VecF8& v)
{
  const VecI8 m = {INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0};
  v = reinterpret_cast<VecF8>(reinterpret_cast<VecI8>(v) ^ m);
}

// out = a > b ? ifTrue : ifFalse, lane by lane.
VANTREL_ALWAYS_INLINE void SelectGreater(VecF8& out, const VecF8& a, const VecF8& b, const VecF8& ifTrue,
                                         const VecF8& ifFalse)
{
  out = a > b ? ifTrue : ifFalse;
}

// Element k of the eight rows at row[L] + offset (L = 0..7) into out[k]: loads and a
// transpose in one step. Each vector is assembled from half rows (row L in its low half, row
// L + 4 in its high half), which leaves only the transposes within the halves to do.
VANTREL_ALWAYS_INLINE void LoadTransposed8(const float* const* row, ptrdiff_t offset, VecF8& o0, VecF8& o1, VecF8& o2,
                                           VecF8& o3, VecF8& o4, VecF8& o5, VecF8& o6, VecF8& o7)
{
  typedef float VecF4h __attribute__((vector_size(16)));
  VecF4h h[8][2];
  for (int lane = 0; lane < 8; ++lane)
  {
    std::memcpy(&h[lane][0], row[lane] + offset, sizeof(VecF4h));
    std::memcpy(&h[lane][1], row[lane] + offset + 4, sizeof(VecF4h));
  }
  // Elements 0..3 of rows k and k + 4 into o_k, elements 4..7 into o_(k+4).
  o0 = __builtin_shufflevector(h[0][0], h[4][0], 0, 1, 2, 3, 4, 5, 6, 7);
  o1 = __builtin_shufflevector(h[1][0], h[5][0], 0, 1, 2, 3, 4, 5, 6, 7);
  o2 = __builtin_shufflevector(h[2][0], h[6][0], 0, 1, 2, 3, 4, 5, 6, 7);
  o3 = __builtin_shufflevector(h[3][0], h[7][0], 0, 1, 2, 3, 4, 5, 6, 7);
  o4 = __builtin_shufflevector(h[0][1], h[4][1], 0, 1, 2, 3, 4, 5, 6, 7);
  o5 = __builtin_shufflevector(h[1][1], h[5][1], 0, 1, 2, 3, 4, 5, 6, 7);
  o6 = __builtin_shufflevector(h[2][1], h[6][1], 0, 1, 2, 3, 4, 5, 6, 7);
  o7 = __builtin_shufflevector(h[3][1], h[7][1], 0, 1, 2, 3, 4, 5, 6, 7);
  TransposeHalves(o0, o1, o2, o3);
  TransposeHalves(o4, o5, o6, o7);
}
#endif

// (0, 1, ..., 7)
VANTREL_ALWAYS_INLINE void LaneIndex(VecF8& v)
{
  static const float kIndex[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  Load(v, kIndex);
}
}  // namespace dspvec
