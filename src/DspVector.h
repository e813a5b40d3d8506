#pragma once
// Eight-lane float vectors for the filters' inner loops (GCC vector extensions). The lanes
// always hold eight different outputs, each accumulating its own terms in its own order, so
// the results are those of the scalar formulas bit for bit. On x86-64 the hot kernels are
// built twice (AVX2 and baseline) and picked at load time; elsewhere (ARMv7 NEON) once.
//
// Vectors are handed between helpers by reference only: passing them by value would tie the
// helpers to an ABI that differs between the two x86 builds.

#include <cstring>

typedef float VecF8 __attribute__((vector_size(32)));
typedef int VecI8 __attribute__((vector_size(32)));

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VANTREL_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VANTREL_SIMD_CLONES
#endif

#define VANTREL_ALWAYS_INLINE inline __attribute__((always_inline))

namespace dspvec
{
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

// Transposes eight rows of eight: element k of row i becomes element i of row k. The rows
// are named references so that they stay in registers.
VANTREL_ALWAYS_INLINE void Transpose8(VecF8& r0, VecF8& r1, VecF8& r2, VecF8& r3, VecF8& r4, VecF8& r5, VecF8& r6,
                                      VecF8& r7)
{
  const VecI8 lo = {0, 8, 1, 9, 4, 12, 5, 13};
  const VecI8 hi = {2, 10, 3, 11, 6, 14, 7, 15};
  const VecI8 pairLo = {0, 1, 8, 9, 4, 5, 12, 13};
  const VecI8 pairHi = {2, 3, 10, 11, 6, 7, 14, 15};
  const VecI8 halfLo = {0, 1, 2, 3, 8, 9, 10, 11};
  const VecI8 halfHi = {4, 5, 6, 7, 12, 13, 14, 15};
  const VecF8 t0 = __builtin_shuffle(r0, r1, lo), t1 = __builtin_shuffle(r0, r1, hi);
  const VecF8 t2 = __builtin_shuffle(r2, r3, lo), t3 = __builtin_shuffle(r2, r3, hi);
  const VecF8 t4 = __builtin_shuffle(r4, r5, lo), t5 = __builtin_shuffle(r4, r5, hi);
  const VecF8 t6 = __builtin_shuffle(r6, r7, lo), t7 = __builtin_shuffle(r6, r7, hi);
  const VecF8 u0 = __builtin_shuffle(t0, t2, pairLo), u1 = __builtin_shuffle(t0, t2, pairHi);
  const VecF8 u2 = __builtin_shuffle(t1, t3, pairLo), u3 = __builtin_shuffle(t1, t3, pairHi);
  const VecF8 u4 = __builtin_shuffle(t4, t6, pairLo), u5 = __builtin_shuffle(t4, t6, pairHi);
  const VecF8 u6 = __builtin_shuffle(t5, t7, pairLo), u7 = __builtin_shuffle(t5, t7, pairHi);
  r0 = __builtin_shuffle(u0, u4, halfLo);
  r1 = __builtin_shuffle(u1, u5, halfLo);
  r2 = __builtin_shuffle(u2, u6, halfLo);
  r3 = __builtin_shuffle(u3, u7, halfLo);
  r4 = __builtin_shuffle(u0, u4, halfHi);
  r5 = __builtin_shuffle(u1, u5, halfHi);
  r6 = __builtin_shuffle(u2, u6, halfHi);
  r7 = __builtin_shuffle(u3, u7, halfHi);
}
}  // namespace dspvec
