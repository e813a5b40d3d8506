// Biquad sections: the four designs measured on tones, the complex and paired paths, refused
// types, and streams cut into blocks.

#include "IirFilter.h"

#include <gtest/gtest.h>

#include "support/DspTestHelpers.h"

using dsptest::Amplitude;
using dsptest::Identical;
using dsptest::Tone;

namespace
{
// Steady-state gain of the section for a tone at f Hz, measured after settling.
double MeasuredGain(eFilterType type, float freq, float q, float rate, double toneHz, size_t settle)
{
  cIirFilter f;
  // A refused Init is reported but does not stop the run, because the fatal ASSERT form needs a
  // function that returns void and this one returns the gain.
  EXPECT_TRUE(f.Init(type, freq, q, rate));
  // The 48000 samples after settling hold a whole number of tone periods in each case of the
  // table: 1187.5 Hz at 31250 samples/s gives 48000 · 1187.5 / 31250 = 1824.
  const size_t n = settle + 48000;
  std::vector<float> x = Tone(n, toneHz / rate);
  f.Process(x.data(), static_cast<unsigned int>(x.size()));
  // At 0 Hz there is no oscillation to fit, so the magnitude of the last, fully settled output
  // sample serves as the gain. This relies on the input being a constant 1.
  if (toneHz == 0.0)
    return std::fabs(x.back());
  return Amplitude(x, settle, toneHz / rate);
}

// One row of the design table. The rows are brace-initialised by position, so reordering the
// fields changes what each number means.
struct GainCase
{
  eFilterType type;
  float freq, q, rate;
  double toneHz;
  double expected;  // linear gain
  // Absolute, not relative: an expected 0.02 with tolerance 0.01 accepts gains from 0.01 to 0.03.
  double tolerance;
};

class IirGain : public ::testing::TestWithParam<GainCase>
{
};
}  // namespace

TEST_P(IirGain, MatchesDesign)
{
  const GainCase& c = GetParam();
  // A resonance decays with a time constant of about Q / (π·f) seconds. For Q 500 at 1187.5 Hz
  // that is 0.134 s, or some 4200 samples at 31250 samples/s, so 4000 samples would still measure
  // the transient. The other cases settle within tens of samples.
  const size_t settle = c.q > 50 ? 200000 : 4000;
  EXPECT_NEAR(MeasuredGain(c.type, c.freq, c.q, c.rate, c.toneHz, settle), c.expected, c.tolerance);
}

// The 0.02 expected of the band-pass at 1250 Hz follows from 1 / √(1 + Q²(f/f0 − f0/f)²): 500 ·
// (1.0526 − 0.95) is about 51, which gives 0.0195.
INSTANTIATE_TEST_SUITE_P(
  Designs, IirGain,
  ::testing::Values(
    // The pilot notch passes DC and the audio band, removes 19 kHz.
    GainCase{FILTER_NOTCH, 19000, 5, 48000, 0.0, 1.0, 1e-5},
    GainCase{FILTER_NOTCH, 19000, 5, 48000, 1000.0, 1.0, 2e-3},
    GainCase{FILTER_NOTCH, 19000, 5, 48000, 19000.0, 0.0, 1e-3},
    // The clock band-pass: 0 dB at its centre, narrow (Q 500).
    GainCase{FILTER_BANDPASS, 1187.5f, 500, 31250, 1187.5, 1.0, 2e-3},
    GainCase{FILTER_BANDPASS, 1187.5f, 500, 31250, 1250.0, 0.02, 0.01},
    GainCase{FILTER_BANDPASS, 1187.5f, 500, 31250, 0.0, 0.0, 1e-6},
    // Low-pass and high-pass: unit gain in the pass band, -3 dB at the corner (Q 1/√2).
    GainCase{FILTER_LOWPASS, 1000, 0.70710678f, 48000, 0.0, 1.0, 1e-5},
    GainCase{FILTER_LOWPASS, 1000, 0.70710678f, 48000, 1000.0, 0.70710678, 2e-3},
    GainCase{FILTER_LOWPASS, 1000, 0.70710678f, 48000, 10000.0, 0.0, 0.02},
    GainCase{FILTER_HIGHPASS, 1000, 0.70710678f, 48000, 0.0, 0.0, 1e-5},
    GainCase{FILTER_HIGHPASS, 1000, 0.70710678f, 48000, 1000.0, 0.70710678, 2e-3},
    GainCase{FILTER_HIGHPASS, 1000, 0.70710678f, 48000, 10000.0, 1.0, 0.02}));

TEST(IirFilter, UnknownTypeIsRefusedKeepsCoefficientsAndClearsState)
{
  cIirFilter reference;
  ASSERT_TRUE(reference.Init(FILTER_LOWPASS, 2000, 0.7f, 48000));
  // The impulse response of a fresh section depends on its coefficients alone, which makes it the
  // yardstick for the section under test.
  std::vector<float> expected(50, 0.0f);
  expected[0] = 1.0f;
  reference.Process(expected.data(), 50);

  cIirFilter f;
  ASSERT_TRUE(f.Init(FILTER_LOWPASS, 2000, 0.7f, 48000));
  std::vector<float> noise = dsptest::RandomReal(100, 3);
  f.Process(noise.data(), 100);  // leaves state behind
  // The refused calls ask for another frequency and Q than the accepted one, so coefficients taken
  // over from them would alter the response below.
  for (int bad : {4, -1, 1000})
    EXPECT_FALSE(f.Init(static_cast<eFilterType>(bad), 9000, 3, 48000));
  // The same impulse now exposes both faults at once: changed coefficients give another response,
  // and state left by the noise adds to it.
  std::vector<float> got(50, 0.0f);
  got[0] = 1.0f;
  f.Process(got.data(), 50);
  EXPECT_TRUE(Identical(got, expected));
}

TEST(IirFilter, SectionBeforeInitPassesItsInput)
{
  cIirFilter f;
  const std::vector<float> x = dsptest::RandomReal(30, 4);
  std::vector<float> y = x;
  f.Process(y.data(), 30);
  EXPECT_TRUE(Identical(y, x));
}

TEST(IirFilter, ComplexAndPairedPathsFilterEachChannelOnItsOwn)
{
  const std::vector<float> a = dsptest::RandomReal(2000, 11);
  const std::vector<float> b = dsptest::RandomReal(2000, 12);
  // Each path gets a section of its own, since a section carries its state from one call to the
  // next.
  cIirFilter realA, realB, cplx, cplxZero, pair;
  for (cIirFilter* f : {&realA, &realB, &cplx, &cplxZero, &pair})
    ASSERT_TRUE(f->Init(FILTER_NOTCH, 19000, 5, 48000));
  std::vector<float> ya = a, yb = b;
  realA.Process(ya.data(), 2000);
  realB.Process(yb.data(), 2000);

  std::vector<ComplexType> z(2000), zz(2000);
  for (size_t i = 0; i < 2000; ++i)
  {
    z[i] = {a[i], b[i]};
    // With a silent imaginary channel, leakage from the real one would show up as non-zero output
    // there.
    zz[i] = {a[i], 0.0f};
  }
  cplx.Process(z.data(), 2000);
  cplxZero.Process(zz.data(), 2000);
  std::vector<float> pa = a, pb = b;
  pair.ProcessTwo(pa.data(), pb.data(), 2000);

  std::vector<float> zre(2000), zim(2000), zzim(2000), zzre(2000);
  for (size_t i = 0; i < 2000; ++i)
  {
    zre[i] = z[i].re;
    zim[i] = z[i].im;
    zzre[i] = zz[i].re;
    zzim[i] = zz[i].im;
  }
  EXPECT_TRUE(Identical(zre, ya));
  EXPECT_TRUE(Identical(zim, yb));
  EXPECT_TRUE(Identical(zzre, ya));
  EXPECT_TRUE(Identical(zzim, std::vector<float>(2000, 0.0f)));
  EXPECT_TRUE(Identical(pa, ya));
  EXPECT_TRUE(Identical(pb, yb));
}

TEST(IirFilter, BlocksOfAnySizeGiveTheSameStream)
{
  const unsigned int total = 5000;
  const std::vector<float> a = dsptest::RandomReal(total, 21);
  const std::vector<float> b = dsptest::RandomReal(total, 22);
  std::vector<ComplexType> z(total);
  for (size_t i = 0; i < total; ++i)
    z[i] = {a[i], b[i]};

  cIirFilter whole, wholeC, wholeP;
  // At Q 50 the section rings for hundreds of samples (time constant about 420), so state lost at
  // a block boundary would disturb the stream well beyond it.
  for (cIirFilter* f : {&whole, &wholeC, &wholeP})
    ASSERT_TRUE(f->Init(FILTER_BANDPASS, 1187.5f, 50, 31250));
  std::vector<float> ya = a, pa = a, pb = b;
  std::vector<ComplexType> yz = z;
  whole.Process(ya.data(), total);
  wholeC.Process(yz.data(), total);
  wholeP.ProcessTwo(pa.data(), pb.data(), total);

  cIirFilter split, splitC, splitP;
  for (cIirFilter* f : {&split, &splitC, &splitP})
    ASSERT_TRUE(f->Init(FILTER_BANDPASS, 1187.5f, 50, 31250));
  std::vector<float> sa = a, spa = a, spb = b;
  std::vector<ComplexType> sz = z;
  unsigned int at = 0;
  // The three split sections advance through the same cuts; the block lengths have to add up to
  // the total, or the tail would stay unfiltered and differ.
  for (unsigned int n : dsptest::RandomSplit(total, 5))
  {
    split.Process(sa.data() + at, n);
    splitC.Process(sz.data() + at, n);
    splitP.ProcessTwo(spa.data() + at, spb.data() + at, n);
    at += n;
  }
  EXPECT_TRUE(Identical(sa, ya));
  EXPECT_TRUE(Identical(sz, yz));
  EXPECT_TRUE(Identical(spa, pa));
  EXPECT_TRUE(Identical(spb, pb));
}
