// The signal generator's FM station: multiplex layout and levels, pre-emphasis, FM deviation
// measured on the phase of the IQ, carrier-to-noise calibration, audio files.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>

#include "fmgen/MultiplexGenerator.h"
#include "fmgen/PreEmphasis.h"
#include "fmgen/StationGenerator.h"
#include "SignalMeasure.h"

using namespace fmgen;
using signalmeasure::ToneAmplitude;

namespace
{

// No test sets a sample rate in its configuration, so this has to equal the default of
// cStationConfig; otherwise every measured frequency would be off.
constexpr double kFs = 1e6;

// Without RDS, pilot and pre-emphasis only the audio tones remain, at their configured level.
// Tests switch single parts back on to measure them alone.
cStationConfig Quiet()
{
  cStationConfig c;
  c.m_Rds = false;
  c.m_Stereo = false;
  c.m_PreEmphasisTau = 0.0;
  return c;
}

// The first skip values are ignored, to leave out a filter's start-up; with nothing left the
// result is 0.
double Peak(const std::vector<double>& v, size_t skip = 0)
{
  double p = 0.0;
  for (size_t i = skip; i < v.size(); i++)
    p = std::max(p, std::fabs(v[i]));
  return p;
}

}  // namespace

TEST(FmgenStationGenerator, PhaseOfTheIqFollowsTheMultiplex)
{
  // The instantaneous frequency of the IQ is the multiplex times 75 kHz plus the offset.
  cStationConfig c;
  c.m_LeftTones = {{1000, 0.7, 0}};
  c.m_RightTones = {{3000, 0.5, 0}};
  c.m_RdsStation.m_RadioTexts = {"Hello"};
  c.m_FrequencyOffsetHz = 120000.0;
  // A separate multiplex generator with the same configuration supplies the reference, so both
  // must produce the same samples from the start.
  cMultiplexGenerator mux(c);
  cStationGenerator station(c);
  ASSERT_TRUE(station.IsValid());
  const std::vector<float> m = mux.Generate(200000);
  const std::vector<std::complex<float>> iq = station.Generate(200000);
  const std::vector<double> f = signalmeasure::InstantaneousFrequency(iq, kFs);
  double worst = 0.0;
  // f[i] is the phase step from sample i to i + 1, which the multiplex value of the later sample
  // causes, hence m[i + 1].
  for (size_t i = 0; i < f.size(); i++)
    worst = std::max(worst, std::fabs(f[i] - 120000.0 - 75000.0 * m[i + 1]));
  RecordProperty("max_frequency_error_hz", std::to_string(worst));
  EXPECT_LT(worst, 2.0);
  // FM leaves the magnitude constant, so one sample is enough. The carrier-to-noise test builds on
  // the same 0.5.
  EXPECT_NEAR(std::abs(iq[1234]), 0.5, 1e-4);
}

TEST(FmgenStationGenerator, PeakDeviationIs75kHz)
{
  // A full-scale mono tone without pilot, RDS or pre-emphasis uses the whole 75 kHz.
  cStationConfig c = Quiet();
  // Equal channels have no difference signal, so the tone reaches full scale in the sum.
  c.m_LeftTones = c.m_RightTones = {{1000, 1.0, 0}};
  cStationGenerator plain(c);
  double peak = Peak(signalmeasure::InstantaneousFrequency(plain.Generate(200000), kFs));
  RecordProperty("peak_deviation_mono_hz", std::to_string(peak));
  EXPECT_NEAR(peak, 75000.0, 20.0);

  // A full stereo station driven to full scale (pre-emphasised level 1) stays within 75 kHz and
  // comes close to it.
  cStationConfig s;
  // Pre-emphasis raises 400 Hz by a factor of 1.0079, so a tone at 0.999 / g, about 0.991, arrives
  // just below the clipping level.
  const double g = cPreEmphasis::AnalogueGain(50e-6, 400.0);
  s.m_LeftTones = {{400, 0.999 / g, 0}};
  // The phase shift against the left channel gives the station a difference signal as well as a
  // sum.
  s.m_RightTones = {{400, 0.999 / g, 0.3}};
  s.m_RdsStation.m_RadioTexts = {"Peak test"};
  cStationGenerator full(s);
  // The first 1000 samples are skipped, so that the filters' start-up does not count as a peak.
  peak = Peak(signalmeasure::InstantaneousFrequency(full.Generate(1000000), kFs), 1000);
  RecordProperty("peak_deviation_stereo_hz", std::to_string(peak));
  EXPECT_LE(peak, 75050.0);
  EXPECT_GT(peak, 72000.0);
  // Without this check, a limiter holding back too strong a signal could also satisfy the bounds
  // above.
  EXPECT_EQ(full.Multiplex().ClippedSamples(), 0u);
  // Pilot and RDS take their share of the 75 kHz first; 66250 Hz remain for audio.
  EXPECT_DOUBLE_EQ(full.Multiplex().AudioDeviationHz(), 75000.0 - 6750.0 - 2000.0);
}

TEST(FmgenStationGenerator, StereoMultiplexLayout)
{
  // Left only: L+R at baseband and L−R on sin(2·pilot phase), both half the left level; right
  // only: the difference changes sign. Pilot 9 % in phase with sin(2π·19 kHz·t).
  struct cCase
  {
    // m_Difference is the expected sign of L−R against L+R: 1 for left only, -1 for right only.
    double m_Left, m_Right, m_Difference;
  };
  for (const cCase& tc : {cCase{0.8, 0.0, 1.0}, cCase{0.0, 0.8, -1.0}})
  {
    cStationConfig c = Quiet();
    c.m_Stereo = true;
    if (tc.m_Left > 0)
      c.m_LeftTones = {{1000, tc.m_Left, 0}};
    else
      c.m_RightTones = {{1000, tc.m_Right, 0}};
    cMultiplexGenerator gen(c);
    const std::vector<float> m = gen.Generate(200000);
    // The audio's share of the full deviation is read from the generator, because it depends on
    // which other signals are on. A level of 0.8 in one channel gives 0.4 of it in the sum.
    const double audio = gen.AudioDeviationHz() / 75000.0;
    EXPECT_NEAR(ToneAmplitude(m, kFs, 1000), 0.4 * audio, 1e-4);
    EXPECT_NEAR(ToneAmplitude(m, kFs, 19000), 0.09, 1e-4);
    EXPECT_NEAR(signalmeasure::TonePhase(m, kFs, 19000), 0.0, 1e-3);
    // Coherent demodulation of the difference with 2·sin(2·pilot phase).
    std::vector<float> diff(m.size());
    // Multiplying S·sin by 2·sin gives S·(1 − cos of twice the angle), which returns the
    // difference to baseband at its full level. The sum moves to 37 and 39 kHz and the pilot to 19
    // and 57 kHz, clear of the 1 kHz measured.
    for (size_t i = 0; i < m.size(); i++)
      diff[i] = static_cast<float>(2.0 * m[i] * std::sin(2.0 * M_PI * 38000.0 * i / kFs));
    const double d = ToneAmplitude(diff, kFs, 1000);
    // The cosine turns the phase difference into a sign and is indifferent to a jump of a whole
    // turn.
    const double sign =
      std::cos(signalmeasure::TonePhase(diff, kFs, 1000) - signalmeasure::TonePhase(m, kFs, 1000));
    EXPECT_NEAR(d, 0.4 * audio, 1e-4);
    EXPECT_NEAR(sign, tc.m_Difference, 1e-3);
  }
  // Mono carries neither pilot nor difference.
  cStationConfig mono = Quiet();
  mono.m_LeftTones = {{1000, 0.8, 0}};
  cMultiplexGenerator gen(mono);
  const std::vector<float> m = gen.Generate(200000);
  EXPECT_LT(ToneAmplitude(m, kFs, 19000), 1e-6);
  // A 1 kHz difference signal would show as sidebands 1 kHz either side of 38 kHz.
  EXPECT_LT(ToneAmplitude(m, kFs, 37000) + ToneAmplitude(m, kFs, 39000), 1e-6);
  EXPECT_NEAR(ToneAmplitude(m, kFs, 1000), 0.4 * gen.AudioDeviationHz() / 75000.0, 1e-4);
}

TEST(FmgenStationGenerator, PilotCanBeCutForATimeSpan)
{
  cStationConfig c = Quiet();
  c.m_Stereo = true;
  // In seconds: at 1 MHz the gap covers samples 100000 to 199999, exactly the middle slice below.
  c.m_PilotOff = {{0.1, 0.2}};
  cMultiplexGenerator gen(c);
  const std::vector<float> m = gen.Generate(300000);
  const std::vector<float> before(m.begin(), m.begin() + 100000);
  const std::vector<float> during(m.begin() + 100000, m.begin() + 200000);
  const std::vector<float> after(m.begin() + 200000, m.end());
  EXPECT_NEAR(ToneAmplitude(before, kFs, 19000), 0.09, 1e-4);
  EXPECT_LT(ToneAmplitude(during, kFs, 19000), 1e-6);
  EXPECT_NEAR(ToneAmplitude(after, kFs, 19000), 0.09, 1e-4);
}

TEST(FmgenStationGenerator, RdsSitsAt57kHzLockedToThePilot)
{
  cStationConfig c = Quiet();
  c.m_Stereo = true;
  c.m_Rds = true;
  c.m_RdsStation.m_RadioTexts = {"Spectrum"};
  cMultiplexGenerator gen(c);
  // No audio tones are set, so the neighbouring band from 50 kHz, where the difference signal
  // could reach up to 53 kHz, should be empty.
  const std::vector<float> m = gen.Generate(2000000);
  const std::vector<double> psd = signalmeasure::PowerSpectrum(m, 32768);
  const double rds = signalmeasure::BandPower(psd, kFs, 54600, 59400);
  const double near = signalmeasure::BandPower(psd, kFs, 50000, 54400) +
                      signalmeasure::BandPower(psd, kFs, 59600, 64000);
  RecordProperty("rds_power", std::to_string(rds));
  RecordProperty("rds_neighbour_db", std::to_string(10 * std::log10(near / rds)));
  // Its power is what the RDS modulator predicts for random data at 2 kHz peak deviation.
  const cRdsModulator reference(cRdsModulatorConfig(), cRdsEncoder(c.m_RdsStation));
  EXPECT_NEAR(rds, reference.RdsPower(), 0.1 * reference.RdsPower());
  EXPECT_LT(near / rds, 1e-4);
  ASSERT_FALSE(gen.EmittedGroups().empty());
  // The first block of a group carries the PI code; the test sets none, so this is the station's
  // default.
  EXPECT_EQ(gen.EmittedGroups().front().m_Group.m_Blocks[0], 0xD3FE);
}

TEST(FmgenStationGenerator, PreEmphasisGain)
{
  // 50 µs: 1 + j·2π·f·50 µs, |H(15 kHz)| / |H(1 kHz)| = 4.5956 (13.25 dB).
  const double expected =
    cPreEmphasis::AnalogueGain(50e-6, 15000) / cPreEmphasis::AnalogueGain(50e-6, 1000);
  EXPECT_NEAR(expected, 4.5956, 1e-3);
  double amp[2];
  const double freqs[2] = {1000, 15000};
  for (int i = 0; i < 2; i++)
  {
    // At 0.1 the 15 kHz tone is raised about 4.8 times to 0.48, still well below full scale, so
    // clipping cannot distort the ratio.
    cStationConfig c = Quiet();
    c.m_PreEmphasisTau = 50e-6;
    c.m_LeftTones = c.m_RightTones = {{freqs[i], 0.1, 0}};
    cMultiplexGenerator gen(c);
    amp[i] = ToneAmplitude(gen.Generate(200000), kFs, freqs[i]);
  }
  RecordProperty("preemphasis_15k_over_1k_db", std::to_string(20 * std::log10(amp[1] / amp[0])));
  // The ratio cancels the tone level and the audio's share of the deviation, leaving the filter
  // alone.
  EXPECT_NEAR(amp[1] / amp[0], expected, 0.005 * expected);
  // 75 µs at 10 kHz, and the filter's own response agrees with the analogue one.
  cPreEmphasis p75(75e-6, kFs);
  // 10 kHz at 75 µs gives the same product as 15 kHz at 50 µs, so the gain is again about 4.82.
  EXPECT_NEAR(p75.Gain(10000), cPreEmphasis::AnalogueGain(75e-6, 10000), 0.003);
  EXPECT_NEAR(p75.Gain(0), 1.0, 1e-9);
}

TEST(FmgenStationGenerator, CarrierToNoiseRatio)
{
  struct cCase
  {
    // A bandwidth of 0 refers the ratio to the whole sample rate.
    double m_Cnr, m_Bandwidth;
  };
  for (const cCase& tc : {cCase{20.0, 0.0}, cCase{10.0, 200000.0}})
  {
    cStationConfig c = Quiet();
    c.m_LeftTones = {{1000, 0.5, 0}};
    // Built before the noise is configured; the difference between the two outputs is then the
    // noise alone.
    cStationGenerator clean(c);
    c.m_CnrDb = tc.m_Cnr;
    c.m_CnrBandwidthHz = tc.m_Bandwidth;
    c.m_Seed = 11;
    cStationGenerator noisy(c);
    const size_t n = 400000;
    const auto a = clean.Generate(n);
    const auto b = noisy.Generate(n);
    double noise = 0.0;
    for (size_t i = 0; i < n; i++)
      noise += std::norm(std::complex<double>(b[i]) - std::complex<double>(a[i]));
    noise /= n;
    const double bw = tc.m_Bandwidth > 0 ? tc.m_Bandwidth : kFs;
    // The carrier power is 0.5² = 0.25. Noise is spread over the whole 1 MHz, so a 200 kHz
    // bandwidth holds a fifth of it: 10 dB there means 0.025 in the band and 0.125 in total.
    const double cnr = 10 * std::log10(0.25 / (noise * bw / kFs));
    RecordProperty("measured_cnr_db_" + std::to_string(static_cast<int>(tc.m_Cnr)),
                   std::to_string(cnr));
    EXPECT_NEAR(cnr, tc.m_Cnr, 0.05);
  }
}

TEST(FmgenStationGenerator, AudioFileIsResampledAndBandLimited)
{
  // A 48 kHz WAV with 1 kHz at 0.5 and 20 kHz at 0.3: the 1 kHz tone arrives at its level, the
  // 20 kHz one is removed by the 15 kHz audio low-pass.
  const std::string path = std::string(VANTREL_BUILD_DIR) + "/fmgen_test_audio.wav";
  {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> x(48000);
    for (size_t i = 0; i < x.size(); i++)
      x[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / 48000.0) +
                                0.3 * std::sin(2 * M_PI * 20000 * i / 48000.0));
    sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size()));
    // The file has to be closed, and so completely written, before the generator opens it.
    sf_close(f);
  }
  cStationConfig c = Quiet();
  c.m_AudioFile = path;
  cMultiplexGenerator gen(c);
  ASSERT_TRUE(gen.IsValid()) << gen.Error();
  // Half a second is taken from a file of one second, so its end plays no part.
  std::vector<float> m = gen.Generate(500000);
  m.erase(m.begin(), m.begin() + 1000);  // filter start-up
  const double full = gen.AudioDeviationHz() / 75000.0;
  // Unlike a tone in one channel, the mono file arrives at its full 0.5, not half of it.
  EXPECT_NEAR(ToneAmplitude(m, kFs, 1000), 0.5 * full, 0.005 * full);
  // From 0.3 to below 0.001 is a suppression of at least 49 dB.
  EXPECT_LT(ToneAmplitude(m, kFs, 20000), 0.001 * full);
  std::remove(path.c_str());

  c.m_AudioFile = path + ".missing";
  cStationGenerator bad(c);
  // A missing file does not throw; the station reports it through IsValid and Error.
  EXPECT_FALSE(bad.IsValid());
  EXPECT_NE(bad.Error().find("cannot read audio file"), std::string::npos);
}

TEST(FmgenStationGenerator, ChunkSizeDoesNotChangeTheOutput)
{
  cStationConfig c;
  c.m_LeftTones = {{1000, 0.5, 0}};
  // Noise is left on so that the random sequence, too, must continue across calls independently of
  // their size.
  c.m_CnrDb = 30.0;
  c.m_RdsStation.m_RadioTexts = {"Chunks"};
  cStationGenerator whole(c), pieces(c);
  const auto a = whole.Generate(30000);
  std::vector<std::complex<float>> b(30000);
  size_t done = 0;
  // Uneven steps, starting with a single sample, cover 14874 samples; the call after the loop
  // fills the remaining 15126.
  for (size_t step : {1u, 777u, 4096u, 10000u})
  {
    pieces.Generate(b.data() + done, step);
    done += step;
  }
  pieces.Generate(b.data() + done, b.size() - done);
  // Exact equality: oscillator phases, filter memory and noise must all carry over between calls
  // without any rounding difference.
  EXPECT_EQ(a, b);
}
