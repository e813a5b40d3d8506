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

// Not under ThreadSanitizer: the clone resolvers run while the program is being loaded, before
// the sanitizer's runtime is set up, and its instrumentation would crash them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VANTREL_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VANTREL_SIMD_CLONES
#endif

#define VANTREL_ALWAYS_INLINE inline __attribute__((always_inline))

// Lane selections for __builtin_shufflevector (GCC 12 and clang): indices 0..7 pick from
// the first operand, 8..15 from the second.
#define VANTREL_UNPACK_LO 0, 8, 1, 9, 4, 12, 5, 13
#define VANTREL_UNPACK_HI 2, 10, 3, 11, 6, 14, 7, 15
#define VANTREL_PAIR_LO 0, 1, 8, 9, 4, 5, 12, 13
#define VANTREL_PAIR_HI 2, 3, 10, 11, 6, 7, 14, 15
#define VANTREL_HALF_LO 0, 1, 2, 3, 8, 9, 10, 11
#define VANTREL_HALF_HI 4, 5, 6, 7, 12, 13, 14, 15
#define VANTREL_EVENS 0, 2, 4, 6, 8, 10, 12, 14
#define VANTREL_ODDS 1, 3, 5, 7, 9, 11, 13, 15
#define VANTREL_ZIP_LO 0, 8, 1, 9, 2, 10, 3, 11
#define VANTREL_ZIP_HI 4, 12, 5, 13, 6, 14, 7, 15
#define VANTREL_SWAP_PAIRS 1, 0, 3, 2, 5, 4, 7, 6
#define VANTREL_DUP_EVENS 0, 0, 2, 2, 4, 4, 6, 6
#define VANTREL_DUP_ODDS 1, 1, 3, 3, 5, 5, 7, 7
#define VANTREL_DUP_LOW_HALF 0, 0, 1, 1, 2, 2, 3, 3
#define VANTREL_DUP_HIGH_HALF 4, 4, 5, 5, 6, 6, 7, 7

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
  const VecF8 t0 = __builtin_shufflevector(r0, r1, VANTREL_UNPACK_LO), t1 = __builtin_shufflevector(r0, r1, VANTREL_UNPACK_HI);
  const VecF8 t2 = __builtin_shufflevector(r2, r3, VANTREL_UNPACK_LO), t3 = __builtin_shufflevector(r2, r3, VANTREL_UNPACK_HI);
  const VecF8 t4 = __builtin_shufflevector(r4, r5, VANTREL_UNPACK_LO), t5 = __builtin_shufflevector(r4, r5, VANTREL_UNPACK_HI);
  const VecF8 t6 = __builtin_shufflevector(r6, r7, VANTREL_UNPACK_LO), t7 = __builtin_shufflevector(r6, r7, VANTREL_UNPACK_HI);
  const VecF8 u0 = __builtin_shufflevector(t0, t2, VANTREL_PAIR_LO), u1 = __builtin_shufflevector(t0, t2, VANTREL_PAIR_HI);
  const VecF8 u2 = __builtin_shufflevector(t1, t3, VANTREL_PAIR_LO), u3 = __builtin_shufflevector(t1, t3, VANTREL_PAIR_HI);
  const VecF8 u4 = __builtin_shufflevector(t4, t6, VANTREL_PAIR_LO), u5 = __builtin_shufflevector(t4, t6, VANTREL_PAIR_HI);
  const VecF8 u6 = __builtin_shufflevector(t5, t7, VANTREL_PAIR_LO), u7 = __builtin_shufflevector(t5, t7, VANTREL_PAIR_HI);
  r0 = __builtin_shufflevector(u0, u4, VANTREL_HALF_LO);
  r1 = __builtin_shufflevector(u1, u5, VANTREL_HALF_LO);
  r2 = __builtin_shufflevector(u2, u6, VANTREL_HALF_LO);
  r3 = __builtin_shufflevector(u3, u7, VANTREL_HALF_LO);
  r4 = __builtin_shufflevector(u0, u4, VANTREL_HALF_HI);
  r5 = __builtin_shufflevector(u1, u5, VANTREL_HALF_HI);
  r6 = __builtin_shufflevector(u2, u6, VANTREL_HALF_HI);
  r7 = __builtin_shufflevector(u3, u7, VANTREL_HALF_HI);
}
}  // namespace dspvec
