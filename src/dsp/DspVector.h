#pragma once
// The one vector layer of the signal processing: float vectors for the loops (VecF, and Lanes4
// at the end, four lanes on every target), the named lane helpers that stand in for raw
// shuffles and register pins, and the one dot-product engine that every FIR-type filter of the
// add-on runs on (FIR filters, decimators, resamplers). The loops reach the vector units
// through this header only: intrinsics and vector extensions are written here.
//
// VecF holds VEC_WIDTH floats:
// - ARMv7 NEON: four lanes, written with intrinsics. The compilers never use NEON for plain
//   vector code in 32-bit ARM (NEON flushes subnormal numbers to zero, unlike the VFP unit),
//   so the operations below are intrinsics; subnormal operands and results (magnitudes below
//   1.2e-38, far below any signal or coefficient of this system) are flushed to zero.
// - Elsewhere: eight lanes of GCC/clang vector extensions. On x86-64 the hot kernels are built
//   twice, for AVX2 with fused multiply-add and for the baseline (which runs each vector as
//   two SSE halves), and the loader picks one.
//
// Kernels for the engine are stored reversed (oldest sample's coefficient first) and padded
// at their start with zeros to a multiple of KERNEL_ALIGN floats, so that one output is a
// plain sum of products over two contiguous arrays.

#include <cstddef>
#include <cstdint>
#include <cstring>

// VANTREL_FMA_CLONES: the same with fused multiply-add in the AVX2 clone (x86-64-v3), for the
// FIR engine, whose sums have no fixed rounding. Multiply-adds may fuse anywhere in such a
// function, so code whose results must not depend on fusing (positions, oscillators whose
// vector and scalar paths must agree) stays out of these functions. ThreadSanitizer cannot run the
// clones' resolvers (they run before its runtime is set up), so a TSan build keeps the default
// code only.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VANTREL_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#define VANTREL_FMA_CLONES                                                                         \
  __attribute__((target_clones("arch=x86-64-v3", "default"), optimize("fp-contract=fast")))
#else
#define VANTREL_SIMD_CLONES
#define VANTREL_FMA_CLONES
#endif

#define VANTREL_ALWAYS_INLINE inline __attribute__((always_inline))

// The helpers pass vectors by value; they are always inlined, so the calling convention for
// 32-byte vectors (which differs between the AVX2 clone and the baseline) never applies.
// Anything else that takes vectors (a lambda called from a clone, say) takes them by
// reference: unoptimised builds do not inline it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace dspvec
{
// Kernel lengths (in floats) are padded to a multiple of this.
constexpr unsigned int KERNEL_ALIGN = 8;

constexpr unsigned int PadLength(unsigned int floats)
{
  return (floats + KERNEL_ALIGN - 1) / KERNEL_ALIGN * KERNEL_ALIGN;
}
}  // namespace dspvec

#if defined(__ARM_NEON) && !defined(__aarch64__)
#define VANTREL_NEON_LANES 1
#include <arm_neon.h>

namespace dspvec
{
typedef float32x4_t VecF;
typedef int32x4_t VecI;
constexpr unsigned int VEC_WIDTH = 4;

VANTREL_ALWAYS_INLINE VecF Load(const float* p) { return vld1q_f32(p); }
VANTREL_ALWAYS_INLINE void Store(float* p, VecF v) { vst1q_f32(p, v); }
VANTREL_ALWAYS_INLINE VecF Splat(float x) { return vdupq_n_f32(x); }
VANTREL_ALWAYS_INLINE VecF Zero() { return vdupq_n_f32(0.0f); }
VANTREL_ALWAYS_INLINE VecF Add(VecF a, VecF b) { return vaddq_f32(a, b); }
VANTREL_ALWAYS_INLINE VecF Sub(VecF a, VecF b) { return vsubq_f32(a, b); }
VANTREL_ALWAYS_INLINE VecF Mul(VecF a, VecF b) { return vmulq_f32(a, b); }
VANTREL_ALWAYS_INLINE VecF Mul(VecF a, float s) { return vmulq_n_f32(a, s); }
// acc + a·b and acc - a·b (multiply-accumulate; not fused on this FPU).
VANTREL_ALWAYS_INLINE VecF Mla(VecF acc, VecF a, VecF b) { return vmlaq_f32(acc, a, b); }
VANTREL_ALWAYS_INLINE VecF Mls(VecF acc, VecF a, VecF b) { return vmlsq_f32(acc, a, b); }
VANTREL_ALWAYS_INLINE VecF Mla(VecF acc, VecF a, float s) { return vmlaq_n_f32(acc, a, s); }
VANTREL_ALWAYS_INLINE VecF Abs(VecF a) { return vabsq_f32(a); }

// Four complex samples (re, im pairs) split into real and imaginary parts, and back.
VANTREL_ALWAYS_INLINE void LoadComplex(const float* p, VecF& re, VecF& im)
{
  const float32x4x2_t v = vld2q_f32(p);
  re = v.val[0];
  im = v.val[1];
}
VANTREL_ALWAYS_INLINE void StoreComplex(float* p, VecF re, VecF im)
{
  float32x4x2_t v;
  v.val[0] = re;
  v.val[1] = im;
  vst2q_f32(p, v);
}

// Lanes of a phase counter (a full turn is 2^32) as fractions of a half turn, in [-1, 1).
VANTREL_ALWAYS_INLINE VecF TurnsToHalfTurns(VecI phase) { return vcvtq_n_f32_s32(phase, 31); }
VANTREL_ALWAYS_INLINE VecI LoadI(const int32_t* p) { return vld1q_s32(p); }
VANTREL_ALWAYS_INLINE VecI SplatI(int32_t x) { return vdupq_n_s32(x); }
// Lane-wise addition with wrap-around (done on the unsigned bit patterns).
VANTREL_ALWAYS_INLINE VecI AddI(VecI a, VecI b)
{
  return vreinterpretq_s32_u32(vaddq_u32(vreinterpretq_u32_s32(a), vreinterpretq_u32_s32(b)));
}

VANTREL_ALWAYS_INLINE float SumLanes(VecF v)
{
  const float32x2_t h = vadd_f32(vget_low_f32(v), vget_high_f32(v));
  return vget_lane_f32(vpadd_f32(h, h), 0);
}
// Sums of the even lanes and of the odd lanes (the real and imaginary parts of interleaved
// complex products).
VANTREL_ALWAYS_INLINE void SumPairs(VecF v, float& even, float& odd)
{
  const float32x2_t h = vadd_f32(vget_low_f32(v), vget_high_f32(v));
  even = vget_lane_f32(h, 0);
  odd = vget_lane_f32(h, 1);
}

// Eight complex samples dealt alternately to two arrays: samples 0, 2, 4, 6 to even, 1, 3, 5, 7
// to odd (one load splits them, two stores write them).
VANTREL_ALWAYS_INLINE void DealPairs(const float* p, float* even, float* odd)
{
  const float32x4x4_t v = vld4q_f32(p);
  float32x4x2_t a, b;
  a.val[0] = v.val[0];
  a.val[1] = v.val[1];
  b.val[0] = v.val[2];
  b.val[1] = v.val[3];
  vst2q_f32(even, a);
  vst2q_f32(odd, b);
}

// Two taps in one register, and acc + x times the tap in lane L of it.
typedef float32x2_t TapPair;
VANTREL_ALWAYS_INLINE TapPair LoadTapPair(const float* p) { return vld1_f32(p); }
template <int L>
VANTREL_ALWAYS_INLINE VecF MlaTap(VecF acc, VecF x, TapPair taps)
{
  return vmlaq_lane_f32(acc, x, taps, L);
}

// 16-bit samples of lanes already scaled to [-32767, 32767], rounded half away from zero (the
// half takes the lane's sign bit; the conversion saturates).
VANTREL_ALWAYS_INLINE void StoreRoundedInt16(int16_t* p, VecF v)
{
  const VecF half = vbslq_f32(vdupq_n_u32(0x80000000u), v, vdupq_n_f32(0.5f));
  vst1_s16(p, vmovn_s32(vcvtq_s32_f32(vaddq_f32(v, half))));
}
// Lanes limited to [lowest, highest] (NEON's own minimum and maximum: a lane that is not a
// number stays one, and the conversion above makes it 0).
VANTREL_ALWAYS_INLINE VecF Clamp(VecF v, float lowest, float highest)
{
  return vminq_f32(vmaxq_f32(v, vdupq_n_f32(lowest)), vdupq_n_f32(highest));
}
}  // namespace dspvec
#else
namespace dspvec
{
typedef float VecF __attribute__((vector_size(32)));
typedef int32_t VecI __attribute__((vector_size(32)));
typedef uint32_t VecU __attribute__((vector_size(32)));
constexpr unsigned int VEC_WIDTH = 8;

VANTREL_ALWAYS_INLINE VecF Load(const float* p)
{
  VecF v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
VANTREL_ALWAYS_INLINE void Store(float* p, VecF v) { std::memcpy(p, &v, sizeof(v)); }
// (A product with a vector of ones, exact for every x: in the target-cloned kernels this
// form becomes a broadcast, a lane-by-lane constructor does not.)
VANTREL_ALWAYS_INLINE VecF Splat(float x)
{
  const VecF ones = {1, 1, 1, 1, 1, 1, 1, 1};
  return ones * x;
}
VANTREL_ALWAYS_INLINE VecF Zero() { return VecF{}; }
VANTREL_ALWAYS_INLINE VecF Add(VecF a, VecF b) { return a + b; }
VANTREL_ALWAYS_INLINE VecF Sub(VecF a, VecF b) { return a - b; }
VANTREL_ALWAYS_INLINE VecF Mul(VecF a, VecF b) { return a * b; }
VANTREL_ALWAYS_INLINE VecF Mul(VecF a, float s) { return a * s; }
VANTREL_ALWAYS_INLINE VecF Mla(VecF acc, VecF a, VecF b) { return acc + a * b; }
VANTREL_ALWAYS_INLINE VecF Mls(VecF acc, VecF a, VecF b) { return acc - a * b; }
VANTREL_ALWAYS_INLINE VecF Mla(VecF acc, VecF a, float s) { return acc + a * s; }
VANTREL_ALWAYS_INLINE VecF Abs(VecF a)
{
  const VecI mask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff,
                     0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  return reinterpret_cast<VecF>(reinterpret_cast<VecI>(a) & mask);
}

VANTREL_ALWAYS_INLINE void LoadComplex(const float* p, VecF& re, VecF& im)
{
  const VecF a = Load(p), b = Load(p + 8);
  re = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
  im = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}
VANTREL_ALWAYS_INLINE void StoreComplex(float* p, VecF re, VecF im)
{
  Store(p, __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11));
  Store(p + 8, __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15));
}

VANTREL_ALWAYS_INLINE VecF TurnsToHalfTurns(VecI phase)
{
  return __builtin_convertvector(phase, VecF) * (1.0f / 2147483648.0f);
}
VANTREL_ALWAYS_INLINE VecI LoadI(const int32_t* p)
{
  VecI v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
VANTREL_ALWAYS_INLINE VecI SplatI(int32_t x)
{
  const VecI ones = {1, 1, 1, 1, 1, 1, 1, 1};
  return ones * x;
}
VANTREL_ALWAYS_INLINE VecI AddI(VecI a, VecI b)
{
  return reinterpret_cast<VecI>(reinterpret_cast<VecU>(a) + reinterpret_cast<VecU>(b));
}

VANTREL_ALWAYS_INLINE float SumLanes(VecF v)
{
  typedef float VecF4 __attribute__((vector_size(16)));
  VecF4 lo, hi;
  std::memcpy(&lo, &v, sizeof(lo));
  std::memcpy(&hi, reinterpret_cast<const char*>(&v) + sizeof(lo), sizeof(hi));
  const VecF4 s = lo + hi;
  return (s[0] + s[2]) + (s[1] + s[3]);
}
VANTREL_ALWAYS_INLINE void SumPairs(VecF v, float& even, float& odd)
{
  even = (v[0] + v[4]) + (v[2] + v[6]);
  odd = (v[1] + v[5]) + (v[3] + v[7]);
}

// 16-bit samples of lanes already scaled to [-32767, 32767], rounded half away from zero.
// (Selections by masks: the compilers keep them in vector registers.)
VANTREL_ALWAYS_INLINE VecF Select(VecI mask, VecF a, VecF b)
{
  return reinterpret_cast<VecF>((mask & reinterpret_cast<VecI>(a)) |
                                (~mask & reinterpret_cast<VecI>(b)));
}
VANTREL_ALWAYS_INLINE void StoreRoundedInt16(int16_t* p, VecF v)
{
  typedef int16_t VecS16 __attribute__((vector_size(16)));
  const VecF half = Select(v < Zero(), Splat(-0.5f), Splat(0.5f));
  const VecS16 s = __builtin_convertvector(__builtin_convertvector(v + half, VecI), VecS16);
  std::memcpy(p, &s, sizeof(s));
}
// Lanes limited to [lowest, highest]; a lane that is not a number gives `lowest`.
VANTREL_ALWAYS_INLINE VecF Clamp(VecF v, float lowest, float highest)
{
  const VecF lo = Splat(lowest);
  v = Select(v > lo, v, lo);
  const VecF hi = Splat(highest);
  return Select(v < hi, v, hi);
}

// Interleaved complex samples as they lie, without splitting the parts (the shuffles stay
// within 128-bit halves): each pair's real part in both of its lanes, its imaginary part in
// both, and each pair swapped (im, re).
VANTREL_ALWAYS_INLINE VecF RealsTwice(VecF v)
{
  return __builtin_shufflevector(v, v, 0, 0, 2, 2, 4, 4, 6, 6);
}
VANTREL_ALWAYS_INLINE VecF ImagsTwice(VecF v)
{
  return __builtin_shufflevector(v, v, 1, 1, 3, 3, 5, 5, 7, 7);
}
VANTREL_ALWAYS_INLINE VecF SwapPairs(VecF v)
{
  return __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
}
}  // namespace dspvec
#endif

namespace dspvec
{
// Eight floats of a kernel or of a window. On NEON one load splits them into their even and
// odd elements (two vectors): a kernel and a window loaded alike keep their elements paired,
// and the split is what the paired sums need.
#if defined(VANTREL_NEON_LANES)
struct Block
{
  VecF even, odd;
};
VANTREL_ALWAYS_INLINE Block LoadBlock(const float* p)
{
  const float32x4x2_t v = vld2q_f32(p);
  return Block{v.val[0], v.val[1]};
}
VANTREL_ALWAYS_INLINE Block ZeroBlock() { return Block{Zero(), Zero()}; }
VANTREL_ALWAYS_INLINE Block Mla(const Block& acc, const Block& a, const Block& b)
{
  return Block{Mla(acc.even, a.even, b.even), Mla(acc.odd, a.odd, b.odd)};
}
VANTREL_ALWAYS_INLINE Block Mla(const Block& acc, const Block& a, float s)
{
  return Block{Mla(acc.even, a.even, s), Mla(acc.odd, a.odd, s)};
}
VANTREL_ALWAYS_INLINE float SumBlock(const Block& v) { return SumLanes(Add(v.even, v.odd)); }
// acc + the products of a and b, folded into one vector.
VANTREL_ALWAYS_INLINE VecF FoldMla(VecF acc, const Block& a, const Block& b)
{
  return Mla(Mla(acc, a.even, b.even), a.odd, b.odd);
}
VANTREL_ALWAYS_INLINE void SumBlockPairs(const Block& v, float& even, float& odd)
{
  even = SumLanes(v.even);
  odd = SumLanes(v.odd);
}
#else
struct Block
{
  VecF v;
};
VANTREL_ALWAYS_INLINE Block LoadBlock(const float* p) { return Block{Load(p)}; }
VANTREL_ALWAYS_INLINE Block ZeroBlock() { return Block{Zero()}; }
VANTREL_ALWAYS_INLINE Block Mla(const Block& acc, const Block& a, const Block& b)
{
  return Block{Mla(acc.v, a.v, b.v)};
}
VANTREL_ALWAYS_INLINE Block Mla(const Block& acc, const Block& a, float s)
{
  return Block{Mla(acc.v, a.v, s)};
}
VANTREL_ALWAYS_INLINE float SumBlock(const Block& v) { return SumLanes(v.v); }
VANTREL_ALWAYS_INLINE VecF FoldMla(VecF acc, const Block& a, const Block& b)
{
  return Mla(acc, a.v, b.v);
}
VANTREL_ALWAYS_INLINE void SumBlockPairs(const Block& v, float& even, float& odd)
{
  SumPairs(v.v, even, odd);
}
#endif
static_assert(KERNEL_ALIGN == 8, "a block is eight floats");

// Keeps R window pointers in registers of their own, each advanced by its load: left alone,
// the NEON build addresses four windows from one running offset, an addition per load. The
// empty statement only claims to change the pointers; it emits nothing. Its form counts: this
// one executes as many instructions as the statement written out in each loop, an earlier
// helper cost 12 more per IQ sample (scripts/icount.sh shows it).
template <int R>
VANTREL_ALWAYS_INLINE void PinWindows(const float* (&xr)[R])
{
#if defined(VANTREL_NEON_LANES)
  if constexpr (R == 4)
    __asm__("" : "+r"(xr[0]), "+r"(xr[1]), "+r"(xr[2]), "+r"(xr[3]));
  else if constexpr (R == 1)
    __asm__("" : "+r"(xr[0]));
#else
  (void)xr;
#endif
}

// Whether two windows sharing one interpolated kernel (DotBlendTwo) pay over two separate
// passes: on NEON the shared pass counts more instructions (the blend and the two windows'
// sums outgrow the registers).
#if defined(VANTREL_NEON_LANES)
constexpr bool SHARED_BLEND_PAYS = false;
#else
constexpr bool SHARED_BLEND_PAYS = true;
#endif

// The engine. R outputs at once: acc[r] = sum over i < n of k[i]·x[r][i] (as a block of
// partial sums), for n a multiple of KERNEL_ALIGN. Each kernel block is loaded once for all R
// windows, and the R sums are independent, which covers the adder's latency.
template <int R>
VANTREL_ALWAYS_INLINE void DotBlocks(const float* k, const float* const* x, unsigned int n,
                                     Block* acc)
{
  const float* xr[R];
  for (int r = 0; r < R; ++r)
  {
    acc[r] = ZeroBlock();
    xr[r] = x[r];
  }
  for (const float* end = k + n; k < end; k += KERNEL_ALIGN)
  {
    const Block kv = LoadBlock(k);
    for (int r = 0; r < R; ++r)
      acc[r] = Mla(acc[r], kv, LoadBlock(xr[r]));
    for (int r = 0; r < R; ++r)
      xr[r] += KERNEL_ALIGN;
    PinWindows<R>(xr);
  }
}

// out[r] = sum over i < n of k[i]·x[r][i] (real dot products).
template <int R>
VANTREL_ALWAYS_INLINE void Dot(const float* k, const float* const* x, unsigned int n, float* out)
{
  Block acc[R];
  DotBlocks<R>(k, x, n, acc);
  for (int r = 0; r < R; ++r)
    out[r] = SumBlock(acc[r]);
}

// Interleaved pairs (complex samples, or two channels side by side) with an interleaved
// kernel: out[2r] = sum of the even-indexed products, out[2r + 1] of the odd-indexed ones.
template <int R>
VANTREL_ALWAYS_INLINE void DotPairs(const float* k, const float* const* x, unsigned int n,
                                    float* out)
{
  Block acc[R];
  DotBlocks<R>(k, x, n, acc);
#if !defined(VANTREL_NEON_LANES)
  if constexpr (R == 4)
  {
    // The four outputs' eight sums side by side with three vector additions, in place of
    // lane-by-lane extraction, each summed as SumPairs does: the halves, then the pairs.
    const VecF u01 = __builtin_shufflevector(acc[0].v, acc[1].v, 0, 1, 2, 3, 8, 9, 10, 11) +
                     __builtin_shufflevector(acc[0].v, acc[1].v, 4, 5, 6, 7, 12, 13, 14, 15);
    const VecF u23 = __builtin_shufflevector(acc[2].v, acc[3].v, 0, 1, 2, 3, 8, 9, 10, 11) +
                     __builtin_shufflevector(acc[2].v, acc[3].v, 4, 5, 6, 7, 12, 13, 14, 15);
    Store(out, __builtin_shufflevector(u01, u23, 0, 1, 4, 5, 8, 9, 12, 13) +
                 __builtin_shufflevector(u01, u23, 2, 3, 6, 7, 10, 11, 14, 15));
    return;
  }
#endif
  for (int r = 0; r < R; ++r)
    SumBlockPairs(acc[r], out[2 * r], out[2 * r + 1]);
}

// Two kernels against each window in one pass: a[r] holds the products of k and x[r], b[r]
// those of k2 and x[r], each as one vector (a block's products folded together), which leaves
// registers for four windows at a time.
template <int R>
VANTREL_ALWAYS_INLINE void DotTwoSums(const float* k, const float* k2, const float* const* x,
                                      unsigned int n, VecF* a, VecF* b)
{
  const float* xr[R];
  for (int r = 0; r < R; ++r)
  {
    a[r] = b[r] = Zero();
    xr[r] = x[r];
  }
  for (const float* end = k + n; k < end; k += KERNEL_ALIGN, k2 += KERNEL_ALIGN)
  {
    const Block kv = LoadBlock(k), kv2 = LoadBlock(k2);
    for (int r = 0; r < R; ++r)
    {
      const Block xv = LoadBlock(xr[r]);
      a[r] = FoldMla(a[r], kv, xv);
      b[r] = FoldMla(b[r], kv2, xv);
    }
    for (int r = 0; r < R; ++r)
      xr[r] += KERNEL_ALIGN;
    PinWindows<R>(xr);
  }
}

// out[r] = sum of k[i]·x[r][i] plus f[r] times the sum of d[i]·x[r][i].
template <int R>
VANTREL_ALWAYS_INLINE void DotBlend(const float* k, const float* d, const float* const* x,
                                    unsigned int n, const float* f, float* out)
{
  VecF a[R], b[R];
  DotTwoSums<R>(k, d, x, n, a, b);
  for (int r = 0; r < R; ++r)
    out[r] = SumLanes(Mla(a[r], b[r], f[r]));
}

// The two sums kept apart: out[2r] = sum of k[i]·x[r][i], out[2r + 1] = sum of k2[i]·x[r][i]
// (a real signal through complex taps, say).
template <int R>
VANTREL_ALWAYS_INLINE void DotTwoKernels(const float* k, const float* k2, const float* const* x,
                                         unsigned int n, float* out)
{
  VecF a[R], b[R];
  DotTwoSums<R>(k, k2, x, n, a, b);
  for (int r = 0; r < R; ++r)
  {
    out[2 * r] = SumLanes(a[r]);
    out[2 * r + 1] = SumLanes(b[r]);
  }
}

// Two windows per position sharing one interpolated kernel (two signals resampled at the same
// positions): the kernel k + f[r]·d is formed once per block and position and weighs both
// windows, out[r] = sum of (k[i] + f[r]·d[i])·x[r][i] and out2[r] the same with y[r].
template <int R>
VANTREL_ALWAYS_INLINE void DotBlendTwo(const float* k, const float* d, const float* const* x,
                                       const float* const* y, unsigned int n, const float* f,
                                       float* out, float* out2)
{
  VecF a[R], b[R];
  const float* xr[R];
  const float* yr[R];
  for (int r = 0; r < R; ++r)
  {
    a[r] = b[r] = Zero();
    xr[r] = x[r];
    yr[r] = y[r];
  }
  for (const float* end = k + n; k < end; k += KERNEL_ALIGN, d += KERNEL_ALIGN)
  {
    const Block kv = LoadBlock(k), dv = LoadBlock(d);
    for (int r = 0; r < R; ++r)
    {
      const Block w = Mla(kv, dv, f[r]);
      a[r] = FoldMla(a[r], w, LoadBlock(xr[r]));
      b[r] = FoldMla(b[r], w, LoadBlock(yr[r]));
    }
    for (int r = 0; r < R; ++r)
    {
      xr[r] += KERNEL_ALIGN;
      yr[r] += KERNEL_ALIGN;
    }
  }
  for (int r = 0; r < R; ++r)
  {
    out[r] = SumLanes(a[r]);
    out2[r] = SumLanes(b[r]);
  }
}
}  // namespace dspvec

// Lanes4: four lanes of single-precision arithmetic on every target, for the discriminator, the
// loops beside it and the sample conversion (VecF above is four lanes on NEON only, eight
// elsewhere). NEON intrinsics on ARMv7, as above; GCC/clang vector extensions elsewhere (one
// SSE register on x86-64).
#if defined(VANTREL_NEON_LANES)
namespace dspvec::Lanes4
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
// acc + a·w[L] and acc - a·w[L]: lane L of w for every lane (multiply by scalar lane).
template <int L>
inline Vec MulAddLane(Vec acc, Vec a, Vec w)
{
  return vmlaq_lane_f32(acc, a, L < 2 ? vget_low_f32(w) : vget_high_f32(w), L & 1);
}
template <int L>
inline Vec MulSubLane(Vec acc, Vec a, Vec w)
{
  return vmlsq_lane_f32(acc, a, L < 2 ? vget_low_f32(w) : vget_high_f32(w), L & 1);
}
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
// Four complex samples from their real and imaginary parts.
inline void StoreComplex(float* p, Vec re, Vec im)
{
  float32x4x2_t v;
  v.val[0] = re;
  v.val[1] = im;
  vst2q_f32(p, v);
}
// [a3, b0, b1, b2] and [a2, a3, b0, b1]: the samples one and two before those of b.
inline Vec Before1(Vec a, Vec b) { return vextq_f32(a, b, 3); }
inline Vec Before2(Vec a, Vec b) { return vextq_f32(a, b, 2); }
// Lanes K .. K + 3 of a followed by b (the samples K after those of a).
template <int K>
inline Vec After(Vec a, Vec b)
{
  return vextq_f32(a, b, K);
}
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
// Sixteen bytes as sixteen floats of the same values, four lanes per vector in byte order.
inline void WidenBytes(const uint8_t* p, Vec (&out)[4])
{
  const uint8x16_t b = vld1q_u8(p);
  const uint16x8_t lo = vmovl_u8(vget_low_u8(b)), hi = vmovl_u8(vget_high_u8(b));
  out[0] = vcvtq_f32_u32(vmovl_u16(vget_low_u16(lo)));
  out[1] = vcvtq_f32_u32(vmovl_u16(vget_high_u16(lo)));
  out[2] = vcvtq_f32_u32(vmovl_u16(vget_low_u16(hi)));
  out[3] = vcvtq_f32_u32(vmovl_u16(vget_high_u16(hi)));
}
}  // namespace dspvec::Lanes4
#else
namespace dspvec::Lanes4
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
template <int L>
inline Vec MulAddLane(Vec acc, Vec a, Vec w)
{
  return acc + a * Splat(w[L]);
}
template <int L>
inline Vec MulSubLane(Vec acc, Vec a, Vec w)
{
  return acc - a * Splat(w[L]);
}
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
inline void StoreComplex(float* p, Vec re, Vec im)
{
  Store(p, __builtin_shufflevector(re, im, 0, 4, 1, 5));
  Store(p + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
}
inline Vec Before1(Vec a, Vec b) { return __builtin_shufflevector(a, b, 3, 4, 5, 6); }
inline Vec Before2(Vec a, Vec b) { return __builtin_shufflevector(a, b, 2, 3, 4, 5); }
template <int K>
inline Vec After(Vec a, Vec b)
{
  return __builtin_shufflevector(a, b, K, K + 1, K + 2, K + 3);
}
inline float SumLanes(Vec v) { return (v[0] + v[2]) + (v[1] + v[3]); }
inline Vec SumsOfFour(Vec a, Vec b, Vec c, Vec d)
{
  return Vec{SumLanes(a), SumLanes(b), SumLanes(c), SumLanes(d)};
}
inline void WidenBytes(const uint8_t* p, Vec (&out)[4])
{
  // Each byte interleaved with a zero byte is its value as a little-endian 16-bit integer, and
  // each of those interleaved with a zero half its value as a 32-bit integer (the unpacking
  // instructions of SSE2).
  typedef uint8_t Bytes16 __attribute__((vector_size(16)));
  typedef uint16_t Halves8 __attribute__((vector_size(16)));
  typedef int32_t Ints4 __attribute__((vector_size(16)));
  Bytes16 b;
  std::memcpy(&b, p, sizeof(b));
  const Bytes16 zb = {};
  const Halves8 zh = {};
  const Halves8 lo = reinterpret_cast<Halves8>(
    __builtin_shufflevector(b, zb, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
  const Halves8 hi = reinterpret_cast<Halves8>(
    __builtin_shufflevector(b, zb, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
  const Ints4 w[4] = {
    reinterpret_cast<Ints4>(__builtin_shufflevector(lo, zh, 0, 8, 1, 9, 2, 10, 3, 11)),
    reinterpret_cast<Ints4>(__builtin_shufflevector(lo, zh, 4, 12, 5, 13, 6, 14, 7, 15)),
    reinterpret_cast<Ints4>(__builtin_shufflevector(hi, zh, 0, 8, 1, 9, 2, 10, 3, 11)),
    reinterpret_cast<Ints4>(__builtin_shufflevector(hi, zh, 4, 12, 5, 13, 6, 14, 7, 15))};
  for (int q = 0; q < 4; ++q)
    out[q] = __builtin_convertvector(w[q], Vec);
}
}  // namespace dspvec::Lanes4
#endif

// The four-lane layer under its short name, as the loops use it.
namespace Lanes4 = dspvec::Lanes4;
