// Kaiser-window FIR designs, the modulated pair, loaded tables and every block path.

#include "FirFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/DspTestHelpers.h"

using dsptest::Identical;

namespace
{
// The block filter written out sample by sample (ring history, doubled coefficients, the sum
// in order of history slot), as a reference for the optimised paths.
struct ReferenceFir
{
  // Taken first because the histories below are sized from it; member order matters here, as
  // initialisation follows declaration.
  unsigned int n;
  // Each table is the n taps twice in a row, so a window of n entries starting anywhere from 1 to
  // n reads them in rotated order without a modulo.
  std::vector<float> c, ci, cq;  // doubled layouts
  std::vector<ComplexType> hist;
  std::vector<float> rhist;
  // Slot the next sample goes to, 0 to n - 1. It moves downwards, so slot p + 1 holds the previous
  // sample and older ones follow, wrapping at n.
  int p = 0;

  // Copies the coefficients out of f, so f must be designed and modulated beforehand; a later
  // redesign of f does not reach this copy.
  explicit ReferenceFir(const cFirFilter& f)
    : n(f.GetTaps()),
      c(f.GetCoef(), f.GetCoef() + 2 * f.GetTaps()),
      ci(f.GetCoefI(), f.GetCoefI() + 2 * f.GetTaps()),
      cq(f.GetCoefQ(), f.GetCoefQ() + 2 * f.GetTaps()),
      hist(n, ComplexType{0, 0}),
      rhist(n, 0.0f)
  {
  }
  // The newest sample is stored before the sum so that it meets tap 0. With n = 4 and p = 1 the
  // slots 0 to 3 take c[3] to c[6], which are taps 3, 0, 1 and 2: slot 1 is the newest, slot 0 the
  // oldest. The running order over slots, not over taps, fixes how the float sum rounds.
  float Real(float x)
  {
    rhist[p] = x;
    float acc = 0.0f;
    for (unsigned int j = 0; j < n; ++j)
      acc += c[n - p + j] * rhist[j];
    Step();
    return acc;
  }
  // Same indexing as Real, but the two parts have separate coefficients: ci filters only re and cq
  // only im. This is no complex multiplication, the parts never mix.
  ComplexType Complex(float re, float im)
  {
    hist[p] = {re, im};
    float a = 0.0f, b = 0.0f;
    for (unsigned int j = 0; j < n; ++j)
    {
      a += ci[n - p + j] * hist[j].re;
      b += cq[n - p + j] * hist[j].im;
    }
    Step();
    return {a, b};
  }
  // Called once per sample, after the sum. Stepping before it would pair the new sample with the
  // wrong tap.
  void Step()
  {
    // p is signed so that going below 0 can be seen. With one tap it goes to -1 and straight back
    // to 0.
    if (--p < 0)
      p = static_cast<int>(n) - 1;
  }
};

// Kaiser window weight by the textbook Bessel function, for checking the design.
double KaiserWeight(double beta, double m, double c)
{
  // A single tap has c = 0, where m / c would be 0 / 0; it gets the centre weight 1 instead.
  const double r = c == 0.0 ? 0.0 : m / c;
  // At the end taps r is ±1 and rounding could push 1 - r² just below zero, hence the clamp before
  // the root. A beta of 0 gives weight 1 throughout, the rectangular window.
  return std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - r * r))) /
         std::cyl_bessel_i(0.0, beta);
}

// Kaiser's empirical shape parameter for a stop-band attenuation of a dB. The comparisons are
// strict, so exactly 50 dB takes the last branch: 0.1102·41.29 = 4.55.
double Beta(double a)
{
  if (a < 20.96)
    return 0.0;
  if (a < 50.0)
    return 0.5842 * std::pow(a - 20.96, 0.4) + 0.07886 * (a - 20.96);
  return 0.1102 * (a - 8.71);
}

// Expected taps of a design, computed independently in double precision.
std::vector<double> ExpectedTaps(bool hp, unsigned int n, double gain, double a, double pass,
                                 double stop, double rate)
{
  // Cutoff in cycles per sample, halfway between the band edges: 15000 and 21000 Hz at 48000 give
  // 0.375. The mean does not depend on which edge is higher, so it serves high-pass designs too.
  const double fc = (pass / rate + stop / rate) / 2.0;
  const double c = (n - 1.0) / 2.0;
  std::vector<double> h(n);
  for (unsigned int i = 0; i < n; ++i)
  {
    // Distance from the centre of symmetry. An odd n gives whole numbers including 0, an even n
    // gives halves and never 0, so the exact comparison below is sound. The subtraction is done in
    // double, so it does not wrap for i below c.
    const double m = i - c;
    double ideal;
    // The limit of the sine quotients at m = 0, which would otherwise divide by zero. In the
    // high-pass form sin(πm) vanishes for whole m but is ±1 for the halves of an even count, so it
    // has to stay.
    if (m == 0.0)
      ideal = hp ? 1.0 - 2.0 * fc : 2.0 * fc;
    else if (hp)
      ideal = (std::sin(M_PI * m) - std::sin(2.0 * M_PI * fc * m)) / (M_PI * m);
    else
      ideal = std::sin(2.0 * M_PI * fc * m) / (M_PI * m);
    h[i] = gain * ideal * KaiserWeight(Beta(a), m, c);
  }
  return h;
}

// One design request and the tap count it must give. For a high-pass the pass edge lies above the
// stop edge.
struct DesignCase
{
  bool highPass;
  unsigned int taps;  // 0: automatic
  float attenuation, pass, stop, rate;
  unsigned int expectedTaps;
};

class FirDesign : public ::testing::TestWithParam<DesignCase>
{
};

void Design(cFirFilter& f, const DesignCase& d, float gain = 1.0f)
{
  if (d.highPass)
    f.InitHPFilter(d.taps, gain, d.attenuation, d.pass, d.stop, d.rate);
  else
    f.InitLPFilter(d.taps, gain, d.attenuation, d.pass, d.stop, d.rate);
}
}  // namespace

// A gain other than 1 shows whether it reaches the taps. The count is asserted first because the
// loop indexes by it. The tolerance has an absolute part for taps near zero and a relative part
// for the large ones.
TEST_P(FirDesign, TapCountAndCoefficients)
{
  const DesignCase& d = GetParam();
  cFirFilter f;
  Design(f, d, 0.8f);
  ASSERT_EQ(f.GetTaps(), d.expectedTaps);
  const std::vector<double> h =
    ExpectedTaps(d.highPass, d.expectedTaps, 0.8, d.attenuation, d.pass, d.stop, d.rate);
  for (unsigned int i = 0; i < d.expectedTaps; ++i)
  {
    EXPECT_NEAR(f.GetCoef()[i], h[i], 2e-6 + 2e-5 * std::fabs(h[i])) << "tap " << i;
    EXPECT_EQ(f.GetCoef()[d.expectedTaps + i], f.GetCoef()[i]) << "doubled layout, tap " << i;
    EXPECT_EQ(f.GetCoefI()[i], f.GetCoef()[i]);
    EXPECT_EQ(f.GetCoefQ()[d.expectedTaps + i], f.GetCoef()[i]);
  }
}

// The rows with stop edges at 17300, 17319 and 17350 Hz sit around the limit of 75: estimates of
// 76 and 75 both end at 75, the next gives 74. A limit off by one either way fails one of them.
INSTANTIATE_TEST_SUITE_P(
  Cases, FirDesign,
  ::testing::Values(
    // The audio low-pass: 29 taps, beta = 0.1102·(60 - 8.71).
    DesignCase{false, 0, 60, 15000, 21000, 48000, 29},
    // The RDS low-pass (50 dB, 600 Hz transition at 31.25 kHz) asks for more than 75.
    DesignCase{false, 0, 50, 2000, 2600, 31250, 75},
    DesignCase{false, 0, 60, 15000, 17300, 48000, 75},  // estimate 76
    DesignCase{false, 0, 60, 15000, 17319, 48000, 75},  // estimate 75
    DesignCase{false, 0, 60, 15000, 17350, 48000, 74},
    DesignCase{false, 0, 60, 15000, 20900, 48000, 30},
    DesignCase{false, 0, 10, 1000, 20000, 48000, 3},  // estimate 1
    DesignCase{false, 0, 30, 1000, 3000, 48000, 37},  // 20.96 <= A < 50
    DesignCase{false, 0, 15, 1000, 3000, 48000, 12},  // A < 20.96: rectangular window
    // High-pass counts are odd: 30 becomes 31, 74 becomes 75.
    DesignCase{true, 0, 60, 20900, 15000, 48000, 31},
    DesignCase{true, 0, 60, 21000, 15000, 48000, 29},
    DesignCase{true, 0, 60, 17350, 15000, 48000, 75},
    DesignCase{true, 0, 60, 15100, 15000, 48000, 75},
    DesignCase{true, 0, 10, 20000, 1000, 48000, 3},
    // Explicit counts are used as given (even, below 3), longer ones limited to 75, and a
    // single tap is the ideal response's centre value.
    DesignCase{false, 4, 60, 15000, 21000, 48000, 4},
    DesignCase{true, 2, 60, 21000, 15000, 48000, 2},
    DesignCase{false, 100, 60, 15000, 21000, 48000, 75},
    DesignCase{false, 1, 60, 15000, 21000, 48000, 1},
    DesignCase{true, 1, 60, 21000, 15000, 48000, 1}));

TEST(FirFilter, AutomaticHighPassCountIsAlwaysOdd)
{
  // The transition width grows by 7 % a step, so the sweep passes through narrow bands that hit
  // the limit and wide ones that need few taps. An odd count matters because a symmetric filter of
  // even length has a forced zero at half the sample rate, inside a high-pass's pass band.
  for (float width = 200; width < 20000; width *= 1.07f)
  {
    cFirFilter f;
    f.InitHPFilter(0, 1, 60, 5000 + width, 5000, 48000);
    EXPECT_EQ(f.GetTaps() % 2, 1u) << width;
    EXPECT_GE(f.GetTaps(), 3u);
    EXPECT_LE(f.GetTaps(), 75u);
  }
}

TEST(FirFilter, SingleTapDesignIsAPureGain)
{
  cFirFilter f;
  f.InitLPFilter(1, 2.0f, 60, 15000, 21000, 48000);
  ASSERT_EQ(f.GetTaps(), 1u);
  const float g = f.GetCoef()[0];
  // The centre value is 2·fc times the gain: fc = 18000 / 48000 = 0.375, so the tap is 1.5.
  EXPECT_NEAR(g, 2.0 * 2.0 * (18000.0 / 48000.0), 1e-6);
  std::vector<float> x = dsptest::RandomReal(20, 1), y = x;
  f.Process(y.data(), 20);
  for (size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(y[i], g * x[i]);
}

TEST(FirFilter, ImpulseResponseIsTheTapsInAnyBlocking)
{
  cFirFilter whole, single;
  whole.InitLPFilter(0, 1, 60, 15000, 21000, 48000);
  single.InitLPFilter(0, 1, 60, 15000, 21000, 48000);
  const unsigned int n = whole.GetTaps();
  // With 29 taps this is 92 samples, enough for the impulse to leave the history and for leftovers
  // to show as non-zero output. Each sum has at most one non-zero product, so the comparison with
  // the taps can be exact.
  std::vector<float> x(3 * n + 5, 0.0f);
  x[0] = 1.0f;
  std::vector<float> y = x, z = x;
  whole.Process(y.data(), static_cast<unsigned int>(y.size()));
  for (size_t i = 0; i < z.size(); ++i)
    single.Process(&z[i], 1);
  for (size_t i = 0; i < y.size(); ++i)
    EXPECT_EQ(y[i], i < n ? whole.GetCoef()[i] : 0.0f) << i;
  EXPECT_TRUE(Identical(z, y));
}

TEST(FirFilter, PairedPathOnIdenticalArraysEqualsTheRealPath)
{
  cFirFilter real, pair;
  real.InitLPFilter(0, 1, 60, 15000, 21000, 48000);
  pair.InitLPFilter(0, 1, 60, 15000, 21000, 48000);
  std::vector<float> x = dsptest::RandomReal(3000, 2);
  std::vector<float> y = x, a = x, b = x;
  real.Process(y.data(), 3000);
  pair.ProcessTwo(a.data(), b.data(), 3000);
  EXPECT_TRUE(Identical(a, b));
  EXPECT_TRUE(dsptest::Close(a, y, 1e-6));
}

TEST(FirFilter, ModulatedPair)
{
  cFirFilter f;
  f.InitLPFilter(0, 1, 50, 2000, 2600, 31250);
  f.GenerateHBFilter(0.0f);
  const unsigned int n = f.GetTaps();
  for (unsigned int i = 0; i < 2 * n; ++i)
  {
    EXPECT_NEAR(f.GetCoefI()[i], 2.0f * f.GetCoef()[i], 1e-6 * std::fabs(f.GetCoef()[i])) << i;
    EXPECT_EQ(f.GetCoefQ()[i], 0.0f) << i;
  }
  // At 1187.5 Hz the pair follows 2·h·cos and 2·h·sin within the refined parabola's error.
  f.GenerateHBFilter(1187.5f);
  const double w = 2.0 * M_PI * 1187.5 / 31250.0;
  for (unsigned int i = 0; i < n; ++i)
  {
    const double x = (i - (n - 1) / 2.0) * w;
    const double h2 = 2.0 * f.GetCoef()[i];
    EXPECT_NEAR(f.GetCoefI()[i], h2 * std::cos(x), 2e-3 * std::fabs(h2)) << i;
    EXPECT_NEAR(f.GetCoefQ()[i], h2 * std::sin(x), 2e-3 * std::fabs(h2)) << i;
    EXPECT_EQ(f.GetCoefI()[n + i], f.GetCoefI()[i]);
    EXPECT_EQ(f.GetCoefQ()[n + i], f.GetCoefQ()[i]);
  }
}

TEST(FirFilter, LoadedTables)
{
  // Longer than the limit of 75, so only the first 75 entries may be taken.
  std::vector<float> table(90);
  for (size_t i = 0; i < table.size(); ++i)
    table[i] = 0.01f * static_cast<float>(i) - 0.3f;
  cFirFilter f;
  f.InitConstFir(90, table.data(), 31250);
  ASSERT_EQ(f.GetTaps(), 75u);
  for (unsigned int i = 0; i < 75; ++i)
  {
    EXPECT_EQ(f.GetCoef()[i], table[i]);
    EXPECT_EQ(f.GetCoef()[75 + i], table[i]);
  }
  // The two-table load leaves the real-path coefficients alone.
  std::vector<float> qi(5, 0.5f), qq(5, -0.25f);
  f.InitConstFir(5, qi.data(), qq.data(), 31250);
  EXPECT_EQ(f.GetTaps(), 5u);
  EXPECT_EQ(f.GetCoef()[0], table[0]);
  // Index 9 is the last entry of the doubled five-tap table, so both copies must have been
  // written.
  EXPECT_EQ(f.GetCoefI()[9], 0.5f);
  EXPECT_EQ(f.GetCoefQ()[9], -0.25f);
  EXPECT_EQ(f.GetSampleRate(), 31250.0f);

  // A load of no taps is the empty kernel: the filter outputs zeros.
  f.InitConstFir(0, table.data(), 31250);
  EXPECT_EQ(f.GetTaps(), 1u);
  std::vector<float> x = dsptest::RandomReal(100, 3);
  f.Process(x.data(), 100);
  EXPECT_TRUE(Identical(x, std::vector<float>(100, 0.0f)));
}

namespace
{
// The ways into the filter: one real channel, complex in place, complex to a separate output, one
// real input to a complex output, and two real arrays.
enum ePath
{
  REAL,
  COMPLEX_IN_PLACE,
  COMPLEX_OUT,
  REAL_IN_COMPLEX_OUT,
  PAIRED
};

// Runs one path over x (and y for the second channel) in the given blocks; returns the
// output as complex pairs (real path: imaginary parts 0).
std::vector<ComplexType> RunPath(cFirFilter& f, ePath path, const std::vector<float>& x,
                                 const std::vector<float>& y,
                                 const std::vector<unsigned int>& blocks)
{
  // Works on copies, so the same x and y can feed several runs. The filter carries its history
  // from block to block, and the block lengths must add up to the length of x.
  const size_t total = x.size();
  std::vector<float> a = x, b = y;
  std::vector<ComplexType> z(total), out(total);
  for (size_t i = 0; i < total; ++i)
    z[i] = {x[i], y[i]};
  unsigned int at = 0;
  for (unsigned int n : blocks)
  {
    switch (path)
    {
      case REAL:
        f.Process(a.data() + at, n);
        break;
      case COMPLEX_IN_PLACE:
        f.Process(z.data() + at, n);
        break;
      case COMPLEX_OUT:
        f.Process(static_cast<const ComplexType*>(z.data()) + at, out.data() + at, n);
        break;
      case REAL_IN_COMPLEX_OUT:
        f.Process(static_cast<const float*>(x.data()) + at, out.data() + at, n);
        break;
      case PAIRED:
        f.ProcessTwo(a.data() + at, b.data() + at, n);
        break;
    }
    at += n;
  }
  std::vector<ComplexType> r(total);
  for (size_t i = 0; i < total; ++i)
  {
    // Collects from whichever array the path wrote to, so that results of different paths share
    // one form.
    switch (path)
    {
      case REAL:
        r[i] = {a[i], 0.0f};
        break;
      case COMPLEX_IN_PLACE:
        r[i] = z[i];
        break;
      case COMPLEX_OUT:
      case REAL_IN_COMPLEX_OUT:
        r[i] = out[i];
        break;
      case PAIRED:
        r[i] = {a[i], b[i]};
        break;
    }
  }
  return r;
}

// Produces the same form as RunPath. The real input with complex output goes through both
// coefficient sets as (x, x). The default covers both complex paths and the paired one, whose two
// arrays act as real and imaginary parts.
std::vector<ComplexType> RunReference(ReferenceFir& ref, ePath path, const std::vector<float>& x,
                                      const std::vector<float>& y)
{
  std::vector<ComplexType> r(x.size());
  for (size_t i = 0; i < x.size(); ++i)
  {
    switch (path)
    {
      case REAL:
        r[i] = {ref.Real(x[i]), 0.0f};
        break;
      case REAL_IN_COMPLEX_OUT:
        r[i] = ref.Complex(x[i], x[i]);
        break;
      default:
        r[i] = ref.Complex(x[i], y[i]);
        break;
    }
  }
  return r;
}

struct PathCase
{
  ePath path;
  unsigned int taps;
};

class FirPaths : public ::testing::TestWithParam<PathCase>
{
};
}  // namespace

TEST_P(FirPaths, AnyBlockingMatchesTheSampleBySampleFilter)
{
  const PathCase& pc = GetParam();
  const unsigned int total = 9000;
  const std::vector<float> x = dsptest::RandomReal(total, 31);
  const std::vector<float> y = dsptest::RandomReal(total, 32);
  auto make = [&](cFirFilter& f) {
    // Distinct I and Q coefficients so that a channel mix-up shows.
    f.InitLPFilter(pc.taps, 1, 60, 3000, 9000, 48000);
    f.GenerateHBFilter(5000.0f);
  };
  // The reference takes its coefficients from a filter made the same way, so this test judges the
  // filtering alone and not the design.
  cFirFilter probe;
  make(probe);
  ReferenceFir ref(probe);
  const std::vector<ComplexType> expected = RunReference(ref, pc.path, x, y);

  // The sums may round differently from the reference's, but never depend on the blocking.
  cFirFilter whole;
  // Each run gets a newly made filter, because a used one would start with old samples in its
  // history.
  make(whole);
  const std::vector<ComplexType> once = RunPath(whole, pc.path, x, y, {total});
  EXPECT_TRUE(dsptest::Close(once, expected, 1e-5));
  for (uint32_t seed : {1u, 2u, 3u})
  {
    cFirFilter f;
    make(f);
    // The last seed allows much longer blocks than the other two.
    const unsigned int maxBlock = seed == 3 ? 4000 : 700;
    EXPECT_TRUE(
      Identical(RunPath(f, pc.path, x, y, dsptest::RandomSplit(total, seed, maxBlock)), once))
      << "seed " << seed;
  }
}

// The counts go from one tap to the limit of 75, and 16 is the only multiple of four, so a path
// that sums several taps at a time also meets remainders.
INSTANTIATE_TEST_SUITE_P(AllPaths, FirPaths,
                         ::testing::Values(PathCase{REAL, 29}, PathCase{REAL, 53},
                                           PathCase{REAL, 1}, PathCase{REAL, 7},
                                           PathCase{COMPLEX_IN_PLACE, 75},
                                           PathCase{COMPLEX_IN_PLACE, 2}, PathCase{COMPLEX_OUT, 75},
                                           PathCase{COMPLEX_OUT, 16},
                                           PathCase{REAL_IN_COMPLEX_OUT, 29}, PathCase{PAIRED, 29},
                                           PathCase{PAIRED, 75}, PathCase{PAIRED, 3}));

// The second design has the same parameters as the first, so the taps are equal and only history
// left over from the noise could make the outputs differ.
TEST(FirFilter, RedesignRestartsTheStream)
{
  cFirFilter f, fresh;
  f.InitLPFilter(0, 1, 60, 15000, 21000, 48000);
  std::vector<float> noise = dsptest::RandomReal(500, 5);
  f.Process(noise.data(), 500);
  f.InitLPFilter(0, 1, 60, 15000, 21000, 48000);
  fresh.InitLPFilter(0, 1, 60, 15000, 21000, 48000);
  std::vector<float> a = dsptest::RandomReal(400, 6), b = a;
  f.Process(a.data(), 400);
  fresh.Process(b.data(), 400);
  EXPECT_TRUE(Identical(a, b));
}

TEST(FirFilter, AudioLowPassMeetsItsDesign)
{
  // Tones through the 29-tap audio low-pass: flat to 15 kHz, at least 50 dB down from 21 kHz.
  // (The automatic count is the estimate rounded down, so the design falls a little short of
  // its 60 dB.)
  const double rate = 48000;
  // Starts far below any level that can occur, as the 1e-12 floor on the gain keeps results at or
  // above -240 dB.
  double worstPass = 0.0, worstStop = -1000.0;
  for (double hz = 0; hz <= 24000; hz += 250)
  {
    // A new filter for each tone, so the end of one does not run into the next.
    cFirFilter f;
    f.InitLPFilter(0, 1, 60, 15000, 21000, static_cast<float>(rate));
    std::vector<float> x = dsptest::Tone(6000, hz / rate);
    f.Process(x.data(), 6000);
    // At 0 Hz there is no oscillation to measure, so the last output sample is taken, long after
    // the 29 taps have filled.
    const double gain = hz == 0 ? std::fabs(x.back()) : dsptest::Amplitude(x, 100, hz / rate);
    const double db = 20.0 * std::log10(std::max(gain, 1e-12));
    // Tones strictly between 15 and 21 kHz count for neither limit. The absolute value catches
    // gain as well as loss.
    if (hz <= 15000)
      worstPass = std::max(worstPass, std::fabs(db));
    if (hz >= 21000)
      worstStop = std::max(worstStop, db);
  }
  EXPECT_LT(worstPass, 0.1);
  EXPECT_LT(worstStop, -50.0);
  RecordProperty("pass_band_ripple_db", std::to_string(worstPass));
  RecordProperty("stop_band_db", std::to_string(worstStop));
  std::printf("audio low-pass: pass-band ripple %.4f dB, stop band %.1f dB\n", worstPass,
              worstStop);
}

TEST(FirFilter, BesselSeries)
{
  EXPECT_EQ(cFirFilter::Izero(0.0f), 1.0f);
  // 5.653 is close to the beta of a 60 dB design, 0.1102·51.29 = 5.652. The tolerance is relative
  // because the function grows fast, to about 4.4e7 at 20.
  for (float x : {0.5f, 1.0f, 5.653f, 20.0f})
    EXPECT_NEAR(cFirFilter::Izero(x), std::cyl_bessel_i(0.0, static_cast<double>(x)),
                2e-6 * std::cyl_bessel_i(0.0, static_cast<double>(x)))
      << x;
  // Arguments whose sum overflows end the series instead of looping for ever.
  EXPECT_TRUE(std::isinf(cFirFilter::Izero(std::numeric_limits<float>::infinity())));
  // Finite, but its square is beyond the range of float.
  EXPECT_TRUE(std::isinf(cFirFilter::Izero(1e30f)));
  // Comparisons with NaN are false, so the loop's end condition has to cope with that too.
  EXPECT_TRUE(std::isnan(cFirFilter::Izero(std::nanf(""))));
}

// Before any design the filter behaves like the empty kernel: it counts as one tap and overwrites
// the buffer with zeros instead of passing the input through.
TEST(FirFilter, UndesignedFilterOutputsZeros)
{
  cFirFilter f;
  EXPECT_EQ(f.GetTaps(), 1u);
  std::vector<float> x = dsptest::RandomReal(50, 9);
  f.Process(x.data(), 50);
  EXPECT_TRUE(Identical(x, std::vector<float>(50, 0.0f)));
}

// Empty calls sit between blocks of 37 and 63 samples; had one moved the history, the rest would
// differ from g's single block of 100.
TEST(FirFilter, EmptyBlockChangesNothing)
{
  cFirFilter f, g;
  f.InitLPFilter(0, 1, 60, 15000, 21000, 48000);
  g.InitLPFilter(0, 1, 60, 15000, 21000, 48000);
  std::vector<float> x = dsptest::RandomReal(100, 8), y = x;
  f.Process(x.data(), 37);
  f.Process(x.data() + 37, 0);
  f.ProcessTwo(x.data(), x.data(), 0);
  // The cast picks the complex overload, which a bare nullptr could not do. With a length of 0 the
  // pointer must not be read.
  f.Process(static_cast<ComplexType*>(nullptr), 0);
  f.Process(x.data() + 37, 63);
  g.Process(y.data(), 100);
  EXPECT_TRUE(Identical(x, y));
}
