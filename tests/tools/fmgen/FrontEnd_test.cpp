// The generator's dongle front end: IQ imbalance makes the mirror image the textbook image
// rejection predicts, the DC leak sits at the centre, AGC steps change the level at their time,
// clipping and quantisation give the converter's values.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "fmgen/FrontEnd.h"

using namespace fmgen;

namespace
{
constexpr double kFs = 1e6;
constexpr double kPi = 3.14159265358979323846;

std::vector<std::complex<float>> Tone(double f, size_t n, float amplitude)
{
  std::vector<std::complex<float>> x(n);
  for (size_t k = 0; k < n; ++k)
    x[k] = std::polar(amplitude, static_cast<float>(2.0 * kPi * f * k / kFs));
  return x;
}

double Magnitude(const std::vector<std::complex<float>>& x, double f, size_t from = 0,
                 size_t to = 0)
{
  to = to ? to : x.size();
  std::complex<double> sum;
  for (size_t k = from; k < to; ++k)
    sum += std::complex<double>(x[k]) * std::polar(1.0, -2.0 * kPi * f * k / kFs);
  return std::abs(sum) / static_cast<double>(to - from);
}
}  // namespace

TEST(FmgenFrontEnd, IqImbalanceMirrorsAsPredicted)
{
  for (const auto& [gainDb, phaseDeg] : {std::pair{1.0, 5.0}, {0.5, 0.0}, {0.0, 3.0}})
  {
    std::vector<std::complex<float>> x = Tone(250000.0, 100000, 0.5f);
    cFrontEndConfig c;
    c.m_IqGainDb = gainDb;
    c.m_IqPhaseDeg = phaseDeg;
    cFrontEnd front(c);
    ASSERT_TRUE(front.IsActive());
    front.Apply(x.data(), x.size());
    // Image rejection of a gain ratio g and a phase error θ: (1 + 2g cos θ + g²) / (1 − 2g cos θ
    // + g²).
    const double g = std::pow(10.0, gainDb / 20.0), th = phaseDeg * kPi / 180.0;
    const double irr = 10.0 * std::log10((1.0 + 2.0 * g * std::cos(th) + g * g) /
                                         (1.0 - 2.0 * g * std::cos(th) + g * g));
    const double measured = 20.0 * std::log10(Magnitude(x, 250000.0) / Magnitude(x, -250000.0));
    EXPECT_NEAR(measured, irr, 0.05) << gainDb << " dB, " << phaseDeg << " deg";
  }
}

TEST(FmgenFrontEnd, DcLeakAndLevelStep)
{
  std::vector<std::complex<float>> x = Tone(100000.0, 200000, 0.05f);
  cFrontEndConfig c;
  c.m_Dc = {0.01, -0.02};
  c.m_LevelSteps = {{0.1, 20.0, 0.0}};
  cFrontEnd front(c);
  front.Apply(x.data(), 50000);
  front.Apply(x.data() + 50000, x.size() - 50000);
  EXPECT_NEAR(Magnitude(x, 100000.0, 0, 100000), 0.05, 1e-5);
  EXPECT_NEAR(Magnitude(x, 100000.0, 100000, 200000), 0.5, 1e-4);
  EXPECT_NEAR(Magnitude(x, 0.0), std::abs(std::complex<double>(0.01, -0.02)), 1e-5);
}

// Clipping holds I and Q at the rails; 8 bits give exactly the cu8 values, 3 bits eight levels.
TEST(FmgenFrontEnd, ClipsAndQuantises)
{
  cFrontEndConfig c;
  c.m_ClipLevel = 0.5;
  c.m_Bits = 8;
  cFrontEnd front(c);
  std::vector<std::complex<float>> x = {{0.9f, -2.0f}, {0.1f, 0.0f}};
  front.Apply(x.data(), x.size());
  EXPECT_FLOAT_EQ(x[0].real(), (std::round(127.5 + 127.5 * 0.5) - 127.5) / 127.5);
  EXPECT_FLOAT_EQ(x[0].imag(), (std::round(127.5 - 127.5 * 0.5) - 127.5) / 127.5);
  EXPECT_FLOAT_EQ(x[1].real(), (std::round(127.5 + 12.75) - 127.5) / 127.5);

  cFrontEndConfig three;
  three.m_Bits = 3;
  cFrontEnd coarse(three);
  std::vector<std::complex<float>> ramp(1000);
  for (size_t k = 0; k < ramp.size(); ++k)
    ramp[k] = {static_cast<float>(-1.2 + 2.4 * k / 999.0), 0.0f};
  coarse.Apply(ramp.data(), ramp.size());
  std::vector<float> levels;
  for (const auto& v : ramp)
    if (levels.empty() || levels.back() != v.real())
      levels.push_back(v.real());
  ASSERT_EQ(levels.size(), 8u);
  EXPECT_FLOAT_EQ(levels.front(), -1.0f);
  EXPECT_FLOAT_EQ(levels.back(), 1.0f);
}
