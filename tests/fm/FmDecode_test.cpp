// FM decoder on generated stations at 1 000 000 samples/s, tuned with the receiver's offset
// (−250 000 Hz, IF factor 4, audio 48 000 samples/s, 15 kHz bandwidth, 50 µs): mono and stereo
// decisions, the stereo matrix, audio quality figures (separation, SNR, THD, frequency
// response, pilot residue), DC removal, block sizes, robustness and RDS through to UECP.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FmDecode.h"
#include "fmgen/StationGenerator.h"
#include "SignalMeasure.h"
#include "support/TempFolder.h"
#include "support/UecpCapture.h"

namespace
{
constexpr double IF_RATE = 1000000.0;
constexpr double AUDIO_RATE = 48000.0;
constexpr double STATION_OFFSET = -250000.0;
constexpr unsigned int BLOCK = 65536;
constexpr double PI = 3.14159265358979323846;

std::unique_ptr<cFmDecoder> MakeDecoder(cReceiverLink* receiver = nullptr,
                                        double offset = STATION_OFFSET)
{
  return std::make_unique<cFmDecoder>(receiver, IF_RATE, offset, AUDIO_RATE, 15000.0, 4, false);
}

// A station with no audio, no RDS and no noise, at the receiver's tuning offset.
fmgen::cStationConfig BaseStation(bool stereo)
{
  fmgen::cStationConfig config;
  config.m_SampleRate = IF_RATE;
  config.m_Stereo = stereo;
  config.m_Rds = false;
  config.m_FrequencyOffsetHz = STATION_OFFSET;
  return config;
}

fmgen::cTone Tone(double freq, double amplitude)
{
  fmgen::cTone t;
  t.m_FrequencyHz = freq;
  t.m_Amplitude = amplitude;
  return t;
}

// A stereo station with a 1 kHz tone on the left channel.
fmgen::cStationConfig LeftToneStation()
{
  fmgen::cStationConfig config = BaseStation(true);
  config.m_LeftTones = {Tone(1000.0, 0.5)};
  return config;
}

// Decoded audio of a run, block by block.
struct sDecoded
{
  std::vector<float> left, right;
  std::vector<bool> stereo;          // stereo flag after each block
  std::vector<unsigned int> floats;  // floats written by each block
};

void DecodeBlocks(cFmDecoder& decoder, fmgen::cStationGenerator& generator, int blocks,
                  sDecoded& out, const std::function<void()>& afterBlock = {})
{
  std::vector<std::complex<float>> iq(BLOCK);
  std::vector<ComplexType> in(BLOCK);
  std::vector<float> audio(2 * BLOCK);
  for (int b = 0; b < blocks; ++b)
  {
    generator.Generate(iq.data(), BLOCK);
    for (unsigned int k = 0; k < BLOCK; ++k)
      in[k] = ComplexType{iq[k].real(), iq[k].imag()};
    const unsigned int n = decoder.ProcessStream(in.data(), BLOCK, audio.data());
    for (unsigned int j = 0; j + 1 < n; j += 2)
    {
      out.left.push_back(audio[j]);
      out.right.push_back(audio[j + 1]);
    }
    out.stereo.push_back(decoder.IsStereoDetected());
    out.floats.push_back(n);
    if (afterBlock)
      afterBlock();
  }
}

// A generator and a decoder tuned to it, decoded block by block.
struct sLiveStation
{
  explicit sLiveStation(const fmgen::cStationConfig& config, cReceiverLink* receiver = nullptr)
    : generator(config),
      decoder(MakeDecoder(receiver))
  {
  }
  void Run(int blocks, const std::function<void()>& afterBlock = {})
  {
    DecodeBlocks(*decoder, generator, blocks, out, afterBlock);
  }
  fmgen::cStationGenerator generator;
  std::unique_ptr<cFmDecoder> decoder;
  sDecoded out;
};

sDecoded Decode(const fmgen::cStationConfig& config, int blocks)
{
  fmgen::cStationGenerator generator(config);
  EXPECT_TRUE(generator.IsValid()) << generator.Error();
  auto decoder = MakeDecoder();
  sDecoded out;
  DecodeBlocks(*decoder, generator, blocks, out);
  return out;
}

// Solves a x = b (small, well conditioned) by Gaussian elimination.
std::vector<double> Solve(std::vector<std::vector<double>> a, std::vector<double> b)
{
  const size_t m = b.size();
  for (size_t c = 0; c < m; ++c)
  {
    size_t pivot = c;
    for (size_t r = c + 1; r < m; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
        pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (size_t r = c + 1; r < m; ++r)
    {
      const double f = a[r][c] / a[c][c];
      for (size_t j = c; j < m; ++j)
        a[r][j] -= f * a[c][j];
      b[r] -= f * b[c];
    }
  }
  for (size_t c = m; c-- > 0;)
  {
    for (size_t j = c + 1; j < m; ++j)
      b[c] -= a[c][j] * b[j];
    b[c] /= a[c][c];
  }
  return b;
}

// Least-squares fit of sines at the given frequencies (plus DC) to x[start, start + n):
// amplitudes, and the RMS of what the fit leaves.
struct sFit
{
  std::vector<double> amplitude;
  double residualRms = 0.0;
};

sFit FitTones(const std::vector<float>& x, size_t start, size_t n, const std::vector<double>& freqs)
{
  if (start + n > x.size())
  {
    ADD_FAILURE() << "only " << x.size() << " frames decoded, " << start + n << " needed";
    return sFit{std::vector<double>(freqs.size(), 0.0), 0.0};
  }
  const size_t m = 2 * freqs.size() + 1;
  std::vector<std::vector<double>> ata(m, std::vector<double>(m, 0.0));
  std::vector<double> atb(m, 0.0), row(m);
  auto basis = [&](size_t k) {
    const double t = static_cast<double>(k) / AUDIO_RATE;
    for (size_t f = 0; f < freqs.size(); ++f)
    {
      row[2 * f] = std::cos(2.0 * PI * freqs[f] * t);
      row[2 * f + 1] = std::sin(2.0 * PI * freqs[f] * t);
    }
    row[m - 1] = 1.0;
  };
  for (size_t k = start; k < start + n; ++k)
  {
    basis(k);
    for (size_t i = 0; i < m; ++i)
    {
      atb[i] += row[i] * x[k];
      for (size_t j = 0; j < m; ++j)
        ata[i][j] += row[i] * row[j];
    }
  }
  const std::vector<double> coef = Solve(ata, atb);
  sFit fit;
  for (size_t f = 0; f < freqs.size(); ++f)
    fit.amplitude.push_back(std::hypot(coef[2 * f], coef[2 * f + 1]));
  double residual = 0.0;
  for (size_t k = start; k < start + n; ++k)
  {
    basis(k);
    double y = 0.0;
    for (size_t i = 0; i < m; ++i)
      y += coef[i] * row[i];
    residual += (x[k] - y) * (x[k] - y);
  }
  fit.residualRms = std::sqrt(residual / n);
  return fit;
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Half a second of audio frames, from 0.5625 s on (the pilot locks at 0.524 s).
constexpr size_t MEASURE_START = 27000;
constexpr size_t MEASURE_LENGTH = 24000;
constexpr int MEASURE_BLOCKS = 17;  // 1.11 s of input
}  // namespace

TEST(FmDecode, MonoStationGivesEqualChannels)
{
  fmgen::cStationConfig config = BaseStation(false);
  config.m_LeftTones = {Tone(1000.0, 0.5)};
  config.m_RightTones = {Tone(3000.0, 0.3)};
  const sDecoded out = Decode(config, MEASURE_BLOCKS);
  for (bool s : out.stereo)
    EXPECT_FALSE(s);
  ASSERT_EQ(out.left.size(), out.right.size());
  EXPECT_TRUE(std::equal(out.left.begin(), out.left.end(), out.right.begin()));
  // Both tones are there, each at half its level (the sum channel); the mono station's audio
  // full scale is 75 kHz of deviation, which is full scale at the output.
  const sFit fit = FitTones(out.left, MEASURE_START, MEASURE_LENGTH, {1000.0, 3000.0});
  EXPECT_NEAR(fit.amplitude[0], 0.25, 0.005);
  EXPECT_NEAR(fit.amplitude[1] / fit.amplitude[0], 0.6, 0.06);
}

// Stereo comes on at the end of the block by which the pilot has been good for 100 000
// baseband samples: the seventh good block. The first block is never good (the loop's phasor
// filters start from zero), so that is the eighth block of the stream.
TEST(FmDecode, StereoStationSwitchesToStereoAtTheSeventhGoodBlock)
{
  fmgen::cStationConfig config = LeftToneStation();
  const sDecoded out = Decode(config, 10);
  for (int b = 0; b < 7; ++b)
    EXPECT_FALSE(out.stereo[b]) << "block " << b + 1;
  EXPECT_TRUE(out.stereo[7]);
  EXPECT_TRUE(out.stereo[8]);
  EXPECT_TRUE(out.stereo[9]);
}

// Cutting the pilot switches to mono in the very block in which it goes; once it is back,
// stereo returns after seven good blocks again.
TEST(FmDecode, CuttingThePilotGivesMonoInThatBlock)
{
  fmgen::cStationConfig config = LeftToneStation();
  const double blockSeconds = BLOCK / IF_RATE;
  config.m_PilotOff = {fmgen::cTimeSpan{10.5 * blockSeconds, 11.5 * blockSeconds}};
  const sDecoded out = Decode(config, 21);
  EXPECT_TRUE(out.stereo[9]);
  EXPECT_FALSE(out.stereo[10]) << "block with the cut";
  EXPECT_FALSE(out.stereo[11]);
  // Block 12 (index 11) still holds the cut; blocks 13..19 are good again.
  for (int b = 12; b < 18; ++b)
    EXPECT_FALSE(out.stereo[b]) << "block " << b + 1;
  EXPECT_TRUE(out.stereo[18]);
}

// Reset (a channel switch) clears the stereo flag but not the pilot loop: with the pilot still
// there, the very next block is stereo.
TEST(FmDecode, ResetKeepsTheLockCount)
{
  sLiveStation live(LeftToneStation());
  live.Run(9);
  cFmDecoder& decoder = *live.decoder;
  ASSERT_TRUE(decoder.IsStereoDetected());
  const int count = decoder.GetPilotPll().GetLockCount();
  decoder.Reset();
  EXPECT_FALSE(decoder.IsStereoDetected());
  EXPECT_EQ(decoder.GetIfLevel(), 0.0f);
  EXPECT_EQ(decoder.GetBasebandLevel(), 0.0f);
  EXPECT_EQ(decoder.GetPilotPll().GetLockCount(), count);
  live.Run(1);
  EXPECT_TRUE(decoder.IsStereoDetected());
}

// Audio quality figures on clean generated stations, each printed; the floors lie below the
// measured values with a margin.

namespace
{
// Power of the tone at toneHz against everything else from 100 Hz to 15 kHz, in dB, over the
// measured stretch of x.
double ToneToRestDb(const std::vector<float>& x, double toneHz)
{
  if (x.size() < MEASURE_START + MEASURE_LENGTH)
  {
    ADD_FAILURE() << "only " << x.size() << " frames decoded";
    return 0.0;
  }
  const std::vector<float> stretch(x.begin() + MEASURE_START,
                                   x.begin() + MEASURE_START + MEASURE_LENGTH);
  const std::vector<double> psd = signalmeasure::PowerSpectrum(stretch, 8192);
  const double tone = signalmeasure::BandPower(psd, AUDIO_RATE, toneHz - 40.0, toneHz + 40.0);
  const double all = signalmeasure::BandPower(psd, AUDIO_RATE, 100.0, 15000.0);
  return 10.0 * std::log10(tone / (all - tone));
}

// Total harmonic distortion of the 1 kHz tone in x (harmonics 2 to 5 over the fundamental).
double HarmonicDistortion(const std::vector<float>& x)
{
  const sFit fit =
    FitTones(x, MEASURE_START, MEASURE_LENGTH, {1000.0, 2000.0, 3000.0, 4000.0, 5000.0});
  double harmonics = 0.0;
  for (size_t h = 1; h < fit.amplitude.size(); ++h)
    harmonics += fit.amplitude[h] * fit.amplitude[h];
  return std::sqrt(harmonics) / fit.amplitude[0];
}

// The amplitude of a tone before the generator's 50 µs pre-emphasis that gives the wanted peak
// deviation after it, for a station whose audio full scale is 75 kHz.
double AmplitudeForDeviation(double freq, double deviationHz)
{
  const double w = 2.0 * PI * freq * 50e-6;
  return deviationHz / 75000.0 / std::sqrt(1.0 + w * w);
}

// The stations the level tests run on: mono, stereo with the same audio in both channels, and
// stereo with the left channel only.
struct sStationKind
{
  const char* name;
  bool stereo;
  bool right;  // the right channel carries the left channel's audio
};
const sStationKind STATION_KINDS[] = {
  {"mono", false, true}, {"stereo L = R", true, true}, {"stereo left only", true, false}};

fmgen::cStationConfig FullScaleAt75kHz(bool stereo)
{
  fmgen::cStationConfig config = BaseStation(stereo);
  config.m_AudioDeviationHz = 75000.0;
  return config;
}
}  // namespace

// One channel driven, the other silent: the level of the tone in the silent channel against
// the driven one, left-driven and right-driven, across the audio band.
TEST(FmDecodeQuality, StereoSeparationAcrossTheBand)
{
  struct
  {
    double freq;
    double minDb;
  } const cases[] = {{100.0, 38.0}, {1000.0, 44.0}, {5000.0, 38.0}, {10000.0, 38.0}};
  for (const auto& c : cases)
    for (bool leftDriven : {true, false})
    {
      fmgen::cStationConfig config = BaseStation(true);
      std::vector<fmgen::cTone>& tones = leftDriven ? config.m_LeftTones : config.m_RightTones;
      tones.push_back(Tone(c.freq, 0.2));
      const sDecoded out = Decode(config, MEASURE_BLOCKS);
      ASSERT_TRUE(out.stereo.back());
      const double l = FitTones(out.left, MEASURE_START, MEASURE_LENGTH, {c.freq}).amplitude[0];
      const double r = FitTones(out.right, MEASURE_START, MEASURE_LENGTH, {c.freq}).amplitude[0];
      const double separation = leftDriven ? Db(l / r) : Db(r / l);
      std::printf("  separation at %5.0f Hz, %s driven: %.1f dB\n", c.freq,
                  leftDriven ? "left " : "right", separation);
      EXPECT_GT(separation, c.minDb) << c.freq << " Hz, " << (leftDriven ? "left" : "right");
    }
}

// 1 kHz at 60 kHz of deviation: on a mono station, on a stereo station with the tone in both
// channels, and with the tone in the left channel only.
TEST(FmDecodeQuality, HarmonicDistortionAtSixtyKilohertzDeviation)
{
  const double a = AmplitudeForDeviation(1000.0, 60000.0);
  for (const sStationKind& c : STATION_KINDS)
  {
    fmgen::cStationConfig config = FullScaleAt75kHz(c.stereo);
    config.m_LeftTones = {Tone(1000.0, a)};
    if (c.right)
      config.m_RightTones = {Tone(1000.0, a)};
    const sDecoded out = Decode(config, MEASURE_BLOCKS);
    ASSERT_EQ(out.stereo.back(), c.stereo);
    const double thd = HarmonicDistortion(out.left);
    std::printf("  THD at 1 kHz, 60 kHz deviation, %s: %.4f %%\n", c.name, 100.0 * thd);
    EXPECT_LT(thd, 0.0007) << c.name;
  }
}

// A 1 kHz tone at 15 % of the full deviation (11.25 kHz) over everything else from 100 Hz to
// 15 kHz: what the decoder adds to a clean station.
TEST(FmDecodeQuality, ToneOverTheRestOnACleanStation)
{
  for (bool stereo : {false, true})
  {
    fmgen::cStationConfig config = FullScaleAt75kHz(stereo);
    const double a = AmplitudeForDeviation(1000.0, 11250.0);
    config.m_LeftTones = {Tone(1000.0, a)};
    config.m_RightTones = {Tone(1000.0, a)};
    const sDecoded out = Decode(config, MEASURE_BLOCKS);
    const double left = ToneToRestDb(out.left, 1000.0), right = ToneToRestDb(out.right, 1000.0);
    std::printf("  tone over the rest, 15 %% deviation, %s: %.1f / %.1f dB\n",
                stereo ? "stereo" : "mono  ", left, right);
    EXPECT_GT(std::min(left, right), stereo ? 50.0 : 53.0);
  }
}

// The generator pre-emphasises by 50 µs; the decoder's de-emphasis undoes it, leaving the
// filters' response: flat to 12 kHz, and about 6 dB down at 15 kHz, where the audio resamplers
// have their cut-off (the -6 dB point of a windowed sinc).
TEST(FmDecodeQuality, FrequencyResponseFiftyHertzToFifteenKilohertz)
{
  const std::vector<double> freqs = {50.0,   100.0,   400.0,   1000.0, 3000.0,
                                     6000.0, 10000.0, 12000.0, 15000.0};
  fmgen::cStationConfig config = BaseStation(true);
  for (double f : freqs)
  {
    config.m_LeftTones.push_back(Tone(f, 0.04));
    config.m_RightTones.push_back(Tone(f, 0.04));
  }
  const sDecoded out = Decode(config, MEASURE_BLOCKS);
  const sFit fit = FitTones(out.left, MEASURE_START, MEASURE_LENGTH, freqs);
  const double ref = fit.amplitude[3];
  std::printf("  response relative to 1 kHz:");
  for (size_t i = 0; i < freqs.size(); ++i)
    std::printf(" %.0f Hz %+.2f dB;", freqs[i], Db(fit.amplitude[i] / ref));
  std::printf("\n");
  for (size_t i = 0; i < freqs.size(); ++i)
  {
    const double db = Db(fit.amplitude[i] / ref);
    if (freqs[i] <= 12000.0)
      EXPECT_NEAR(db, 0.0, 0.5) << freqs[i] << " Hz";
    else
      EXPECT_NEAR(db, -6.5, 2.5) << freqs[i] << " Hz";
  }
}

// A station at the full 75 kHz of deviation, the pilot included, stays within full scale at
// the output; the audio keeps the sign it was sent with (a rising frequency is a rising
// output): for tones at f and 2f the phase of the second less twice the phase of the first
// does not depend on the decoder's delay, only on the sign.
TEST(FmDecodeQuality, FullDeviationStaysWithinFullScaleWithTheSentPolarity)
{
  for (const sStationKind& c : STATION_KINDS)
  {
    fmgen::cStationConfig config = BaseStation(c.stereo);
    config.m_Rds = true;
    // 100 Hz and 200 Hz (phase +π/2), each at half of the audio deviation, so that together
    // with the pilot and the RDS they reach the full 75 kHz.
    config.m_LeftTones = {Tone(100.0, 0.5), Tone(200.0, 0.5)};
    config.m_LeftTones[1].m_Phase = PI / 2.0;
    if (c.right)
      config.m_RightTones = config.m_LeftTones;
    const sDecoded out = Decode(config, MEASURE_BLOCKS);
    float peak = 0.0f;
    for (size_t k = MEASURE_START; k < out.left.size(); ++k)
      peak = std::max({peak, std::fabs(out.left[k]), std::fabs(out.right[k])});
    const std::vector<float> stretch(out.left.begin() + MEASURE_START, out.left.end());
    const double p1 = signalmeasure::TonePhase(stretch, AUDIO_RATE, 100.0);
    const double p2 = signalmeasure::TonePhase(stretch, AUDIO_RATE, 200.0);
    const double invariant = std::remainder(p2 - 2.0 * p1, 2.0 * PI);
    std::printf("  full deviation, %s: peak %.3f, phase invariant %+.2f rad (sent +1.57)\n", c.name,
                peak, invariant);
    EXPECT_LE(peak, 1.0f) << c.name;
    EXPECT_GT(peak, 0.7f) << c.name;
    EXPECT_NEAR(invariant, PI / 2.0, 0.3) << c.name;
  }
}

// Weak signals (carrier-to-noise ratio in 200 kHz): the 1 kHz tone (50 %, both channels) over
// everything else in the left channel, for the station sent in mono and in stereo, with the
// clicks counted (audio samples where the error exceeds a tenth of the tone's amplitude, one per
// millisecond at most). The mono floors lie about 0.6 dB below the measured figures. A weak
// stereo station blends toward mono, so its noise comes close to that of the mono station; a
// strong one stays stereo.
TEST(FmDecodeQuality, WeakSignals)
{
  struct
  {
    double cnrDb;
    double minMonoDb;
    double maxStereoPenaltyDb;
  } const points[] = {{8.0, 0.0, 100.0}, {10.0, 40.5, 3.0},   {12.0, 42.5, 3.0},
                      {14.0, 44.5, 3.0}, {16.0, 46.4, 100.0}, {20.0, 49.5, 100.0}};
  std::printf("  CNR dB | mono: tone/rest dB, clicks | stereo: tone/rest dB, clicks\n");
  for (const auto& p : points)
  {
    double snr[2];
    int clicks[2];
    for (int stereo = 0; stereo <= 1; ++stereo)
    {
      fmgen::cStationConfig config = BaseStation(stereo == 1);
      config.m_LeftTones = {Tone(1000.0, 0.5)};
      config.m_RightTones = {Tone(1000.0, 0.5)};
      config.m_CnrDb = p.cnrDb;
      config.m_CnrBandwidthHz = 200000.0;
      config.m_Seed = 7;
      const sDecoded out = Decode(config, MEASURE_BLOCKS);
      snr[stereo] = ToneToRestDb(out.left, 1000.0);
      // Clicks: the error after the fitted tone, in the measured stretch.
      const std::vector<double> freqs = {1000.0};
      const sFit fit = FitTones(out.left, MEASURE_START, MEASURE_LENGTH, freqs);
      const std::vector<float> stretch(out.left.begin() + MEASURE_START,
                                       out.left.begin() + MEASURE_START + MEASURE_LENGTH);
      const double p1 = signalmeasure::TonePhase(stretch, AUDIO_RATE, 1000.0);
      clicks[stereo] = 0;
      size_t last = 0;
      for (size_t k = 0; k < stretch.size(); ++k)
      {
        const double tone = fit.amplitude[0] * std::sin(2.0 * PI * 1000.0 * k / AUDIO_RATE + p1);
        if (std::fabs(stretch[k] - tone) > 0.1 * fit.amplitude[0] &&
            (clicks[stereo] == 0 || k > last + 48))
        {
          ++clicks[stereo];
          last = k;
        }
      }
    }
    std::printf("  %6.1f | %10.1f %6d | %12.1f %6d\n", p.cnrDb, snr[0], clicks[0], snr[1],
                clicks[1]);
    EXPECT_GT(snr[0], p.minMonoDb) << "CNR " << p.cnrDb << " dB, mono";
    EXPECT_GT(snr[1], snr[0] - p.maxStereoPenaltyDb) << "CNR " << p.cnrDb << " dB, stereo";
  }
}

// A stereo station with the tone on the left only: clean and strong it keeps its separation; as
// the noise grows the difference channel is held down so that the output's noise stays near
// that of mono (the demo's weak station lies at 20 dB): at 30 dB a little separation is left,
// below it nearly none.
TEST(FmDecodeQuality, WeakStereoBlendsTowardMono)
{
  struct
  {
    double cnrDb;
    double minDb, maxDb;
  } const cases[] = {{1000.0, 40.0, 200.0},
                     {45.0, 40.0, 200.0},
                     {30.0, 3.0, 10.0},
                     {19.5, 0.5, 3.0},
                     {13.0, 0.5, 3.0}};
  for (const auto& c : cases)
  {
    fmgen::cStationConfig config = BaseStation(true);
    config.m_LeftTones = {Tone(1000.0, 0.5)};
    if (c.cnrDb < 999.0)
    {
      config.m_CnrDb = c.cnrDb;
      config.m_CnrBandwidthHz = 200000.0;
    }
    const sDecoded out = Decode(config, MEASURE_BLOCKS);
    ASSERT_TRUE(out.stereo.back()) << "CNR " << c.cnrDb << " dB";
    const double l = FitTones(out.left, MEASURE_START, MEASURE_LENGTH, {1000.0}).amplitude[0];
    const double r = FitTones(out.right, MEASURE_START, MEASURE_LENGTH, {1000.0}).amplitude[0];
    std::printf("  left-only tone, CNR %6.1f dB: separation %.1f dB\n", c.cnrDb, Db(l / r));
    EXPECT_GT(Db(l / r), c.minDb) << "CNR " << c.cnrDb << " dB";
    EXPECT_LT(Db(l / r), c.maxDb) << "CNR " << c.cnrDb << " dB";
  }
}

// Tuned halfway between a stereo and a mono station 200 kHz apart, at equal levels, the
// discriminator's output still carries some of the stereo station's pilot; that is no station
// received, and no stereo.
TEST(FmDecode, HalfwayBetweenTwoStationsIsNotStereo)
{
  fmgen::cStationConfig stereo = LeftToneStation();
  stereo.m_FrequencyOffsetHz = STATION_OFFSET + 100000.0;
  fmgen::cStationConfig mono = BaseStation(false);
  mono.m_LeftTones = {Tone(1000.0, 0.3)};
  mono.m_FrequencyOffsetHz = STATION_OFFSET - 100000.0;
  fmgen::cStationGenerator a(stereo), b(mono);
  auto decoder = MakeDecoder();
  std::vector<std::complex<float>> x(BLOCK), y(BLOCK);
  std::vector<ComplexType> in(BLOCK);
  std::vector<float> audio(2 * BLOCK);
  for (int block = 0; block < 10; ++block)
  {
    a.Generate(x.data(), BLOCK);
    b.Generate(y.data(), BLOCK);
    for (unsigned int k = 0; k < BLOCK; ++k)
      in[k] = ComplexType{x[k].real() + y[k].real(), x[k].imag() + y[k].imag()};
    decoder->ProcessStream(in.data(), BLOCK, audio.data());
    EXPECT_FALSE(decoder->IsStereoDetected()) << "block " << block + 1;
  }
}

// The decoder measures where the carrier lies against the tuned frequency, from the first block
// after a reset: a stereo station on the tuned frequency, off it by less than the tolerance, and
// 100 kHz beside it (where its pilot still comes through), also when the tuner's steps leave a
// remainder (tuned 100 kHz from the dongle's centre). Stereo is told only within the tolerance,
// which takes a station halfway between two 0.1 MHz steps at both.
TEST(FmDecode, CarrierOffsetDecidesWhetherTheStationIsReceived)
{
  struct
  {
    double tuned;    // wanted station against the dongle's centre, Hz
    double carrier;  // the carrier against the wanted station, Hz
    bool centred;
  } const cases[] = {{STATION_OFFSET, 0.0, true},       {STATION_OFFSET, 30000.0, true},
                     {STATION_OFFSET, -45000.0, true},  {STATION_OFFSET, 50000.0, true},
                     {STATION_OFFSET, 100000.0, false}, {STATION_OFFSET, -100000.0, false},
                     {-100000.0, 20000.0, true},        {-100000.0, -100000.0, false}};
  for (const auto& c : cases)
  {
    fmgen::cStationConfig config = LeftToneStation();
    config.m_FrequencyOffsetHz = c.tuned + c.carrier;
    config.m_CnrDb = 30.0;
    config.m_CnrBandwidthHz = 200000.0;
    fmgen::cStationGenerator generator(config);
    auto decoder = MakeDecoder(nullptr, c.tuned);
    sDecoded out;
    DecodeBlocks(*decoder, generator, 1, out);
    // Beside a station the filters take part of its band: the mean is pulled toward the tuned
    // frequency (by up to half where the tuner's remainder moves the station further out, into
    // the channel filter's stop band, which leaves it far below the noise), but the station is
    // not received there.
    const double tolerance = c.centred ? 1500.0 : 30000.0;
    if (c.centred)
    {
      EXPECT_NEAR(decoder->GetCarrierOffset(), c.carrier, tolerance) << c.tuned << " " << c.carrier;
    }
    EXPECT_EQ(decoder->IsCarrierCentred(), c.centred)
      << "first block " << c.tuned << " " << c.carrier;
    DecodeBlocks(*decoder, generator, 11, out);
    if (c.centred || c.tuned == STATION_OFFSET)
    {
      EXPECT_NEAR(decoder->GetCarrierOffset(), c.carrier, tolerance) << c.tuned << " " << c.carrier;
    }
    EXPECT_EQ(decoder->IsCarrierCentred(), c.centred) << c.tuned << " " << c.carrier;
    EXPECT_EQ(decoder->IsStereoDetected(), c.centred) << c.tuned << " " << c.carrier;
  }
}

// The stage hook sees every stage of every block, in the order the decoder runs them: what the
// instruction count and the benchmark split the cost by. A block longer than the largest one is
// taken in two pieces, each with all its stages.
TEST(FmDecode, StageHookSeesEveryStageOfEveryBlock)
{
  std::vector<int> seen;
  auto decoder = MakeDecoder();
  decoder->SetStageHook(
    [](void* context, cFmDecoder::eDecodeStage stage) {
      static_cast<std::vector<int>*>(context)->push_back(stage);
    },
    &seen);
  std::vector<ComplexType> in(cFmDecoder::MAX_BLOCK + 1000, ComplexType{0.5f, 0.0f});
  std::vector<float> audio(2 * in.size());
  decoder->ProcessStream(in.data(), static_cast<unsigned int>(in.size()), audio.data());
  std::vector<int> expected;
  for (int piece = 0; piece < 2; ++piece)
    for (int stage = cFmDecoder::STAGE_TUNER; stage <= cFmDecoder::STAGE_END; ++stage)
      expected.push_back(stage);
  EXPECT_EQ(seen, expected);
}

// Noise alone has no carrier: whatever its mean step, nothing is received.
TEST(FmDecode, NoiseAloneIsNoStation)
{
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  auto decoder = MakeDecoder();
  std::vector<ComplexType> in(BLOCK);
  std::vector<float> audio(2 * BLOCK);
  for (int block = 0; block < 8; ++block)
  {
    for (ComplexType& z : in)
      z = ComplexType{noise(random), noise(random)};
    decoder->ProcessStream(in.data(), BLOCK, audio.data());
    EXPECT_FALSE(decoder->IsCarrierCentred()) << "block " << block + 1;
  }
  EXPECT_LT(decoder->GetSharedCarrierToNoise(), 3.0f);
}

// A silent station, on or off the tuned frequency, starts silent: the DC estimate begins at the
// first block's mean instead of climbing to it, and the first steps do not make an impulse.
TEST(FmDecode, OffsetStationStartsWithoutAThump)
{
  for (double carrier : {0.0, 40000.0})
  {
    fmgen::cStationConfig config = BaseStation(false);
    config.m_FrequencyOffsetHz = STATION_OFFSET + carrier;
    fmgen::cStationGenerator generator(config);
    auto decoder = MakeDecoder();
    sDecoded out;
    DecodeBlocks(*decoder, generator, 2, out);
    float peak = 0.0f;
    for (size_t k = 0; k < 4800; ++k)
      peak = std::max(peak, std::fabs(out.left[k]));
    EXPECT_LT(peak, 0.001f) << carrier;
  }
}

// The 19 kHz pilot hardly reaches the output: against the output of a full-scale 1 kHz tone.
TEST(FmDecodeQuality, PilotResidueInTheOutput)
{
  fmgen::cStationConfig config = BaseStation(true);
  config.m_LeftTones = {Tone(1000.0, 1.0)};
  config.m_RightTones = {Tone(1000.0, 1.0)};
  const sDecoded out = Decode(config, MEASURE_BLOCKS);
  ASSERT_TRUE(out.stereo.back());
  const sFit fit = FitTones(out.left, MEASURE_START, MEASURE_LENGTH, {1000.0, 19000.0});
  const sFit fitRight = FitTones(out.right, MEASURE_START, MEASURE_LENGTH, {1000.0, 19000.0});
  const double residue = Db(std::max(fit.amplitude[1], fitRight.amplitude[1]) / fit.amplitude[0]);
  std::printf("  pilot residue: %.1f dB below a full-scale 1 kHz tone\n", -residue);
  EXPECT_LT(residue, -80.0);
}

// An unmodulated carrier gives silence on both channels once the DC estimate has settled,
// also when the tuner's step leaves a remainder: −100 000 Hz gives step 6 (93 750 Hz) and
// 6 250 Hz of DC in the multiplex that the estimate removes.
TEST(FmDecode, UnmodulatedCarrierSettlesToSilence)
{
  for (double offset : {-250000.0, -100000.0})
  {
    fmgen::cStationConfig config = BaseStation(false);
    config.m_FrequencyOffsetHz = offset;
    fmgen::cStationGenerator generator(config);
    auto decoder = MakeDecoder(nullptr, offset);
    EXPECT_EQ(decoder->GetTunerShift(), offset == -250000.0 ? 16 : 6);
    sDecoded out;
    DecodeBlocks(*decoder, generator, 16, out);
    const double remainder = offset + decoder->GetTunerShift() * IF_RATE / 64.0;  // Hz left
    // The estimate holds the carrier's frequency, in radians per sample.
    EXPECT_NEAR(decoder->GetDcLevel() * 250000.0 / (2.0 * PI), remainder, 1.0) << offset;
    float peak = 0.0f;
    for (size_t k = out.left.size() - 10000; k < out.left.size(); ++k)
      peak = std::max({peak, std::fabs(out.left[k]), std::fabs(out.right[k])});
    EXPECT_LT(peak, 1e-3f) << offset;
  }
}

// 65 536 input samples make 16 384 baseband samples and 3 145 or 3 146 audio frames, the
// carried resampler position deciding which; over many blocks the mean is 48/1000 of the input.
TEST(FmDecode, BlockOfSixtyFiveThousandSamplesGivesThreeThousandFrames)
{
  fmgen::cStationConfig config = BaseStation(true);
  config.m_LeftTones = {Tone(1000.0, 0.2)};
  const sDecoded out = Decode(config, 40);
  size_t total = 0, small = 0, large = 0;
  for (unsigned int n : out.floats)
  {
    EXPECT_TRUE(n == 6290 || n == 6292) << n;
    small += n == 6290;
    large += n == 6292;
    total += n / 2;
  }
  EXPECT_GT(small, 0u);
  EXPECT_GT(large, 0u);
  EXPECT_NEAR(static_cast<double>(total), 40.0 * BLOCK * AUDIO_RATE / IF_RATE, 2.0);
}

// Whatever the input, the output stays finite and bounded (the discriminator's steps lie
// within ±π radians per sample): noise, overdriven (clipped, huge) input and non-finite samples.
TEST(FmDecode, OutputStaysFiniteAndBoundedOnAnyInput)
{
  auto decoder = MakeDecoder();
  std::mt19937 rng(4);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<ComplexType> in(BLOCK);
  std::vector<float> audio(2 * BLOCK);
  for (int round = 0; round < 8; ++round)
  {
    for (ComplexType& z : in)
    {
      const float scale = round < 3 ? 0.5f : (round < 6 ? 1.0e6f : 1.0f);
      z = ComplexType{gauss(rng) * scale, gauss(rng) * scale};
      if (round >= 6)  // square wave at the limits of the dongle's range, and worse
        z = ComplexType{z.re > 0 ? 1.0f : -1.0f, z.im > 0 ? 1.0f : -1.0f};
    }
    if (round == 7)
      for (int k = 0; k < 100; ++k)
        in[rng() % BLOCK] = ComplexType{NAN, INFINITY};
    for (unsigned int k = 0; k < BLOCK; k += 4096)
    {
      const unsigned int n = decoder->ProcessStream(in.data() + k, 4096, audio.data());
      for (unsigned int j = 0; j < n; ++j)
        ASSERT_LE(std::fabs(audio[j]), 10.0f) << "round " << round;
    }
    EXPECT_TRUE(std::isfinite(decoder->GetIfLevel()));
    EXPECT_TRUE(std::isfinite(decoder->GetBasebandLevel()));
  }
}

// An empty block, or one too short to give a baseband sample, leaves the levels as they were
// (rather than dividing by zero).
TEST(FmDecode, EmptyAndTooShortBlocksLeaveTheLevels)
{
  sLiveStation live(LeftToneStation());
  live.Run(3);
  cFmDecoder* decoder = live.decoder.get();
  fmgen::cStationGenerator& generator = live.generator;
  const float ifLevel = decoder->GetIfLevel(), mean = decoder->GetBasebandMean(),
              level = decoder->GetBasebandLevel();
  ASSERT_GT(ifLevel, 0.1f);
  ASSERT_GT(level, 0.01f);

  std::vector<std::complex<float>> iq = generator.Generate(2);
  ComplexType in[2] = {{iq[0].real(), iq[0].imag()}, {iq[1].real(), iq[1].imag()}};
  float audio[16];
  EXPECT_EQ(decoder->ProcessStream(in, 0, audio), 0u);
  EXPECT_EQ(decoder->GetIfLevel(), ifLevel);
  EXPECT_EQ(decoder->GetBasebandMean(), mean);
  EXPECT_EQ(decoder->GetBasebandLevel(), level);

  // After a whole block the decimator's next output lies at the block's first sample: a block
  // of one sample gives one baseband sample, the next block of one sample gives none.
  decoder->ProcessStream(&in[0], 1, audio);
  const float meanAfterOne = decoder->GetBasebandMean(),
              levelAfterOne = decoder->GetBasebandLevel();
  EXPECT_NE(levelAfterOne, level);
  decoder->ProcessStream(&in[1], 1, audio);
  EXPECT_EQ(decoder->GetBasebandMean(), meanAfterOne);
  EXPECT_EQ(decoder->GetBasebandLevel(), levelAfterOne);
  EXPECT_TRUE(std::isfinite(decoder->GetIfLevel()));
}

// RDS of a generated stereo station comes out of ProcessStream as UECP frames in the
// receiver's buffer: the host's parser gets back PI, PS and RadioText.
TEST(FmDecode, RdsOfAStereoStationReachesTheUecpBuffer)
{
  fmgen::cStationConfig config = BaseStation(true);
  config.m_LeftTones = {Tone(1000.0, 0.4)};
  config.m_RightTones = {Tone(400.0, 0.4)};
  config.m_Rds = true;
  config.m_RdsStation.m_Pi = 0xD3FE;
  config.m_RdsStation.m_Ps = "FMDECODE";
  config.m_RdsStation.m_Pty = 5;
  config.m_RdsStation.m_RadioTexts = {"Decoder to UECP"};
  config.m_CnrDb = 35.0;
  config.m_CnrBandwidthHz = 200000.0;
  cUecpCapture capture;
  sLiveStation live(config, capture.Link());
  live.Run(40, [&] { capture.Drain(); });
  const sDecoded& out = live.out;
  EXPECT_TRUE(out.stereo.back());
  EXPECT_EQ(capture.Parser().CrcErrors(), 0u);
  const RdsStationInfo& info = capture.Info();
  EXPECT_EQ(info.pi, 0xD3FE);
  EXPECT_EQ(info.ps, "FMDECODE");
  EXPECT_EQ(info.pty, 5);
  EXPECT_EQ(info.radioText, "Decoder to UECP");
  const std::vector<uint8_t> codes = capture.ElementCodes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes[0], UECP_PI);
}

// A call longer than one block is taken in pieces of 65 536: the output equals that of the
// same samples given block by block.
TEST(FmDecode, LongCallEqualsBlockByBlock)
{
  fmgen::cStationConfig config = LeftToneStation();
  fmgen::cStationGenerator generator(config);
  std::vector<std::complex<float>> iq = generator.Generate(3 * BLOCK + 1000);
  std::vector<ComplexType> in(iq.size());
  for (size_t k = 0; k < iq.size(); ++k)
    in[k] = ComplexType{iq[k].real(), iq[k].imag()};
  auto whole = MakeDecoder(), pieces = MakeDecoder();
  std::vector<float> a(2 * in.size()), b(2 * in.size());
  const unsigned int n =
    whole->ProcessStream(in.data(), static_cast<unsigned int>(in.size()), a.data());
  unsigned int m = 0;
  for (size_t k = 0; k < in.size(); k += BLOCK)
    m += pieces->ProcessStream(in.data() + k,
                               static_cast<unsigned int>(std::min<size_t>(BLOCK, in.size() - k)),
                               b.data() + m);
  ASSERT_EQ(n, m);
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + n, b.begin()));
}

// The signal-status code reads the levels and the stereo flag from another thread while a
// block is being decoded.
TEST(FmDecodeThreads, LevelsAreReadWhileDecoding)
{
  sLiveStation live(LeftToneStation());
  const cFmDecoder* decoder = live.decoder.get();
  std::atomic<bool> done{false};
  float maxLevel = 0.0f;
  std::thread reader([&] {
    while (!done.load())
    {
      maxLevel = std::max(maxLevel, decoder->GetIfLevel() + decoder->GetBasebandLevel());
      (void)decoder->GetBasebandMean();
      (void)decoder->IsStereoDetected();
    }
  });
  live.Run(10);
  done.store(true);
  reader.join();
  EXPECT_GT(maxLevel, 0.0f);
  EXPECT_TRUE(decoder->IsStereoDetected());
}

namespace
{
// The groups that the decoder's RDS demodulator delivers, with the input sample count reached
// when each came out.
struct sGroupLog
{
  struct sGroup
  {
    std::array<uint16_t, 4> words;
    uint64_t sample;
  };
  std::vector<sGroup> groups;
  uint64_t sample = 0;
  static void OnGroup(void* context, const unsigned short* group)
  {
    sGroupLog* log = static_cast<sGroupLog*>(context);
    log->groups.push_back(sGroup{{group[0], group[1], group[2], group[3]}, log->sample});
  }
};
}  // namespace

// RDS through the whole decoder on a stereo station against the carrier-to-noise ratio: the
// share of the sent groups delivered correctly, and the time to a complete PS. Each delivered
// group is matched against the groups whose last bit was sent within the half second before it
// came out.
TEST(FmDecodeQuality, RdsAgainstCarrierToNoise)
{
  struct
  {
    double cnrDb;
    double minShare;
  } const points[] = {{1000.0, 0.97}, {24.0, 0.97}, {20.0, 0.9}, {18.0, 0.5}, {16.0, 0.0}};
  const int blocks = 46;  // 3 s
  std::printf("  CNR dB | groups sent | right | wrong | share | first PS s\n");
  for (const auto& p : points)
  {
    fmgen::cStationConfig config = BaseStation(true);
    config.m_LeftTones = {Tone(1000.0, 0.4)};
    config.m_RightTones = {Tone(400.0, 0.4)};
    config.m_Rds = true;
    config.m_RdsStation.m_Ps = "MEASURE ";
    if (p.cnrDb < 999.0)
    {
      config.m_CnrDb = p.cnrDb;
      config.m_CnrBandwidthHz = 200000.0;
      config.m_Seed = 11;
    }
    sLiveStation live(config);
    sGroupLog log;
    live.decoder->GetRdsProcessor().SetGroupObserver(&sGroupLog::OnGroup, &log);
    // The observer sees the sample count at the end of the block being decoded.
    log.sample = BLOCK;
    live.Run(blocks, [&] { log.sample += BLOCK; });
    const auto& emitted = live.generator.EmittedGroups();
    const double end = static_cast<double>(blocks) * BLOCK;
    size_t sent = 0, right = 0, wrong = 0;
    for (const auto& e : emitted)
      sent += e.m_EndSample + 0.2 * IF_RATE < end ? 1 : 0;
    std::vector<bool> taken(emitted.size(), false);
    int psMask = 0;
    double firstPs = -1.0;
    for (const auto& g : log.groups)
    {
      bool found = false;
      for (size_t e = 0; e < emitted.size() && !found; ++e)
        if (!taken[e] && emitted[e].m_EndSample <= g.sample &&
            emitted[e].m_EndSample > g.sample - 0.5 * IF_RATE &&
            emitted[e].m_Group.m_Blocks == g.words)
          found = taken[e] = true;
      right += found ? 1 : 0;
      wrong += found ? 0 : 1;
      if (found && (g.words[1] >> 11) == 0)
      {
        psMask |= 1 << (g.words[1] & 3);
        if (psMask == 15 && firstPs < 0.0)
          firstPs = g.sample / IF_RATE;
      }
    }
    const double share = sent ? static_cast<double>(std::min(right, sent)) / sent : 0.0;
    std::printf("  %6.1f | %11zu | %5zu | %5zu | %5.3f | %10.2f\n", p.cnrDb, sent, right, wrong,
                share, firstPs);
    EXPECT_GE(share, p.minShare) << "CNR " << p.cnrDb << " dB";
    EXPECT_LE(wrong, right / 50 + 2) << "CNR " << p.cnrDb << " dB";
  }
}

namespace
{
// Sound files that a Debian package installs (scripts/install-deps.sh installs it).
const char* const SOUND_FOLDER = "/usr/share/sounds/freedesktop/stereo/";

// The frames of a sound file at 48 kHz, as left and right (a mono file gives both); empty if
// the file cannot be read or has another rate.
bool ReadSound(const std::string& path, std::vector<float>& left, std::vector<float>& right)
{
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
    return false;
  std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  if (info.samplerate != 48000 || got <= 0)
    return false;
  left.resize(static_cast<size_t>(got));
  right.resize(static_cast<size_t>(got));
  for (size_t k = 0; k < left.size(); ++k)
  {
    left[k] = frames[k * info.channels];
    right[k] = frames[k * info.channels + (info.channels > 1 ? 1 : 0)];
  }
  return true;
}

void WriteStereoWav(const std::string& path, const std::vector<float>& left,
                    const std::vector<float>& right)
{
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << path;
  std::vector<float> frames(2 * left.size());
  for (size_t k = 0; k < left.size(); ++k)
  {
    frames[2 * k] = left[k];
    frames[2 * k + 1] = right[k];
  }
  sf_writef_float(file, frames.data(), static_cast<sf_count_t>(left.size()));
  sf_close(file);
}

// x low-passed at 11 kHz (windowed sinc, 201 taps, no delay), so that decoded and sent audio
// are compared in the band where the decoder is flat.
std::vector<double> LowPass(const std::vector<double>& x)
{
  const int half = 100;
  const double fc = 11000.0 / AUDIO_RATE;
  std::vector<double> h(2 * half + 1);
  double sum = 0.0;
  for (int k = -half; k <= half; ++k)
  {
    const double sinc = k == 0 ? 2.0 * fc : std::sin(2.0 * PI * fc * k) / (PI * k);
    h[k + half] = sinc * (0.54 + 0.46 * std::cos(PI * k / half));
    sum += h[k + half];
  }
  std::vector<double> y(x.size(), 0.0);
  for (size_t n = 0; n < x.size(); ++n)
    for (int k = -half; k <= half; ++k)
    {
      const long i = static_cast<long>(n) - k;
      if (i >= 0 && i < static_cast<long>(x.size()))
        y[n] += h[k + half] / sum * x[i];
    }
  return y;
}

// One decoded channel against the sent audio: a short filter from the sent channel, and from
// the other one unless it is null (taps around the decoder's delay), fitted by least squares;
// the own channel's part is the signal, the other's the crosstalk, the rest the error.
struct sProgrammeFit
{
  double signalToErrorDb = 0.0;
  double crosstalkDb = 0.0;
  double gain = 0.0;  // sum of the own channel's taps
};

sProgrammeFit FitProgramme(const std::vector<double>& out, const std::vector<double>& own,
                           const std::vector<double>* other, int taps, long delay, size_t from,
                           size_t to)
{
  const size_t m = other ? 2 * taps : taps;
  std::vector<std::vector<double>> ata(m, std::vector<double>(m, 0.0));
  std::vector<double> atb(m, 0.0), row(m);
  auto fill = [&](size_t n) {
    for (int k = 0; k < taps; ++k)
    {
      const long i = static_cast<long>(n) - delay - k + taps / 2;
      row[k] = own[i];
      if (other)
        row[taps + k] = (*other)[i];
    }
  };
  for (size_t n = from; n < to; ++n)
  {
    fill(n);
    for (size_t i = 0; i < m; ++i)
    {
      atb[i] += row[i] * out[n];
      for (size_t j = 0; j < m; ++j)
        ata[i][j] += row[i] * row[j];
    }
  }
  double trace = 0.0;
  for (size_t i = 0; i < m; ++i)
    trace += ata[i][i];
  for (size_t i = 0; i < m; ++i)
    ata[i][i] += 1e-9 * trace;
  const std::vector<double> coef = Solve(ata, atb);
  double signal = 0.0, crosstalk = 0.0, error = 0.0;
  for (size_t n = from; n < to; ++n)
  {
    fill(n);
    double s = 0.0, c = 0.0;
    for (int k = 0; k < taps; ++k)
    {
      s += coef[k] * row[k];
      c += other ? coef[taps + k] * row[taps + k] : 0.0;
    }
    signal += s * s;
    crosstalk += c * c;
    error += (out[n] - s - c) * (out[n] - s - c);
  }
  sProgrammeFit fit;
  fit.signalToErrorDb = 10.0 * std::log10(signal / error);
  fit.crosstalkDb = other ? 10.0 * std::log10(crosstalk / signal) : NAN;
  for (int k = 0; k < taps; ++k)
    fit.gain += coef[k];
  return fit;
}
}  // namespace

// Real programme material through the generator and the decoder on a clean stereo station:
// music (a stereo recording) and speech (a different voice in each channel). After aligning
// delay and gain, each decoded channel matches what was sent, with little of the other channel
// in it and the sign it was sent with.
TEST(FmDecodeQuality, ProgrammeMaterial)
{
  struct
  {
    const char* name;
    const char* leftFile;
    const char* rightFile;
    bool crosstalk;  // the two sent channels differ enough to measure it
    double gain;     // on the file, so that the pre-emphasised audio is not clipped
  } const cases[] = {
    {"music", "alarm-clock-elapsed.oga", "alarm-clock-elapsed.oga", false, 0.25},
    {"speech", "audio-channel-front-left.oga", "audio-channel-front-right.oga", true, 1.0}};
  cTempFolder folder;
  std::printf("  material | channel | signal/error dB | crosstalk dB | gain (sent 1.0)\n");
  for (const auto& c : cases)
  {
    std::vector<float> left, right, unused;
    const std::string leftPath = std::string(SOUND_FOLDER) + c.leftFile;
    const std::string rightPath = std::string(SOUND_FOLDER) + c.rightFile;
    if (!ReadSound(leftPath, left, unused) || !ReadSound(rightPath, unused, right))
      GTEST_SKIP() << "sound files of sound-theme-freedesktop not installed (" << leftPath << ")";
    if (c.crosstalk)
    {
      ReadSound(leftPath, left, unused);
      ReadSound(rightPath, right, unused);
    }
    const size_t length = std::min(left.size(), right.size());
    left.resize(length);
    right.resize(length);
    const std::string wav = folder.File(std::string(c.name) + ".wav");
    WriteStereoWav(wav, left, right);

    fmgen::cStationConfig config = BaseStation(true);
    config.m_AudioFile = wav;
    config.m_LoopAudioFile = true;
    config.m_AudioFileGain = c.gain;
    const int blocks = 46;
    const sDecoded out = Decode(config, blocks);
    ASSERT_TRUE(out.stereo.back());

    // The sent audio, looped as the generator loops it, and both sides low-passed alike.
    const size_t frames = out.left.size();
    std::vector<double> sent[2], got[2];
    for (int ch = 0; ch < 2; ++ch)
    {
      sent[ch].resize(frames);
      got[ch].resize(frames);
      for (size_t n = 0; n < frames; ++n)
      {
        sent[ch][n] = (ch == 0 ? left : right)[n % length];
        got[ch][n] = (ch == 0 ? out.left : out.right)[n];
      }
      sent[ch] = LowPass(sent[ch]);
      got[ch] = LowPass(got[ch]);
    }
    // The decoder's delay: the lag of the largest correlation of the channel sums.
    const size_t from = static_cast<size_t>(0.8 * AUDIO_RATE), to = frames - 300;
    long delay = 0;
    double best = -1.0;
    for (long lag = 24; lag < 400; ++lag)
    {
      double r = 0.0;
      for (size_t n = from; n < to; n += 2)
        r += (got[0][n] + got[1][n]) * (sent[0][n - lag] + sent[1][n - lag]);
      if (std::fabs(r) > best)
      {
        best = std::fabs(r);
        delay = lag;
      }
    }
    // Full scale of the sent audio is the station's audio deviation; full scale at the output
    // is 75 kHz.
    const double expectedGain = c.gain * (75000.0 - 6750.0) / 75000.0;
    // The correlation of a tonal signal may peak some periods off the true delay: its fit takes
    // more taps.
    for (int ch = 0; ch < 2; ++ch)
    {
      const sProgrammeFit fit =
        FitProgramme(got[ch], sent[ch], c.crosstalk ? &sent[1 - ch] : nullptr,
                     c.crosstalk ? 16 : 48, delay, from, to);
      std::printf("  %8s | %7s | %15.1f | %12.1f | %.3f\n", c.name, ch == 0 ? "left" : "right",
                  fit.signalToErrorDb, fit.crosstalkDb, fit.gain / expectedGain);
      EXPECT_GT(fit.signalToErrorDb, 33.0) << c.name << " channel " << ch;
      if (c.crosstalk)
      {
        EXPECT_LT(fit.crosstalkDb, -33.0) << c.name << " channel " << ch;
      }
      EXPECT_NEAR(fit.gain / expectedGain, 1.0, 0.05) << c.name << " channel " << ch;
    }
  }
}
