#pragma once
// Reproducible uniform noise in [-1, 1) from a fixed seed, real and complex: the input of the
// signal-processing tests and benchmarks. Free of the test framework, so that the benchmarks
// use it too.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "ComplexType.h"

namespace dsptest
{
inline std::vector<float> RandomReal(size_t n, uint32_t seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v)
    x = u(rng);
  return v;
}

// Real and imaginary parts alternate in the real stream of the same seed.
inline std::vector<ComplexType> RandomComplex(size_t n, uint32_t seed)
{
  const std::vector<float> parts = RandomReal(2 * n, seed);
  std::vector<ComplexType> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = {parts[2 * i], parts[2 * i + 1]};
  return v;
}
}  // namespace dsptest
