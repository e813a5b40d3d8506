// Phase-accumulator frequency shifter with the parabolic oscillator.

#include "FreqShift.h"

#include <gtest/gtest.h>

#include "support/DspTestHelpers.h"

using dsptest::Identical;

namespace
{
// The shifter written out sample by sample with the phase in double precision (2π·f·k/fs
// exactly, brought into [-π, π)), as a reference for the vectorised implementation.
struct ReferenceShift
{
  double turns;  // frequency / sample rate
  long long k = 0;
  double Phase() const
  {
    const double t = turns * static_cast<double>(k);
    return 2.0 * M_PI * (t - std::floor(t + 0.5));
  }
  void Process(ComplexType* d, unsigned int count)
  {
    auto parabola = [](double x) { return 1.27323954 * x - 0.405284735 * x * std::fabs(x); };
    for (unsigned int n = 0; n < count; ++n, ++k)
    {
      const double phi = Phase();
      double x = phi + M_PI / 2;
      if (x > M_PI)
        x -= 2 * M_PI;
      const double s = parabola(phi), c = parabola(x);
      const double re = d[n].re, im = d[n].im;
      d[n].re = static_cast<float>(re * c - im * s);
      d[n].im = static_cast<float>(re * s + im * c);
    }
  }
};
}  // namespace

TEST(FreqShift, ZeroFrequencyLeavesTheBlockAlone)
{
  const std::vector<ComplexType> x = dsptest::RandomComplex(500, 1);
  std::vector<ComplexType> y = x;
  cFreqShift s(0.0f, 250000.0f);
  s.Process(y.data(), 500);
  for (size_t k = 0; k < x.size(); ++k)
  {
    // cos 0 by the parabola is 1 within a few float steps, sin 0 exactly 0.
    EXPECT_NEAR(y[k].re, x[k].re, 1e-6) << k;
    EXPECT_NEAR(y[k].im, x[k].im, 1e-6) << k;
  }
}

TEST(FreqShift, QuarterRateTurnsOneIntoTheFourPhasors)
{
  const ComplexType expected[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (float sign : {1.0f, -1.0f})
  {
    cFreqShift s(sign * 62500.0f, 250000.0f);
    std::vector<ComplexType> x(400, ComplexType{1.0f, 0.0f});
    s.Process(x.data(), 400);
    for (size_t k = 0; k < x.size(); ++k)
    {
      EXPECT_NEAR(x[k].re, expected[k % 4].re, 1e-4) << k;
      EXPECT_NEAR(x[k].im, sign * expected[k % 4].im, 1e-4) << k;
    }
  }
}

TEST(FreqShift, MovesTheSubcarrierToZeroHertz)
{
  // A complex tone at +57 kHz shifted by -57 kHz becomes a constant: the parabolic
  // oscillator's fundamental has the amplitude 32/π³ (its harmonics average out here).
  const unsigned int count = 25000;
  std::vector<ComplexType> x(count);
  for (unsigned int k = 0; k < count; ++k)
  {
    const double ph = 2.0 * M_PI * 57000.0 * k / 250000.0;
    x[k] = {static_cast<float>(std::cos(ph)), static_cast<float>(std::sin(ph))};
  }
  cFreqShift s(-57000.0f, 250000.0f);
  s.Process(x.data(), count);
  double re = 0.0, im = 0.0;
  for (const auto& v : x)
  {
    re += v.re;
    im += v.im;
  }
  EXPECT_NEAR(std::hypot(re, im) / count, 32.0 / (M_PI * M_PI * M_PI), 1e-3);
}

TEST(FreqShift, MatchesTheSampleBySampleRecurrenceInAnySplit)
{
  const unsigned int total = 6000;
  const std::vector<ComplexType> x = dsptest::RandomComplex(total, 4);
  for (float freq : {-57000.0f, 1234.5f, 100000.0f})
  {
    ReferenceShift ref{static_cast<double>(freq) / 250000.0};
    std::vector<ComplexType> expected = x;
    ref.Process(expected.data(), total);

    cFreqShift whole(freq, 250000.0f);
    std::vector<ComplexType> y = x;
    whole.Process(y.data(), total);
    // The phase does not drift over the stream: the last samples agree as well as the first.
    EXPECT_TRUE(dsptest::Close(y, expected, 1e-5)) << freq;
    EXPECT_NEAR(whole.GetPhase(), ref.Phase(), 1e-5) << freq;

    cFreqShift split(freq, 250000.0f);
    std::vector<ComplexType> z = x;
    unsigned int at = 0;
    for (unsigned int n : dsptest::RandomSplit(total, 6))
    {
      split.Process(z.data() + at, n);
      at += n;
    }
    EXPECT_TRUE(Identical(z, y)) << freq;
  }
}

TEST(FreqShift, RealInputIsTheScaledImaginaryPartShifted)
{
  const unsigned int total = 1001;
  const std::vector<float> x = dsptest::RandomReal(total, 9);
  std::vector<ComplexType> expected(total);
  for (unsigned int k = 0; k < total; ++k)
    expected[k] = ComplexType{0.0f, 2.0f * x[k]};
  cFreqShift a(-57000.0f, 250000.0f), b(-57000.0f, 250000.0f);
  a.Process(expected.data(), 400);
  a.Process(expected.data() + 400, total - 400);
  std::vector<ComplexType> y(total);
  b.ProcessReal(x.data(), 2.0f, y.data(), 7);
  b.ProcessReal(x.data() + 7, 2.0f, y.data() + 7, total - 7);
  EXPECT_TRUE(dsptest::Close(y, expected, 1e-6));
  EXPECT_EQ(b.GetPhase(), a.GetPhase());
}

TEST(FreqShift, ResetStartsAgainFromPhaseZero)
{
  const std::vector<ComplexType> x = dsptest::RandomComplex(300, 8);
  cFreqShift s(-57000.0f, 250000.0f);
  std::vector<ComplexType> first = x, again = x;
  s.Process(first.data(), 300);
  EXPECT_NE(s.GetPhase(), 0.0f);
  s.Reset();
  EXPECT_EQ(s.GetPhase(), 0.0f);
  s.Process(again.data(), 300);
  EXPECT_TRUE(Identical(again, first));
  s.Process(again.data(), 0);  // an empty block changes nothing
  EXPECT_TRUE(Identical(again, first));
}
