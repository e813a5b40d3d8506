// The signal generator's RDS modulator: a coherent demodulator of the test's own recovers the
// encoded bits at the reported group positions under every modulation option; spectrum,
// levels and the noise calibration are measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fmgen/RdsBlockCoder.h"
#include "fmgen/RdsModulator.h"
#include "SignalMeasure.h"

using namespace fmgen;

namespace
{

// Tests that compare or subtract the outputs of two modulators rely on this fixed station giving
// both the same bits.
cRdsStation Station()
{
  cRdsStation s;
  s.m_Pi = 0xD3FE;
  s.m_Ps = "VANTREL ";
  s.m_Pty = 10;
  s.m_RadioTexts = {"Round trip through the test's own demodulator"};
  return s;
}

// The three vectors run in parallel, one entry per stream bit; entry 0 is the first bit of the
// first emitted group.
struct cDecoded
{
  std::vector<int> m_Expected;  // stream bits of the complete groups
  std::vector<int> m_Bits;      // decoded (after differential decoding)
  std::vector<bool> m_Whole;    // the bit and the one before lie wholly inside the signal
  // Mean strength of the bit decisions regardless of sign; it falls towards zero as the reference
  // carrier moves into quadrature.
  double m_MeanAbsMetric = 0.0;
};

// Mixes with the carrier the configuration describes (phase offset referencePhase instead of
// the configured one), correlates each bit with the shaped symbol over ±1 bit around it, and
// undoes the differential coding.
cDecoded Demodulate(const std::vector<float>& x, const cRdsModulator& mod, double referencePhase)
{
  const cRdsModulatorConfig& c = mod.Config();
  const double fs = c.m_SampleRate;
  // The clock error scales the subcarrier too: at +100 ppm, 57000 Hz becomes 57005.7 Hz. The bit
  // length needs no such factor, as it comes from the reported group positions.
  const double clock = 1.0 + c.m_ClockErrorPpm * 1e-6;
  const double fc = (57000.0 + c.m_SubcarrierOffsetHz) * clock;
  // The modulator must already have generated x: the bit timing rests on its reported groups, and
  // front() needs at least one. Wrongly reported positions therefore show up as bit errors.
  const auto& groups = mod.EmittedGroups();
  // Negative when the signal begins inside a group.
  const double start = groups.front().m_StartSample;
  const double spb = (groups.front().m_EndSample - groups.front().m_StartSample) / 104.0;

  cDecoded out;
  size_t complete = 0;
  // The last bit's correlation reaches one bit past the end of its group, so demanding two bits of
  // signal there keeps that window inside x.
  while (complete < groups.size() && groups[complete].m_EndSample + 2 * spb < x.size())
    complete++;
  for (size_t g = 0; g < complete; g++)
    for (uint32_t block : cRdsBlockCoder::EncodeGroup(groups[g].m_Group))
      for (int b = 25; b >= 0; b--)
        out.m_Expected.push_back(static_cast<int>((block >> b) & 1));

  const size_t bits = out.m_Expected.size();
  std::vector<int> d(bits);
  std::vector<bool> inside(bits);
  double sumAbs = 0.0;
  for (size_t k = 0; k < bits; k++)
  {
    const double centre = start + (k + 0.5) * spb;
    // The window is cut at the start of the signal, so bits there are decided on part of their
    // symbol. The line below tests the uncut edge to mark them.
    const long first = std::max(0L, static_cast<long>(centre - 1.5 * spb));
    inside[k] = centre - 1.5 * spb >= 0.0;
    const long last =
      std::min(static_cast<long>(x.size()) - 1, static_cast<long>(centre + 1.5 * spb));
    double metric = 0.0;
    for (long n = first; n <= last; n++)
    {
      // Time in bits since bit k began; over the window it runs from -1 to 2, and the bit itself
      // fills 0 to 1.
      const double u = (n - start) / spb - static_cast<double>(k);
      // Sample 0 is the time origin. The pilot phase enters three times because 57 kHz is the
      // third harmonic of 19 kHz.
      const double carrier =
        std::sin(3.0 * c.m_PilotPhase + referencePhase + 2.0 * M_PI * fc * n / fs);
      metric += x[n] * carrier * cRdsModulator::SymbolShape(u);
    }
    // Only the sign decides, so the result does not depend on the signal's units.
    d[k] = metric > 0;
    sumAbs += std::fabs(metric);
  }
  out.m_MeanAbsMetric = bits ? sumAbs / bits : 0.0;
  out.m_Bits.resize(bits);
  out.m_Whole.resize(bits);
  for (size_t k = 0; k < bits; k++)
  {
    // A bit is the change between neighbouring decisions, so inverting all of them alters nothing
    // after bit 0. Bit 0 has no predecessor and is compared with 0, which is why it never counts
    // as whole.
    out.m_Bits[k] = d[k] ^ (k ? d[k - 1] : 0);
    out.m_Whole[k] = k > 0 && inside[k] && inside[k - 1];
  }
  return out;
}

// Bits cut by the start of the signal are left out, so zero errors means something only together
// with a minimum from WholeBits.
int BitErrors(const cDecoded& d)
{
  int errors = 0;
  for (size_t k = 0; k < d.m_Bits.size(); k++)
    errors += d.m_Whole[k] && d.m_Bits[k] != d.m_Expected[k];
  return errors;
}

size_t WholeBits(const cDecoded& d)
{
  return static_cast<size_t>(std::count(d.m_Whole.begin(), d.m_Whole.end(), true));
}

}  // namespace

TEST(FmgenRdsModulator, TestDemodulatorRecoversEveryBitUnderEachOption)
{
  struct cCase
  {
    const char* m_Name;
    void (*m_Apply)(cRdsModulatorConfig&);
  };
  const cCase cases[] = {
    {"plain", [](cRdsModulatorConfig&) {}},
    {"inverted data", [](cRdsModulatorConfig& c) { c.m_InvertData = true; }},
    {"carrier phase 1 rad", [](cRdsModulatorConfig& c) { c.m_CarrierPhase = 1.0; }},
    {"pilot phase 2 rad", [](cRdsModulatorConfig& c) { c.m_PilotPhase = 2.0; }},
    {"subcarrier +5 Hz", [](cRdsModulatorConfig& c) { c.m_SubcarrierOffsetHz = 5.0; }},
    {"clock +100 ppm", [](cRdsModulatorConfig& c) { c.m_ClockErrorPpm = 100.0; }},
    {"clock -250 ppm", [](cRdsModulatorConfig& c) { c.m_ClockErrorPpm = -250.0; }},
    {"random bit phase, 37 bits in",
     [](cRdsModulatorConfig& c) {
       // The signal begins 37 bits into a group, so the first group starts before sample 0 and its
       // early bits are not whole.
       c.m_StartBitOffset = 37.0;
       c.m_RandomBitPhase = true;
       c.m_Seed = 7;
     }},
    {"decoder units, pilot, 25 dB SNR",
     [](cRdsModulatorConfig& c) {
       c.m_UnitsPerHz = cRdsModulatorConfig::kUnitsPerHzDecoder;
       c.m_PilotDeviationHz = 6750.0;
       c.m_SnrDb = 25.0;
     }},
    {"1 MHz", [](cRdsModulatorConfig& c) { c.m_SampleRate = 1e6; }},
  };
  for (const cCase& tc : cases)
  {
    // Each case starts from the defaults, so no option carries over to the next.
    cRdsModulatorConfig config;
    tc.m_Apply(config);
    cRdsModulator mod(config, cRdsEncoder(Station()));
    // 0.6 s hold about 712 bits, or 6.85 groups. Six complete ones give 624 bits, which leaves
    // room for the bits lost at the start above the 520 demanded below.
    const std::vector<float> x = mod.Generate(static_cast<size_t>(0.6 * config.m_SampleRate));
    const cDecoded d = Demodulate(x, mod, config.m_CarrierPhase);
    ASSERT_GE(WholeBits(d), 5u * 104u) << tc.m_Name;
    EXPECT_EQ(BitErrors(d), 0) << tc.m_Name;
  }
}

TEST(FmgenRdsModulator, GroupPositionsFollowTheBitClock)
{
  cRdsModulatorConfig config;
  config.m_ClockErrorPpm = 100.0;
  config.m_StartBitOffset = 10.25;
  cRdsModulator mod(config, cRdsEncoder(Station()));
  mod.Generate(250000);
  // A fast clock shortens the bit: 210.526 samples become 210.505.
  const double spb = 250000.0 / (1187.5 * 1.0001);
  const auto& groups = mod.EmittedGroups();
  ASSERT_GE(groups.size(), 11u);
  for (size_t g = 0; g < groups.size(); g++)
  {
    EXPECT_EQ(groups[g].m_Index, g);
    // Group 0 starts 10.25 bits before the signal, near sample -2158, and group 1 near 19735. The
    // tight bound over all groups rules out accumulated rounding.
    EXPECT_NEAR(groups[g].m_StartSample, (104.0 * g - 10.25) * spb, 1e-6);
    EXPECT_NEAR(groups[g].m_EndSample - groups[g].m_StartSample, 104.0 * spb, 1e-6);
  }
}

TEST(FmgenRdsModulator, CarrierPhaseOffsetTurnsTheSignalIntoQuadrature)
{
  cRdsModulatorConfig config;
  cRdsModulator inPhase(config, cRdsEncoder(Station()));
  const std::vector<float> a = inPhase.Generate(100000);
  config.m_CarrierPhase = M_PI / 2;
  cRdsModulator quadrature(config, cRdsEncoder(Station()));
  const std::vector<float> b = quadrature.Generate(100000);
  // Demodulate takes the carrier phase from its argument and not from the configuration, so the
  // same signal can be read with a right and a wrong reference.
  const double ref = Demodulate(a, inPhase, 0.0).m_MeanAbsMetric;
  EXPECT_LT(Demodulate(b, quadrature, 0.0).m_MeanAbsMetric, 0.02 * ref);
  EXPECT_NEAR(Demodulate(b, quadrature, M_PI / 2).m_MeanAbsMetric, ref, 0.01 * ref);
}

TEST(FmgenRdsModulator, FlippedBitsDamageOnlyThoseBits)
{
  cRdsModulatorConfig config;
  // Positions count stream bits from the first group. The expected bits come from the undamaged
  // groups, so each flip must appear as a difference.
  config.m_FlipBits = {30, 300};
  cRdsModulator mod(config, cRdsEncoder(Station()));
  // 100000 samples hold 475 bits, hence four complete groups or 416 bits, enough to reach bit 300.
  const std::vector<float> x = mod.Generate(100000);
  const cDecoded d = Demodulate(x, mod, 0.0);
  ASSERT_GT(d.m_Bits.size(), 301u);
  // A flip after differential coding would damage two neighbouring decoded bits; exactly one may
  // differ here, so the flip has to come before it.
  for (size_t k = 1; k < d.m_Bits.size(); k++)
    EXPECT_EQ(d.m_Bits[k] != d.m_Expected[k], k == 30 || k == 300) << k;
}

TEST(FmgenRdsModulator, SpectrumPilotAndLevels)
{
  cRdsModulatorConfig config;
  config.m_PilotDeviationHz = 6750.0;
  cRdsModulator mod(config, cRdsEncoder(Station()));
  const double fs = config.m_SampleRate;
  const std::vector<float> x = mod.Generate(static_cast<size_t>(4 * fs));

  // Pilot: 9 % of 75 kHz = 0.09 units, in phase with sin(2π·19000·t).
  EXPECT_NEAR(signalmeasure::ToneAmplitude(x, fs, 19000.0), 0.09, 0.0005);
  EXPECT_NEAR(signalmeasure::TonePhase(x, fs, 19000.0), 0.0, 0.01);

  // The RDS energy lies within 57 kHz ± 2.4 kHz.
  cRdsModulatorConfig rdsOnly;
  // A second modulator without the pilot, so that the total power below is that of the RDS signal
  // alone.
  cRdsModulator mod2(rdsOnly, cRdsEncoder(Station()));
  const std::vector<float> r = mod2.Generate(static_cast<size_t>(4 * fs));
  const std::vector<double> psd = signalmeasure::PowerSpectrum(r, 8192);
  const double total = signalmeasure::BandPower(psd, fs, 0.0, fs / 2);
  const double inBand = signalmeasure::BandPower(psd, fs, 57000.0 - 2400.0, 57000.0 + 2400.0);
  const double outside = total - inBand;
  RecordProperty("rds_out_of_band_db", std::to_string(10 * std::log10(outside / total)));
  // At most a ten-thousandth of the power, -40 dB, may fall outside the band.
  EXPECT_LT(outside / total, 1e-4);
  // Neither sideband is empty: each holds close to half.
  EXPECT_NEAR(signalmeasure::BandPower(psd, fs, 57000.0, 59400.0) / total, 0.5, 0.05);

  // Peak stays at the configured deviation; the mean power matches RdsPower().
  double peak = 0.0, power = 0.0;
  for (float v : r)
  {
    peak = std::max(peak, static_cast<double>(std::fabs(v)));
    power += static_cast<double>(v) * v;
  }
  power /= r.size();
  // The small margin allows for rounding; the lower bound shows that the deviation is really used.
  EXPECT_LE(peak, 2000.0 / 75000.0 * 1.0001);
  EXPECT_GT(peak, 2000.0 / 75000.0 * 0.8);
  // The prediction is for random data, while this is one particular bit stream, hence the 10 %
  // tolerance.
  EXPECT_NEAR(power, mod2.RdsPower(), 0.1 * mod2.RdsPower());
}

TEST(FmgenRdsModulator, NoiseMatchesTheRequestedSnr)
{
  cRdsModulatorConfig config;
  config.m_SnrDb = 10.0;
  config.m_Seed = 3;
  cRdsModulator noisy(config, cRdsEncoder(Station()));
  // Infinite SNR turns the noise off. Everything else stays equal, so subtracting the two outputs
  // leaves the noise alone.
  config.m_SnrDb = std::numeric_limits<double>::infinity();
  cRdsModulator clean(config, cRdsEncoder(Station()));
  const size_t n = 500000;
  const std::vector<float> a = noisy.Generate(n);
  const std::vector<float> b = clean.Generate(n);
  std::vector<float> noise(n);
  double sig = 0.0;
  for (size_t i = 0; i < n; i++)
  {
    noise[i] = a[i] - b[i];
    sig += static_cast<double>(b[i]) * b[i];
  }
  sig /= n;
  const std::vector<double> psd = signalmeasure::PowerSpectrum(noise, 4096);
  // The SNR refers to the noise in the 4.8 kHz around the subcarrier. Noise flat up to 125 kHz
  // would have 26 times that power in total, about 14 dB more.
  const double inBand = signalmeasure::BandPower(psd, 250000.0, 54600.0, 59400.0);
  const double snrDb = 10 * std::log10(sig / inBand);
  RecordProperty("measured_snr_db", std::to_string(snrDb));
  EXPECT_NEAR(snrDb, 10.0, 0.3);
  EXPECT_GT(noisy.NoiseSigma(), 0.0);
}
