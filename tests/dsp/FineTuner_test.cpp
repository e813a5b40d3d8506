// Table-driven fine tuner: phasor tables for the step counts that matter, doubling, and the
// index running on across blocks.

#include "FineTuner.h"

#include <gtest/gtest.h>

#include "support/DspTestHelpers.h"

using dsptest::Identical;

namespace
{
// Output of the tuner for a constant input of 1: the table entries in use, in order.
std::vector<ComplexType> Phasors(unsigned int n, int s, unsigned int count)
{
  cFineTuner t(n, s);
  std::vector<ComplexType> x(count, ComplexType{1.0f, 0.0f});
  t.Process(x.data(), x.data(), count);
  return x;
}

struct TableCase
{
  int shift;
  ComplexType period[4];  // expected outputs for input 1, repeating
};
}  // namespace

class TunerTable : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(TunerTable, QuarterRateSteps)
{
  const TableCase& c = GetParam();
  const std::vector<ComplexType> y = Phasors(64, c.shift, 200);
  for (size_t k = 0; k < y.size(); ++k)
  {
    EXPECT_NEAR(y[k].re, c.period[k % 4].re, 1e-6) << "sample " << k;
    EXPECT_NEAR(y[k].im, c.period[k % 4].im, 1e-6) << "sample " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(N64, TunerTable,
                         ::testing::Values(TableCase{0, {{2, 0}, {2, 0}, {2, 0}, {2, 0}}},
                                           TableCase{16, {{2, 0}, {0, 2}, {-2, 0}, {0, -2}}},
                                           TableCase{-16, {{2, 0}, {0, -2}, {-2, 0}, {0, 2}}},
                                           TableCase{48, {{2, 0}, {0, -2}, {-2, 0}, {0, 2}}},
                                           TableCase{80, {{2, 0}, {0, 2}, {-2, 0}, {0, -2}}}));

TEST(FineTuner, ShiftZeroDoublesTheSignal)
{
  const std::vector<ComplexType> x = dsptest::RandomComplex(300, 1);
  cFineTuner t(64, 0);
  std::vector<ComplexType> y(300);
  t.Process(x.data(), y.data(), 300);
  std::vector<ComplexType> twice = x;
  for (auto& v : twice)
    v = {2.0f * v.re, 2.0f * v.im};
  EXPECT_TRUE(Identical(y, twice));
}

TEST(FineTuner, NegativeShiftIsTheConjugateTable)
{
  cFineTuner up(64, 6), down(64, -6);
  for (unsigned int i = 0; i < 64; ++i)
  {
    EXPECT_EQ(down.GetTable()[i].re, up.GetTable()[i].re) << i;
    EXPECT_EQ(down.GetTable()[i].im, -up.GetTable()[i].im) << i;
  }
}

TEST(FineTuner, BringsAStationToZeroHertz)
{
  // A tone at -6·fs/64 times the table of s = 6 is the constant 2.
  const unsigned int count = 1000;
  std::vector<ComplexType> x(count);
  for (unsigned int k = 0; k < count; ++k)
  {
    const double ph = -2.0 * M_PI * 6.0 * k / 64.0;
    x[k] = {static_cast<float>(std::cos(ph)), static_cast<float>(std::sin(ph))};
  }
  cFineTuner t(64, 6);
  t.Process(x.data(), x.data(), count);
  for (unsigned int k = 0; k < count; ++k)
  {
    EXPECT_NEAR(x[k].re, 2.0f, 2e-6) << k;
    EXPECT_NEAR(x[k].im, 0.0f, 2e-6) << k;
  }
}

TEST(FineTuner, IndexRunsOnAcrossBlocksInPlaceOrNot)
{
  const unsigned int total = 4000;
  const std::vector<ComplexType> x = dsptest::RandomComplex(total, 2);
  // The product written out sample by sample with the table entries in order.
  cFineTuner whole(64, -23);
  std::vector<ComplexType> expected(total);
  for (unsigned int k = 0; k < total; ++k)
  {
    const ComplexType t = whole.GetTable()[k % 64];
    expected[k] = {x[k].re * t.re - x[k].im * t.im, x[k].re * t.im + x[k].im * t.re};
  }
  std::vector<ComplexType> y1(total);
  whole.Process(x.data(), y1.data(), total);
  EXPECT_TRUE(Identical(y1, expected));

  // Two blocks of 10 equal one of 20, and any split, in place, equals the whole.
  cFineTuner ten(64, -23);
  std::vector<ComplexType> y(20);
  ten.Process(x.data(), y.data(), 10);
  ten.Process(x.data() + 10, y.data() + 10, 10);
  EXPECT_TRUE(Identical(y, std::vector<ComplexType>(expected.begin(), expected.begin() + 20)));

  cFineTuner split(64, -23);
  std::vector<ComplexType> z = x;
  unsigned int at = 0;
  for (unsigned int n : dsptest::RandomSplit(total, 9))
  {
    split.Process(z.data() + at, z.data() + at, n);
    at += n;
  }
  EXPECT_TRUE(Identical(z, expected));
}

TEST(FineTuner, TableOfSizeZeroActsAsADoubler)
{
  cFineTuner t(0, 5);
  EXPECT_EQ(t.GetTableSize(), 1u);
  std::vector<ComplexType> x{{0.25f, -0.5f}, {1.0f, 1.0f}};
  t.Process(x.data(), x.data(), 2);
  EXPECT_EQ(x[0].re, 0.5f);
  EXPECT_EQ(x[0].im, -1.0f);
  EXPECT_EQ(x[1].re, 2.0f);
  EXPECT_EQ(x[1].im, 2.0f);
}
