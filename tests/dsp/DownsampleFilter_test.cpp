// Decimating and resampling low-pass: kernel, output positions, gains, alias rejection and
// streams cut into blocks.

#include "DownsampleFilter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/DspTestHelpers.h"

using dsptest::Identical;

namespace
{
// Whole-number decimation written out on the whole stream: outputs at 0, D, 2D, ... each the
// sum of c[k]·x[p - k] for k = 1..order in order of k, samples before the start being 0.
std::vector<float> ReferenceDecimate(const std::vector<float>& c, unsigned int order,
                                     unsigned int d, const std::vector<float>& x)
{
  std::vector<float> y;
  for (size_t p = 0; p < x.size(); p += d)
  {
    float acc = 0.0f;
    for (unsigned int k = 1; k <= order; ++k)
      acc += c[k] * (p >= k ? x[p - k] : 0.0f);
    y.push_back(acc);
  }
  return y;
}

// Fractional resampling written out block by block: positions p0 + j·R from each block's
// start, the kernel interpolated between neighbouring taps.
std::vector<float> ReferenceResample(const std::vector<float>& c, unsigned int order, float r,
                                     const std::vector<float>& x,
                                     const std::vector<unsigned int>& blocks)
{
  std::vector<float> y;
  float p0 = 0.0f;
  size_t start = 0;
  for (unsigned int count : blocks)
  {
    float p;
    for (uint32_t j = 0;; ++j)
    {
      p = p0 + static_cast<float>(j) * r;
      const uint32_t i = static_cast<uint32_t>(p);
      if (i >= count)
        break;
      const float f = p - static_cast<float>(i);
      float acc = 0.0f;
      for (unsigned int m = 0; m <= order; ++m)
      {
        const int64_t at = static_cast<int64_t>(start) + i - m;
        acc += ((1.0f - f) * c[m] + f * c[m + 1]) * (at >= 0 ? x[at] : 0.0f);
      }
      y.push_back(acc);
    }
    p0 = std::max(p - static_cast<float>(count), 0.0f);
    start += count;
  }
  return y;
}

std::vector<float> Kernel(const cDownsampleFilter& f)
{
  return std::vector<float>(f.GetCoef(), f.GetCoef() + f.GetOrder() + 2);
}

// Feeds x in the given blocks and collects the outputs (real or complex samples).
template <typename T>
std::vector<T> Run(cDownsampleFilter& f, const std::vector<T>& x,
                   const std::vector<unsigned int>& blocks)
{
  std::vector<T> y;
  std::vector<T> out(2 * x.size() + 2);  // enough for the upsampling case (ratio 0.75)
  size_t at = 0;
  for (unsigned int n : blocks)
  {
    const unsigned int m = f.Process(x.data() + at, out.data(), n);
    y.insert(y.end(), out.begin(), out.begin() + m);
    at += n;
  }
  return y;
}

std::vector<float> RunReal(cDownsampleFilter& f, const std::vector<float>& x,
                           const std::vector<unsigned int>& blocks)
{
  return Run(f, x, blocks);
}

std::vector<ComplexType> RunComplex(cDownsampleFilter& f, const std::vector<ComplexType>& x,
                                    const std::vector<unsigned int>& blocks)
{
  return Run(f, x, blocks);
}

void SplitParts(const std::vector<ComplexType>& z, std::vector<float>& re, std::vector<float>& im)
{
  re.resize(z.size());
  im.resize(z.size());
  for (size_t i = 0; i < z.size(); ++i)
  {
    re[i] = z[i].re;
    im[i] = z[i].im;
  }
}

// The blockings the stream tests run: one block (seed 0), short random blocks (seed 1) and
// long random blocks (seed 2).
std::vector<unsigned int> StreamBlocks(unsigned int total, uint32_t seed)
{
  return seed == 0 ? std::vector<unsigned int>{total}
                   : dsptest::RandomSplit(total, seed, seed == 2 ? 5000 : 700);
}

struct Config
{
  unsigned int order;
  double cutoff, ratio;
};
// The decimators of the receiver: IF by 4, RDS by 8, and a few others.
// (The last one is too long for the lane buffer and runs output by output.)
const Config kWholeConfigs[] = {{32, 0.1, 4}, {250, 0.02, 8}, {8, 0.4, 1},     {7, 0.3, 3},
                                {1, 0.5, 2},  {40, 0.05, 16}, {40, 0.05, 5000}};
}  // namespace

TEST(DownsampleFilter, KernelHasUnitGainAndZeroEnds)
{
  for (const Config& c : kWholeConfigs)
  {
    cDownsampleFilter f(c.order, c.cutoff, c.ratio, true);
    const std::vector<float> k = Kernel(f);
    EXPECT_EQ(k[0], 0.0f);
    EXPECT_EQ(k[c.order + 1], 0.0f);
    double sum = 0.0;
    for (unsigned int i = 1; i <= c.order; ++i)
      sum += k[i];
    EXPECT_NEAR(sum, 1.0, 1e-6) << c.order;
    // The last tap sits on the window's zero (t = order + 1); with one tap that zero is all
    // there is, and normalising it gives 1.
    if (c.order > 1)
    {
      EXPECT_NEAR(k[c.order], 0.0f, 1e-6) << c.order;
    }
  }
}

TEST(DownsampleFilter, RatioFourOverBlocksOfTen)
{
  const std::vector<float> x = dsptest::RandomReal(20, 1);
  cDownsampleFilter f(32, 0.1, 4.0, true);
  std::vector<float> out(10);
  ASSERT_EQ(f.Process(x.data(), out.data(), 10), 3u);  // inputs 0, 4, 8
  EXPECT_EQ(f.GetPosInt(), 2u);
  std::vector<float> y(out.begin(), out.begin() + 3);
  ASSERT_EQ(f.Process(x.data() + 10, out.data(), 10), 2u);  // inputs 2, 6 of the second block
  EXPECT_EQ(f.GetPosInt(), 0u);
  y.insert(y.end(), out.begin(), out.begin() + 2);
  EXPECT_TRUE(dsptest::Close(y, ReferenceDecimate(Kernel(f), 32, 4, x), 1e-6));

  cDownsampleFilter whole(32, 0.1, 4.0, true);
  EXPECT_TRUE(Identical(RunReal(whole, x, {20}), y));
}

TEST(DownsampleFilter, FirstOutputIsZeroAndConstantPassesWithUnitGain)
{
  for (const Config& c : kWholeConfigs)
  {
    for (bool reset : {false, true})
    {
      cDownsampleFilter f(c.order, c.cutoff, c.ratio, true);
      std::vector<float> ones(3000, 1.0f);
      if (reset)
      {
        RunReal(f, dsptest::RandomReal(777, 2), {777});
        f.Reset();
      }
      const std::vector<float> y = RunReal(f, ones, {3000});
      const unsigned int d = f.GetDownsampleInt();
      EXPECT_EQ(y[0], 0.0f);
      for (size_t j = (c.order + d - 1) / d; j < y.size(); ++j)
        ASSERT_NEAR(y[j], 1.0f, 2e-6) << c.order << " output " << j;
    }
  }
}

TEST(DownsampleFilter, RatioOneWithHalfBandCutoffIsADelay)
{
  const unsigned int order = 9;
  cDownsampleFilter f(order, 0.5, 1.0, true);
  const std::vector<float> x = dsptest::RandomReal(500, 3);
  const std::vector<float> y = RunReal(f, x, {500});
  ASSERT_EQ(y.size(), 500u);
  // The single full tap is t = 0, that is k = (order - 1)/2: y[p] = x[p - (order - 1)/2].
  const unsigned int delay = (order - 1) / 2;
  for (size_t p = delay; p < y.size(); ++p)
    ASSERT_NEAR(y[p], x[p - delay], 1e-6) << p;
}

TEST(DownsampleFilter, WholeNumberStreamsInAnyBlocking)
{
  const unsigned int total = 20000;
  const std::vector<float> x = dsptest::RandomReal(total, 4);
  const std::vector<ComplexType> z = dsptest::RandomComplex(total, 5);
  std::vector<float> zre, zim;
  SplitParts(z, zre, zim);
  for (const Config& c : kWholeConfigs)
  {
    cDownsampleFilter probe(c.order, c.cutoff, c.ratio, true);
    const unsigned int d = probe.GetDownsampleInt();
    const std::vector<float> expected = ReferenceDecimate(Kernel(probe), c.order, d, x);
    const std::vector<float> expectedRe = ReferenceDecimate(Kernel(probe), c.order, d, zre);
    const std::vector<float> expectedIm = ReferenceDecimate(Kernel(probe), c.order, d, zim);
    for (uint32_t seed : {0u, 1u, 2u})
    {
      const std::vector<unsigned int> blocks = StreamBlocks(total, seed);
      cDownsampleFilter real(c.order, c.cutoff, c.ratio, true);
      EXPECT_TRUE(dsptest::Close(RunReal(real, x, blocks), expected, 1e-5))
        << c.order << "/" << d << " seed " << seed;
      cDownsampleFilter cplx(c.order, c.cutoff, c.ratio, true);
      std::vector<float> re, im;
      SplitParts(RunComplex(cplx, z, blocks), re, im);
      EXPECT_TRUE(dsptest::Close(re, expectedRe, 1e-5)) << c.order << "/" << d << " seed " << seed;
      EXPECT_TRUE(dsptest::Close(im, expectedIm, 1e-5)) << c.order << "/" << d << " seed " << seed;
    }
  }
}

TEST(DownsampleFilter, AudioRatioGives48000OutputsFor250000Inputs)
{
  cDownsampleFilter f(250, 15000.0 / 250000.0, 250000.0 / 48000.0, false);
  EXPECT_EQ(f.GetDownsampleInt(), 0u);
  const std::vector<float> x = dsptest::RandomReal(250000, 6);
  std::vector<float> out(250000 / 5 + 2);
  EXPECT_EQ(f.Process(x.data(), out.data(), 250000), 48000u);
  EXPECT_GE(f.GetPosFrac(), 0.0f);
  EXPECT_LT(f.GetPosFrac(), 1.0f);
  // An empty block leaves the position alone.
  const float pos = f.GetPosFrac();
  EXPECT_EQ(f.Process(x.data(), out.data(), 0), 0u);
  EXPECT_EQ(f.GetPosFrac(), pos);
}

TEST(DownsampleFilter, FractionalStreamsFollowTheBlockwisePositions)
{
  // Positions restart from the carried remainder in every block, so a split stream takes its
  // own float roundings of the positions: it matches the blockwise reference (up to the
  // rounding of the sums) and one long block within the interpolation's sensitivity to those
  // roundings.
  const unsigned int total = 30000;
  const std::vector<float> x = dsptest::RandomReal(total, 7);
  const std::vector<ComplexType> z = dsptest::RandomComplex(total, 8);
  for (const Config& c :
       {Config{250, 0.06, 250000.0 / 48000.0}, Config{20, 0.2, 2.5}, Config{9, 0.3, 0.75}})
  {
    cDownsampleFilter probe(c.order, c.cutoff, c.ratio, false);
    const float r = static_cast<float>(c.ratio);
    const std::vector<float> whole = ReferenceResample(Kernel(probe), c.order, r, x, {total});
    for (uint32_t seed : {0u, 1u, 2u})
    {
      const std::vector<unsigned int> blocks = StreamBlocks(total, seed);
      cDownsampleFilter real(c.order, c.cutoff, c.ratio, false);
      const std::vector<float> y = RunReal(real, x, blocks);
      EXPECT_TRUE(dsptest::Close(y, ReferenceResample(Kernel(probe), c.order, r, x, blocks), 1e-5))
        << c.order << " seed " << seed;
      ASSERT_NEAR(static_cast<double>(y.size()), static_cast<double>(whole.size()), 1.0);
      for (size_t j = 0; j + 1 < std::min(y.size(), whole.size()); ++j)
        ASSERT_NEAR(y[j], whole[j], 2e-3) << c.order << " seed " << seed << " output " << j;
    }
    // Complex samples are resampled by no caller: fractional mode writes none and keeps its
    // position.
    cDownsampleFilter cplx(c.order, c.cutoff, c.ratio, false);
    std::vector<float> realOut(total + 2);
    cplx.Process(x.data(), realOut.data(), 1001);
    const float pos = cplx.GetPosFrac();
    std::vector<ComplexType> untouched(total + 2, ComplexType{7.0f, 7.0f});
    EXPECT_EQ(cplx.Process(z.data(), untouched.data(), total), 0u);
    EXPECT_EQ(cplx.GetPosFrac(), pos);
    for (const ComplexType& v : untouched)
      ASSERT_TRUE(v.re == 7.0f && v.im == 7.0f);
  }
}

TEST(DownsampleFilter, PairedSignalsMatchSeparateRuns)
{
  // Two signals through two like filters in one pass: each matches its own filter run alone, in
  // any blocking; filters that differ (kernel, or a position apart) fall back to separate runs.
  const unsigned int total = 30000;
  const std::vector<float> x = dsptest::RandomReal(total, 11);
  const std::vector<float> x2 = dsptest::RandomReal(total, 12);
  const Config same{250, 0.06, 250000.0 / 48000.0};
  struct Case
  {
    Config second;
    unsigned int offset;  // samples the second filter sees alone first
  };
  for (const Case& c : {Case{same, 0}, Case{Config{250, 0.05, same.ratio}, 0}, Case{same, 3},
                        Case{Config{20, 0.2, 2.5}, 0}})
  {
    for (uint32_t seed : {0u, 1u, 2u})
    {
      cDownsampleFilter a(same.order, same.cutoff, same.ratio, false);
      cDownsampleFilter b(c.second.order, c.second.cutoff, c.second.ratio, false);
      cDownsampleFilter aAlone(same.order, same.cutoff, same.ratio, false);
      cDownsampleFilter bAlone(c.second.order, c.second.cutoff, c.second.ratio, false);
      std::vector<float> scratch(2 * total + 2);
      b.Process(x2.data(), scratch.data(), c.offset);
      bAlone.Process(x2.data(), scratch.data(), c.offset);
      const std::vector<unsigned int> blocks = StreamBlocks(total - c.offset, seed);
      std::vector<float> y, y2;
      std::vector<float> out(total + 2), out2(2 * total + 2);
      size_t at = 0;
      for (unsigned int n : blocks)
      {
        unsigned int m2 = 0;
        const unsigned int m = a.ProcessPair(b, x.data() + at, out.data(),
                                             x2.data() + c.offset + at, out2.data(), n, m2);
        y.insert(y.end(), out.begin(), out.begin() + m);
        y2.insert(y2.end(), out2.begin(), out2.begin() + m2);
        at += n;
      }
      const std::vector<float> x2Rest(x2.begin() + c.offset, x2.end());
      EXPECT_TRUE(dsptest::Close(
        y, RunReal(aAlone, std::vector<float>(x.begin(), x.begin() + at), blocks), 1e-5))
        << c.second.order << " offset " << c.offset << " seed " << seed;
      EXPECT_TRUE(dsptest::Close(y2, RunReal(bAlone, x2Rest, blocks), 1e-5))
        << c.second.order << " offset " << c.offset << " seed " << seed;
    }
  }
}

TEST(DownsampleFilter, ShiftedRealSamplesMatchShiftingFirst)
{
  // Real samples shifted by a frequency and decimated in one pass: as the complex samples
  // (0, scale·x[t])·e^(jωt), formed exactly, through the whole-number mode, in any blocking
  // and again after a Reset.
  const unsigned int total = 20000;
  const std::vector<float> x = dsptest::RandomReal(total, 13);
  for (const Config& c : {Config{250, 0.02, 8}, Config{32, 0.1, 4}, Config{7, 0.3, 3}})
  {
    for (double turns : {-57000.0 / 250000.0, 0.3, 0.0})
    {
      std::vector<ComplexType> z(total);
      for (unsigned int t = 0; t < total; ++t)
      {
        const double a = 2.0 * M_PI * std::fmod(turns * t, 1.0);
        z[t] = ComplexType{static_cast<float>(-2.0 * x[t] * std::sin(a)),
                           static_cast<float>(2.0 * x[t] * std::cos(a))};
      }
      cDownsampleFilter plain(c.order, c.cutoff, c.ratio, true);
      const std::vector<ComplexType> want = RunComplex(plain, z, {total});
      cDownsampleFilter f(c.order, c.cutoff, c.ratio, true);
      f.SetShift(turns);
      for (uint32_t seed : {0u, 1u, 2u})
      {
        f.Reset();
        std::vector<ComplexType> y, out(total + 2);
        size_t at = 0;
        for (unsigned int n : StreamBlocks(total, seed))
        {
          const unsigned int m = f.ProcessShifted(x.data() + at, 2.0f, out.data(), n);
          y.insert(y.end(), out.begin(), out.begin() + m);
          at += n;
        }
        EXPECT_TRUE(dsptest::Close(y, want, 1e-4))
          << c.order << " turns " << turns << " seed " << seed;
      }
    }
  }
  // Without a shift set, or in fractional mode, nothing is written.
  std::vector<ComplexType> out(total + 2);
  cDownsampleFilter unset(32, 0.1, 4, true);
  EXPECT_EQ(unset.ProcessShifted(x.data(), 1.0f, out.data(), 100), 0u);
  cDownsampleFilter frac(32, 0.1, 2.5, false);
  frac.SetShift(0.1);
  EXPECT_EQ(frac.ProcessShifted(x.data(), 1.0f, out.data(), 100), 0u);
}

TEST(DownsampleFilter, DegenerateKernels)
{
  // No taps: every output is the empty sum 0. A cut-off of 0: the window alone (finite taps
  // with unit gain at 0 Hz).
  cDownsampleFilter none(0, 0.1, 2.0, true);
  std::vector<float> out(60);
  ASSERT_EQ(none.Process(dsptest::RandomReal(100, 10).data(), out.data(), 100), 50u);
  for (unsigned int i = 0; i < 50; ++i)
    EXPECT_EQ(out[i], 0.0f);
  cDownsampleFilter flat(16, 0.0, 2.0, true);
  double sum = 0.0;
  for (unsigned int k = 1; k <= 16; ++k)
  {
    ASSERT_TRUE(std::isfinite(flat.GetCoef()[k])) << k;
    sum += flat.GetCoef()[k];
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(DownsampleFilter, RatiosOutsideTheModesAreMadeSafe)
{
  // A whole-number ratio that rounds to 0 decimates by 1.
  cDownsampleFilter low(8, 0.4, 0.3, true);
  EXPECT_EQ(low.GetDownsampleInt(), 1u);
  // Ties go to even.
  EXPECT_EQ(cDownsampleFilter(8, 0.1, 2.5, true).GetDownsampleInt(), 2u);
  EXPECT_EQ(cDownsampleFilter(8, 0.1, 3.5, true).GetDownsampleInt(), 4u);
  // A fractional ratio that is not positive (or not a number) passes the rate through.
  for (double bad : {0.0, -2.0, std::nan(""), 1e-60})
  {
    cDownsampleFilter f(8, 0.4, bad, false);
    EXPECT_EQ(f.GetDownsample(), 1.0);
    std::vector<float> out(101);
    EXPECT_EQ(f.Process(dsptest::RandomReal(100, 9).data(), out.data(), 100), 100u);
  }
}

namespace
{
struct AliasCase
{
  const char* name;
  unsigned int order;
  double cutoff, ratio;
  bool integer;
  double passTone;  // cycles per input sample
  double stopFrom;  // the stop band swept from here to half the input rate
  double floorDb;   // required rejection everywhere in it
};

class DownsampleAlias : public ::testing::TestWithParam<AliasCase>
{
};
}  // namespace

TEST_P(DownsampleAlias, RejectsWhatWouldAlias)
{
  const AliasCase& c = GetParam();
  const size_t n = 100000;
  // Amplitude of a unit tone after resampling, measured at its (folded) output frequency.
  auto outputGain = [&](double tone) {
    cDownsampleFilter f(c.order, c.cutoff, c.ratio, c.integer);
    std::vector<float> x = dsptest::Tone(n, tone);
    std::vector<float> y(n);
    y.resize(f.Process(x.data(), y.data(), static_cast<unsigned int>(n)));
    double fo = std::fmod(tone * c.ratio, 1.0);
    if (fo > 0.5)
      fo = 1.0 - fo;
    return dsptest::Amplitude(y, 2 * c.order, fo);
  };
  const double pass = outputGain(c.passTone);
  EXPECT_NEAR(pass, 1.0, 0.01) << c.name;
  double worst = 1e9;
  for (int i = 0; i <= 16; ++i)
  {
    const double tone = c.stopFrom + (0.4999 - c.stopFrom) * i / 16.0;
    worst = std::min(worst, 20.0 * std::log10(pass / outputGain(tone)));
  }
  EXPECT_GT(worst, c.floorDb) << c.name;
  std::printf("%s: worst alias rejection %.1f dB\n", c.name, worst);
}

INSTANTIATE_TEST_SUITE_P(
  ReceiverChains, DownsampleAlias,
  ::testing::Values(
    // IF decimator, 1 MHz to 250 kHz (cutoff 100 kHz): 25 kHz passes; from 180 kHz up
    // everything would fold into the output band.
    AliasCase{"if_by_4", 32, 0.1, 4.0, true, 0.025, 0.18, 40.0},
    // RDS decimator, 250 kHz to 31.25 kHz (cutoff 5 kHz): 2 kHz passes; from 10 kHz up.
    AliasCase{"rds_by_8", 250, 0.02, 8.0, true, 0.008, 0.04, 65.0},
    // Audio resampler, 250 kHz to 48 kHz (cutoff 15 kHz): 5 kHz passes; from 24 kHz up.
    AliasCase{"audio_250k_48k", 250, 0.06, 250000.0 / 48000.0, false, 0.02, 0.096, 72.0}));
