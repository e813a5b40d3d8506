#pragma once
// Helpers shared by the tests of the signal-processing classes: reproducible random block
// splits and signals (RandomSignals.h), tones, and exact comparison of sample streams.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ComplexType.h"
#include "support/RandomSignals.h"

namespace dsptest
{
// Block lengths that add up to total, drawn from a fixed seed: many 0s and 1s, short and
// long blocks mixed.
inline std::vector<unsigned int> RandomSplit(unsigned int total, uint32_t seed,
                                             unsigned int maxBlock = 700)
{
  std::mt19937 rng(seed);
  std::vector<unsigned int> sizes;
  unsigned int done = 0;
  while (done < total)
  {
    unsigned int n;
    switch (rng() % 5)
    {
      case 0:
        n = 0;
        break;
      case 1:
        n = 1;
        break;
      case 2:
        n = rng() % 8;
        break;
      default:
        n = rng() % (maxBlock + 1);
        break;
    }
    if (n > total - done)
      n = total - done;
    sizes.push_back(n);
    done += n;
  }
  return sizes;
}

// cos(2π·f·n) sampled at rate 1 (f in cycles per sample), amplitude a.
inline std::vector<float> Tone(size_t n, double f, double a = 1.0)
{
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<float>(a * std::cos(2.0 * M_PI * f * static_cast<double>(i)));
  return v;
}

// e^(j·2π·f·n) sampled at rate 1 (f in cycles per sample, either sign).
inline std::vector<ComplexType> ComplexTone(size_t n, double f)
{
  std::vector<ComplexType> x(n);
  for (size_t k = 0; k < n; ++k)
  {
    const double a = 2.0 * M_PI * f * static_cast<double>(k);
    x[k] = ComplexType{static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
  return x;
}

// Mean power of x[from..] in dB.
inline double PowerDb(const std::vector<ComplexType>& x, size_t from)
{
  double sum = 0.0;
  for (size_t k = from; k < x.size(); ++k)
    sum += static_cast<double>(x[k].re) * x[k].re + static_cast<double>(x[k].im) * x[k].im;
  return 10.0 * std::log10(sum / static_cast<double>(x.size() - from));
}

// Amplitude of the component at f (cycles per sample) in v[from..], by correlation.
inline double Amplitude(const std::vector<float>& v, size_t from, double f)
{
  double re = 0.0, im = 0.0;
  for (size_t i = from; i < v.size(); ++i)
  {
    const double ph = 2.0 * M_PI * f * static_cast<double>(i);
    re += v[i] * std::cos(ph);
    im += v[i] * std::sin(ph);
  }
  const double n = static_cast<double>(v.size() - from);
  return 2.0 * std::sqrt(re * re + im * im) / n;
}

inline double Rms(const std::vector<float>& v, size_t from)
{
  double s = 0.0;
  for (size_t i = from; i < v.size(); ++i)
    s += static_cast<double>(v[i]) * v[i];
  return std::sqrt(s / static_cast<double>(v.size() - from));
}

inline bool SameBits(float a, float b)
{
  uint32_t bitsA = 0;
  uint32_t bitsB = 0;
  std::memcpy(&bitsA, &a, sizeof(a));
  std::memcpy(&bitsB, &b, sizeof(b));
  return bitsA == bitsB || a == b;
}

// Exact equality of two streams (0 and -0 count as equal), reporting the first difference.
inline ::testing::AssertionResult Identical(const std::vector<float>& a,
                                            const std::vector<float>& b)
{
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameBits(a[i], b[i]))
      return ::testing::AssertionFailure()
             << "first difference at " << i << ": " << a[i] << " vs " << b[i];
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Identical(const std::vector<ComplexType>& a,
                                            const std::vector<ComplexType>& b)
{
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameBits(a[i].re, b[i].re) || !SameBits(a[i].im, b[i].im))
      return ::testing::AssertionFailure()
             << "first difference at " << i << ": (" << a[i].re << ", " << a[i].im << ") vs ("
             << b[i].re << ", " << b[i].im << ")";
  return ::testing::AssertionSuccess();
}
// Equality within an absolute tolerance, sample by sample (for arithmetic whose rounding may
// differ from a reference's), reporting the largest difference when it is exceeded.
inline ::testing::AssertionResult Close(const std::vector<float>& a, const std::vector<float>& b,
                                        double tolerance)
{
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  size_t worst = 0;
  double diff = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
  {
    const double d = std::fabs(static_cast<double>(a[i]) - b[i]);
    if (!(d <= diff))
    {
      diff = d;
      worst = i;
    }
  }
  if (diff <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "largest difference " << diff << " at " << worst << ": "
                                       << a[worst] << " vs " << b[worst];
}

inline ::testing::AssertionResult Close(const std::vector<ComplexType>& a,
                                        const std::vector<ComplexType>& b, double tolerance)
{
  std::vector<float> fa, fb;
  for (const ComplexType& z : a)
    fa.insert(fa.end(), {z.re, z.im});
  for (const ComplexType& z : b)
    fb.insert(fb.end(), {z.re, z.im});
  return Close(fa, fb, tolerance);
}
}  // namespace dsptest
