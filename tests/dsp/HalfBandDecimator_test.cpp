// Half-band decimator: the outputs against a direct convolution with the whole filter, block
// sizes (odd ones too) against one long block, in place, and the response of the two designs
// at the edges they are made for, alone and chained as the FM decoder's IF decimation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "HalfBandDecimator.h"
#include "support/DspTestHelpers.h"

namespace
{
std::vector<ComplexType> Decimate(cHalfBandDecimator& d, const std::vector<ComplexType>& in)
{
  std::vector<ComplexType> out(in.size() / 2 + 1);
  out.resize(d.Process(in.data(), out.data(), static_cast<unsigned int>(in.size())));
  return out;
}

const cHalfBandDecimator::eDesign DESIGNS[] = {cHalfBandDecimator::HALFBAND_WIDE,
                                               cHalfBandDecimator::HALFBAND_SHARP};
}  // namespace

// Output n is the whole filter (centre 1/2, g[k] at ±(2k + 1), zeros between) applied at input
// sample 2n, with zeros before the first sample.
TEST(HalfBandDecimator, EqualsTheDirectConvolution)
{
  for (auto design : DESIGNS)
  {
    cHalfBandDecimator d(design, 4096);
    const unsigned int k = d.GetTapCount();
    std::vector<double> h(4 * k - 1, 0.0);
    h[2 * k - 1] = 0.5;
    for (unsigned int j = 0; j < k; ++j)
      h[2 * k - 1 - (2 * j + 1)] = h[2 * k - 1 + (2 * j + 1)] = d.GetTaps()[j];
    const std::vector<ComplexType> in = dsptest::RandomComplex(1001, 3);
    const std::vector<ComplexType> out = Decimate(d, in);
    ASSERT_EQ(out.size(), 501u);
    for (size_t n = 0; n < out.size(); ++n)
    {
      std::complex<double> want = 0.0;
      for (size_t m = 0; m < h.size(); ++m)
        if (2 * n >= m)
          want += h[m] * std::complex<double>(in[2 * n - m].re, in[2 * n - m].im);
      ASSERT_NEAR(out[n].re, want.real(), 1e-5) << design << " output " << n;
      ASSERT_NEAR(out[n].im, want.imag(), 1e-5) << design << " output " << n;
    }
  }
}

// Blocks of any size, odd ones included, and the output written over the input, give the outputs
// of one long block.
TEST(HalfBandDecimator, BlocksOfAnySizeInPlace)
{
  const std::vector<ComplexType> in = dsptest::RandomComplex(3000, 5);
  cHalfBandDecimator whole(cHalfBandDecimator::HALFBAND_SHARP, 4096);
  const std::vector<ComplexType> want = Decimate(whole, in);
  cHalfBandDecimator pieces(cHalfBandDecimator::HALFBAND_SHARP, 512);
  std::vector<ComplexType> got;
  const unsigned int sizes[] = {1, 2, 3, 7, 64, 1, 1, 513, 1500, 0, 255};
  size_t at = 0;
  for (size_t s = 0; at < in.size(); ++s)
  {
    const unsigned int n = std::min<unsigned int>(sizes[s % 11], in.size() - at);
    std::vector<ComplexType> block(in.begin() + static_cast<std::ptrdiff_t>(at),
                                   in.begin() + static_cast<std::ptrdiff_t>(at + n));
    const unsigned int m = pieces.Process(block.data(), block.data(), n);
    got.insert(got.end(), block.begin(), block.begin() + m);
    at += n;
  }
  ASSERT_EQ(got.size(), want.size());
  for (size_t n = 0; n < want.size(); ++n)
  {
    EXPECT_NEAR(got[n].re, want[n].re, 1e-6) << n;
    EXPECT_NEAR(got[n].im, want[n].im, 1e-6) << n;
  }
}

// Gain for a complex tone at the given frequencies (relative to the input rate of the chain).
double GainDb(const std::vector<cHalfBandDecimator*>& chain, double cyclesPerSample)
{
  std::vector<ComplexType> x = dsptest::ComplexTone(1 << 15, cyclesPerSample);
  for (auto* d : chain)
    x = Decimate(*d, x);
  return dsptest::PowerDb(x, 200);
}

// Each design is flat through its pass band and deep in its stop band; the IF chain (1 MS/s to
// 250 kS/s) passes ±100 kHz and keeps whatever would fold onto ±100 kHz at 250 kS/s out.
TEST(HalfBandDecimator, ResponseAtTheEdges)
{
  struct
  {
    double frequency;  // relative to the input rate
    double minDb, maxDb;
  } const wide[] = {{0.0, -0.01, 0.01},
                    {0.11, -0.01, 0.01},
                    {-0.11, -0.01, 0.01},
                    {0.39, -200.0, -80.0},
                    {-0.45, -200.0, -80.0}},
          sharp[] = {{0.0, -0.01, 0.01},
                     {0.2, -0.01, 0.01},
                     {-0.2, -0.01, 0.01},
                     {0.3, -200.0, -80.0},
                     {-0.42, -200.0, -80.0}};
  for (const auto& c : wide)
  {
    cHalfBandDecimator d(cHalfBandDecimator::HALFBAND_WIDE, 1 << 15);
    const double g = GainDb({&d}, c.frequency);
    EXPECT_GT(g, c.minDb) << "wide, " << c.frequency;
    EXPECT_LT(g, c.maxDb) << "wide, " << c.frequency;
  }
  for (const auto& c : sharp)
  {
    cHalfBandDecimator d(cHalfBandDecimator::HALFBAND_SHARP, 1 << 15);
    const double g = GainDb({&d}, c.frequency);
    EXPECT_GT(g, c.minDb) << "sharp, " << c.frequency;
    EXPECT_LT(g, c.maxDb) << "sharp, " << c.frequency;
  }
  // The chain at 1 MS/s: flat to ±100 kHz; from ±150 kHz on (what folds onto the channel, at
  // most ±100 kHz from 0 at 250 kS/s) at least 68 dB down.
  std::printf("  chain gain:");
  for (double khz :
       {0.0, 50.0, 100.0, -100.0, 125.0, 150.0, -150.0, 200.0, -200.0, 300.0, 400.0, -400.0, 480.0})
  {
    cHalfBandDecimator s1(cHalfBandDecimator::HALFBAND_WIDE, 1 << 15);
    cHalfBandDecimator s2(cHalfBandDecimator::HALFBAND_SHARP, 1 << 14);
    const double g = GainDb({&s1, &s2}, khz / 1000.0);
    std::printf(" %.0f kHz %.1f dB;", khz, g);
    if (std::fabs(khz) <= 100.0)
    {
      EXPECT_NEAR(g, 0.0, 0.02) << khz << " kHz";
    }
    else if (std::fabs(khz) >= 150.0)
    {
      EXPECT_LT(g, -68.0) << khz << " kHz";
    }
  }
  std::printf("\n");
}
