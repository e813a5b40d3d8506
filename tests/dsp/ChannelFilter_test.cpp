// Channel filter: on the full bandwidth it only delays (by as much as the narrow path does);
// narrowed it passes the channel's centre and stops a neighbour's edge; a switch fades without
// a step; blocks of any size, in place, give the outputs of one long block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ChannelFilter.h"
#include "support/DspTestHelpers.h"

namespace
{
constexpr double PI = 3.14159265358979323846;

}  // namespace

TEST(ChannelFilter, FullBandwidthOnlyDelays)
{
  const std::vector<ComplexType> in = dsptest::RandomComplex(3000, 3);
  cChannelFilter filter(1000);
  std::vector<ComplexType> out(in);
  // In place, in blocks shorter and longer than the history.
  for (size_t at = 0, s = 0; at < out.size(); ++s)
  {
    const unsigned int n = std::min<unsigned int>(s % 2 ? 7 : 1500, out.size() - at);
    filter.Process(out.data() + at, out.data() + at, n);
    at += n;
  }
  for (size_t k = 0; k < in.size(); ++k)
  {
    const ComplexType want =
      k < cChannelFilter::DELAY ? ComplexType{0.0f, 0.0f} : in[k - cChannelFilter::DELAY];
    ASSERT_EQ(out[k].re, want.re) << k;
    ASSERT_EQ(out[k].im, want.im) << k;
  }
}

// Narrowed, at 250 kS/s: flat to 70 kHz, 70 dB down from 95 kHz; the noise it keeps is the sum of
// its squared taps.
TEST(ChannelFilter, NarrowResponse)
{
  struct
  {
    double khz, minDb, maxDb;
  } const cases[] = {{0.0, -0.01, 0.01},
                     {50.0, -0.01, 0.01},
                     {-70.0, -0.01, 0.01},
                     {95.0, -200.0, -69.0},
                     {-110.0, -200.0, -69.0}};
  for (const auto& c : cases)
  {
    cChannelFilter filter(1 << 14);
    filter.SetNarrow(true);
    std::vector<ComplexType> x = dsptest::ComplexTone(1 << 14, c.khz / 250.0);
    filter.Process(x.data(), x.data(), static_cast<unsigned int>(x.size()));
    const double db = dsptest::PowerDb(x, cChannelFilter::FADE + 100);
    EXPECT_GT(db, c.minDb) << c.khz;
    EXPECT_LT(db, c.maxDb) << c.khz;
  }
  cChannelFilter filter(16);
  EXPECT_GT(filter.GetNarrowNoiseShare(), 0.6f);
  EXPECT_LT(filter.GetNarrowNoiseShare(), 0.7f);
  EXPECT_EQ(filter.GetNoiseShare(), 1.0f);
}

// A switch in either direction fades over FADE samples: a tone in the pass band keeps its level
// throughout (both paths carry it alike), one at a neighbour's edge fades out and back.
TEST(ChannelFilter, SwitchFadesWithoutAStep)
{
  cChannelFilter filter(4096);
  std::vector<ComplexType> pass = dsptest::ComplexTone(8192, 30.0 / 250.0);
  std::vector<ComplexType> edge = dsptest::ComplexTone(8192, 110.0 / 250.0);
  std::vector<ComplexType> mix(pass.size());
  for (size_t k = 0; k < mix.size(); ++k)
    mix[k] = ComplexType{pass[k].re + edge[k].re, pass[k].im + edge[k].im};
  std::vector<ComplexType> out(mix);
  filter.Process(out.data(), out.data(), 2048);
  filter.SetNarrow(true);
  filter.Process(out.data() + 2048, out.data() + 2048, 4096);
  EXPECT_EQ(filter.GetShare(), 1.0f);
  filter.SetNarrow(false);
  filter.Process(out.data() + 6144, out.data() + 6144, 2048);
  EXPECT_LT(filter.GetShare(), 1.0f);
  // Sample to sample the output never moves further than the two tones can.
  float largest = 0.0f;
  for (size_t k = 100; k < out.size(); ++k)
    largest = std::max(largest, std::hypot(out[k].re - out[k - 1].re, out[k].im - out[k - 1].im));
  const float bound =
    static_cast<float>(2.0 * std::sin(PI * 30.0 / 250.0) + 2.0 * std::sin(PI * 110.0 / 250.0)) +
    0.01f;
  EXPECT_LT(largest, bound);
  // Narrowed (after the fade) only the pass-band tone is left.
  std::vector<ComplexType> narrowed(out.begin() + 2048 + cChannelFilter::FADE + 64,
                                    out.begin() + 6144);
  double error = 0.0;
  for (size_t k = 0; k < narrowed.size(); ++k)
  {
    const ComplexType want = pass[2048 + cChannelFilter::FADE + 64 + k - cChannelFilter::DELAY];
    error = std::max<double>(error, std::hypot(narrowed[k].re - want.re, narrowed[k].im - want.im));
  }
  EXPECT_LT(error, 1e-3);
}
