// Reception in a crowded band and on weak stations, through the whole FM decoder on generated
// stations (1 000 000 samples/s, the receiver's tuning: wanted station at −250 000 Hz): a strong
// neighbour beside the channel, the stereo blend against the carrier-to-noise ratio (in
// 200 kHz), the soft mute on drop-outs and empty frequencies, and the low-frequency response.
// Each figure is printed; the floors lie below the measured values with a margin.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "FmDecode.h"
#include "fmgen/StationGenerator.h"
#include "SignalMeasure.h"

namespace
{
constexpr double IF_RATE = 1000000.0;
constexpr double AUDIO_RATE = 48000.0;
constexpr double STATION_OFFSET = -250000.0;
constexpr unsigned int BLOCK = 65536;
constexpr double PI = 3.14159265358979323846;
constexpr uint16_t WANTED_PI = 0xD3FE;
constexpr uint16_t NEIGHBOUR_PI = 0xC4A1;

typedef std::vector<std::complex<float>> tIq;

std::unique_ptr<cFmDecoder> MakeDecoder()
{
  return std::make_unique<cFmDecoder>(nullptr, IF_RATE, STATION_OFFSET, AUDIO_RATE, 15000.0, 4,
                                      false);
}

fmgen::cTone Tone(double freq, double amplitude)
{
  fmgen::cTone t;
  t.m_FrequencyHz = freq;
  t.m_Amplitude = amplitude;
  return t;
}

// The amplitude of a tone before the generator's 50 µs pre-emphasis that gives the wanted peak
// deviation after it, for a station whose audio full scale is 75 kHz.
double AmplitudeForDeviation(double freq, double deviationHz)
{
  const double w = 2.0 * PI * freq * 50e-6;
  return deviationHz / 75000.0 / std::sqrt(1.0 + w * w);
}

fmgen::cStationConfig Station(bool stereo, double offsetHz)
{
  fmgen::cStationConfig config;
  config.m_SampleRate = IF_RATE;
  config.m_Stereo = stereo;
  config.m_Rds = false;
  config.m_FrequencyOffsetHz = offsetHz;
  return config;
}

tIq Generate(const fmgen::cStationConfig& config, size_t samples)
{
  fmgen::cStationGenerator generator(config);
  EXPECT_TRUE(generator.IsValid()) << generator.Error();
  return generator.Generate(samples);
}

// a + gain·b, scaled so that the sum of the two peak amplitudes is `peak`, and quantised as the
// dongle does (8 bits, 127.5 ± 127.5) unless `quantised` is false.
tIq MixAndQuantise(const tIq& a, double amplitudeA, const tIq* b, double amplitudeB, double gain,
                   double peak, bool quantised = true)
{
  const double scale = peak / (amplitudeA + (b ? gain * amplitudeB : 0.0));
  auto quantise = [](double x) {
    const double byte = std::min(255.0, std::max(0.0, std::nearbyint(127.5 + 127.5 * x)));
    return static_cast<float>((byte - 127.5) / 127.5);
  };
  tIq out(a.size());
  for (size_t k = 0; k < a.size(); ++k)
  {
    std::complex<double> v = std::complex<double>(a[k]);
    if (b)
      v += gain * std::complex<double>((*b)[k]);
    v *= scale;
    out[k] = quantised ? std::complex<float>(quantise(v.real()), quantise(v.imag()))
                       : std::complex<float>(v);
  }
  return out;
}

// Decoded audio, with the stereo flag and the RDS groups seen.
struct sDecoded
{
  std::vector<float> left, right;
  std::vector<bool> stereo;
  std::vector<std::array<uint16_t, 4>> groups;
  float cnr = 0.0f, heard = 0.0f, neighbour = 0.0f, blend = 0.0f;
  bool narrowed = false;
  static void OnGroup(void* context, const unsigned short* group)
  {
    static_cast<sDecoded*>(context)->groups.push_back({group[0], group[1], group[2], group[3]});
  }
};

sDecoded Decode(const tIq& iq)
{
  auto decoder = MakeDecoder();
  sDecoded out;
  decoder->GetRdsProcessor().SetGroupObserver(&sDecoded::OnGroup, &out);
  std::vector<ComplexType> in(BLOCK);
  std::vector<float> audio(2 * BLOCK);
  for (size_t start = 0; start + BLOCK <= iq.size(); start += BLOCK)
  {
    for (unsigned int k = 0; k < BLOCK; ++k)
      in[k] = ComplexType{iq[start + k].real(), iq[start + k].imag()};
    const unsigned int n = decoder->ProcessStream(in.data(), BLOCK, audio.data());
    for (unsigned int j = 0; j + 1 < n; j += 2)
    {
      out.left.push_back(audio[j]);
      out.right.push_back(audio[j + 1]);
    }
    out.stereo.push_back(decoder->IsStereoDetected());
  }
  out.cnr = 10.0f * std::log10(decoder->GetCarrierToNoise());
  out.heard = 10.0f * std::log10(decoder->GetHeardCarrierToNoise());
  out.neighbour = 10.0f * std::log10(decoder->GetNeighbourRatio() + 1e-9f);
  out.blend = decoder->GetStereoBlend();
  out.narrowed = decoder->IsChannelNarrowed();
  return out;
}

std::vector<float> Stretch(const std::vector<float>& x, double fromSeconds, double toSeconds)
{
  const size_t from = static_cast<size_t>(fromSeconds * AUDIO_RATE);
  const size_t to = std::min(x.size(), static_cast<size_t>(toSeconds * AUDIO_RATE));
  if (from >= to)
  {
    ADD_FAILURE() << "only " << x.size() << " frames decoded";
    return {};
  }
  return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from),
                            x.begin() + static_cast<std::ptrdiff_t>(to));
}

// The tone over everything else from 100 Hz to 15 kHz, dB.
double ToneToRestDb(const std::vector<float>& x, double toneHz)
{
  const std::vector<double> psd = signalmeasure::PowerSpectrum(x, 8192);
  const double tone = signalmeasure::BandPower(psd, AUDIO_RATE, toneHz - 40.0, toneHz + 40.0);
  const double all = signalmeasure::BandPower(psd, AUDIO_RATE, 100.0, 15000.0);
  return 10.0 * std::log10(tone / (all - tone));
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// The share of the groups sent by a generator that came out, in order; and whether any group
// carried the other PI.
struct sRdsScore
{
  double share = 0.0;
  size_t foreign = 0;
};

sRdsScore ScoreRds(const sDecoded& out, const fmgen::cStationGenerator& generator, double seconds)
{
  sRdsScore score;
  const auto& emitted = generator.EmittedGroups();
  size_t sent = 0;
  // Groups ending after the first half second (the decoder's loops settle) and well before the
  // end.
  for (const auto& e : emitted)
    if (e.m_EndSample > 0.5 * IF_RATE && e.m_EndSample + 0.2 * IF_RATE < seconds * IF_RATE)
      ++sent;
  size_t next = 0, right = 0;
  for (const auto& g : out.groups)
  {
    if (g[0] != WANTED_PI)
      ++score.foreign;
    for (size_t e = next; e < emitted.size(); ++e)
      if (emitted[e].m_Group.m_Blocks[0] == g[0] && emitted[e].m_Group.m_Blocks[1] == g[1] &&
          emitted[e].m_Group.m_Blocks[2] == g[2] && emitted[e].m_Group.m_Blocks[3] == g[3])
      {
        if (emitted[e].m_EndSample > 0.5 * IF_RATE &&
            emitted[e].m_EndSample + 0.2 * IF_RATE < seconds * IF_RATE)
          ++right;
        next = e + 1;
        break;
      }
  }
  score.share = sent ? static_cast<double>(std::min(right, sent)) / sent : 0.0;
  return score;
}
}  // namespace

// The wanted station (stereo, L = R 1 kHz, RDS) next to a neighbour with a 3 kHz tone at full
// deviation, pilot and RDS of its own, the two summed before one 8-bit quantisation at 0.9 of
// full scale. The control is the same sum with the neighbour far off (460 kHz below, where the
// IF decimation takes it out whole): the wanted station at the same scale, with what 8-bit
// quantisation leaves when a strong station shares the range (the wanted station quantised on
// its own at a few steps of amplitude keeps an error that is not noise-like, and printed for
// the record). Against the control the tone over the rest stays within 1 dB and the RDS comes
// through; the neighbour's RDS never does. A stereo station next to a strong neighbour keeps
// its separation.
TEST(FmReception, NeighbourBesideTheChannel)
{
  const double seconds = 2.0;
  const size_t samples = static_cast<size_t>(seconds * IF_RATE / BLOCK + 1) * BLOCK;
  fmgen::cStationConfig wanted = Station(true, STATION_OFFSET);
  wanted.m_Rds = true;
  wanted.m_RdsStation.m_Pi = WANTED_PI;
  wanted.m_RdsStation.m_Ps = "WANTED  ";
  wanted.m_LeftTones = {Tone(1000.0, 0.25)};
  wanted.m_RightTones = {Tone(1000.0, 0.25)};
  fmgen::cStationGenerator wantedGenerator(wanted);
  const tIq wantedIq = wantedGenerator.Generate(samples);

  auto neighbourAt = [&](double offsetHz) {
    fmgen::cStationConfig neighbour = Station(true, STATION_OFFSET + offsetHz);
    neighbour.m_Rds = true;
    neighbour.m_RdsStation.m_Pi = NEIGHBOUR_PI;
    neighbour.m_RdsStation.m_Ps = "NEIGHBR ";
    neighbour.m_LeftTones = {Tone(3000.0, AmplitudeForDeviation(3000.0, 66250.0))};
    neighbour.m_RightTones = neighbour.m_LeftTones;
    return neighbour;
  };
  const double amplitude = wanted.m_Amplitude;  // the neighbour's is the same
  const double levels[] = {0.0, 10.0, 20.0, 30.0};
  const tIq farIq = Generate(neighbourAt(-460000.0), samples);
  double control[4];
  std::printf("  level dB | alone dB | control dB\n");
  for (int i = 0; i < 4; ++i)
  {
    const double gain = std::pow(10.0, levels[i] / 20.0);
    const sDecoded alone =
      Decode(MixAndQuantise(wantedIq, amplitude, nullptr, 0.0, 0.0, 0.9 / (1.0 + gain)));
    const sDecoded far = Decode(MixAndQuantise(wantedIq, amplitude, &farIq, amplitude, gain, 0.9));
    control[i] = ToneToRestDb(Stretch(far.left, 0.8, seconds), 1000.0);
    std::printf("  %8.0f | %8.1f | %10.1f\n", levels[i],
                ToneToRestDb(Stretch(alone.left, 0.8, seconds), 1000.0), control[i]);
  }
  std::printf("  neighbour | level dB | tone/rest dB | RDS share | foreign groups | narrowed\n");
  for (double offset : {200000.0, -200000.0, 400000.0, -400000.0})
  {
    const tIq neighbourIq = Generate(neighbourAt(offset), samples);
    for (int i = 0; i < 4; ++i)
    {
      const double gain = std::pow(10.0, levels[i] / 20.0);
      const sDecoded out =
        Decode(MixAndQuantise(wantedIq, amplitude, &neighbourIq, amplitude, gain, 0.9));
      const double snr = ToneToRestDb(Stretch(out.left, 0.8, seconds), 1000.0);
      const sRdsScore rds = ScoreRds(out, wantedGenerator, seconds);
      std::printf("  %+5.0f kHz | %8.0f | %12.1f | %9.3f | %14zu | %d\n", offset / 1000.0,
                  levels[i], snr, rds.share, rds.foreign, out.narrowed ? 1 : 0);
      EXPECT_GT(snr, control[i] - 1.0) << offset << " Hz, " << levels[i] << " dB";
      EXPECT_GE(rds.share, 0.95) << offset << " Hz, " << levels[i] << " dB";
      EXPECT_EQ(rds.foreign, 0u) << offset << " Hz, " << levels[i] << " dB";
    }
  }

  // Separation of a left-only tone with the neighbour 20 dB stronger, with the neighbour far off
  // for comparison (the sum not quantised, which would bring the noise of 8 bits). The narrowed
  // channel cuts the station's outer sidebands, whose loss makes its envelope fluctuate as noise
  // does; the blend then holds the difference channel down as it would at about 30 dB, so some
  // separation is left, not all (before the channel filter, none at all).
  fmgen::cStationConfig leftOnly = Station(true, STATION_OFFSET);
  leftOnly.m_LeftTones = {Tone(1000.0, 0.5)};
  const tIq leftIq = Generate(leftOnly, samples);
  const double gain = std::pow(10.0, 20.0 / 20.0);
  for (double offset : {200000.0, -460000.0})
  {
    const tIq neighbourIq = Generate(neighbourAt(offset), samples);
    const sDecoded out =
      Decode(MixAndQuantise(leftIq, amplitude, &neighbourIq, amplitude, gain, 0.9, false));
    const std::vector<float> l = Stretch(out.left, 0.8, seconds),
                             r = Stretch(out.right, 0.8, seconds);
    const double separation = Db(signalmeasure::ToneAmplitude(l, AUDIO_RATE, 1000.0) /
                                 signalmeasure::ToneAmplitude(r, AUDIO_RATE, 1000.0));
    std::printf("  left-only tone, neighbour +20 dB at %+.0f kHz: separation %.1f dB\n",
                offset / 1000.0, separation);
    EXPECT_GT(separation, offset > 0.0 ? 3.0 : 40.0) << offset;
  }
}

// The stereo blend against the carrier-to-noise ratio (in 200 kHz): a 1 kHz tone in both
// channels at 11.7 kHz of deviation, sent in mono and in stereo. The stereo station's tone over
// the rest never falls as the signal gets stronger and stays within 3 dB of the mono station's
// or at 40 dB, whichever is lower; a left-only tone keeps full separation on a clean station
// and wherever full stereo reaches 40 dB.
TEST(FmReception, StereoBlendFollowsTheCarrierToNoiseRatio)
{
  const double seconds = 1.6;
  const size_t samples = static_cast<size_t>(seconds * IF_RATE / BLOCK + 1) * BLOCK;
  const double cnrs[] = {10.0, 12.0, 14.0, 16.0, 18.0, 20.0, 22.0, 25.0, 30.0, 35.0, 40.0, 1000.0};
  auto station = [&](bool stereo, double cnr, bool leftOnly) {
    fmgen::cStationConfig config = Station(stereo, STATION_OFFSET);
    config.m_AudioDeviationHz = 75000.0;
    config.m_LeftTones = {Tone(1000.0, AmplitudeForDeviation(1000.0, 11700.0))};
    if (!leftOnly)
      config.m_RightTones = config.m_LeftTones;
    if (cnr < 999.0)
    {
      config.m_CnrDb = cnr;
      config.m_CnrBandwidthHz = 200000.0;
      config.m_Seed = 9;
    }
    return Decode(Generate(config, samples));
  };
  std::printf("  CNR dB | mono dB | stereo dB | envelope dB | heard dB | blend\n");
  double last = -100.0;
  for (double cnr : cnrs)
  {
    const sDecoded mono = station(false, cnr, false);
    const sDecoded stereo = station(true, cnr, false);
    const double m = ToneToRestDb(Stretch(mono.left, 0.8, seconds), 1000.0);
    const double s = ToneToRestDb(Stretch(stereo.left, 0.8, seconds), 1000.0);
    std::printf("  %6.0f | %7.1f | %9.1f | %11.1f | %8.1f | %.3f\n", cnr, m, s, stereo.cnr,
                stereo.heard, stereo.blend);
    EXPECT_GT(s, std::min(m - 3.0, 40.0)) << "CNR " << cnr << " dB";
    EXPECT_GT(s, last - 0.5) << "CNR " << cnr << " dB";
    last = std::max(last, s);
  }
  for (double cnr : {45.0, 1000.0})
  {
    const sDecoded out = station(true, cnr, true);
    const std::vector<float> l = Stretch(out.left, 0.8, seconds);
    const std::vector<float> r = Stretch(out.right, 0.8, seconds);
    const double separation = Db(signalmeasure::ToneAmplitude(l, AUDIO_RATE, 1000.0) /
                                 signalmeasure::ToneAmplitude(r, AUDIO_RATE, 1000.0));
    std::printf("  left-only tone, CNR %.0f dB: separation %.1f dB (estimate %.1f, blend %.3f)\n",
                cnr, separation, out.cnr, out.blend);
    EXPECT_GT(separation, 40.0) << "CNR " << cnr << " dB";
  }
}

namespace
{
// Complex white Gaussian noise with the given deviation on each of I and Q.
tIq Noise(size_t samples, double sigma, unsigned int seed)
{
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, static_cast<float>(sigma));
  tIq x(samples);
  for (auto& v : x)
    v = {normal(rng), normal(rng)};
  return x;
}

double RmsDbfs(const std::vector<float>& x)
{
  double sum = 0.0;
  for (float v : x)
    sum += static_cast<double>(v) * v;
  return 10.0 *
         std::log10(std::max(sum / static_cast<double>(std::max<size_t>(x.size(), 1)), 1e-30));
}

double PeakOf(const std::vector<float>& x)
{
  float peak = 0.0f;
  for (float v : x)
    peak = std::max(peak, std::fabs(v));
  return peak;
}
}  // namespace

// A drop-out: a station at 30 dB (its tone in both channels), then two seconds of the receiver's
// noise alone, then the station again. During the drop-out the output stays below -40 dBFS;
// the station comes back to its level within 0.2 s, and neither edge overshoots (no click).
TEST(FmReception, DropOutIsMuted)
{
  const double before = 1.0, dropOut = 2.0, after = 1.0;
  const size_t samples = static_cast<size_t>((before + dropOut + after) * IF_RATE / BLOCK) * BLOCK;
  fmgen::cStationConfig config = Station(true, STATION_OFFSET);
  config.m_LeftTones = {Tone(1000.0, 0.25)};
  config.m_RightTones = config.m_LeftTones;
  config.m_CnrDb = 30.0;
  config.m_CnrBandwidthHz = 200000.0;
  fmgen::cStationGenerator generator(config);
  tIq iq = generator.Generate(samples);
  const tIq noise = Noise(samples, generator.NoiseSigma(), 17);
  const size_t from = static_cast<size_t>(before * IF_RATE),
               to = static_cast<size_t>((before + dropOut) * IF_RATE);
  for (size_t k = from; k < to; ++k)
    iq[k] = noise[k];
  const sDecoded out = Decode(iq);
  const double steady =
    signalmeasure::ToneAmplitude(Stretch(out.left, 0.6, before), AUDIO_RATE, 1000.0);
  const double during = std::max(RmsDbfs(Stretch(out.left, before, before + dropOut)),
                                 RmsDbfs(Stretch(out.right, before, before + dropOut)));
  const double back = before + dropOut;
  const double returned =
    signalmeasure::ToneAmplitude(Stretch(out.left, back + 0.2, back + 0.4), AUDIO_RATE, 1000.0);
  const double peakSteady = PeakOf(Stretch(out.left, 0.6, before));
  const double peakEdges = std::max(PeakOf(Stretch(out.left, before - 0.05, before + 0.3)),
                                    PeakOf(Stretch(out.left, back - 0.05, back + 0.4)));
  std::printf("  programme %.1f dBFS rms; drop-out %.1f dBFS rms; level 0.2 s after %+.2f dB; "
              "peak at the edges %.2f of the programme's\n",
              RmsDbfs(Stretch(out.left, 0.6, before)), during, Db(returned / steady),
              peakEdges / peakSteady);
  EXPECT_LT(during, -40.0);
  EXPECT_NEAR(Db(returned / steady), 0.0, 0.5);
  EXPECT_LT(peakEdges, 1.1 * peakSteady);
}

// Tuned to an empty frequency (the receiver's noise alone, at a few levels, quantised as the
// dongle does) the output stays below -40 dBFS.
TEST(FmReception, EmptyFrequencyIsMuted)
{
  const size_t samples = 16 * BLOCK;
  for (double sigma : {0.02, 0.1, 0.3})
  {
    const sDecoded out =
      Decode(MixAndQuantise(Noise(samples, sigma, 23), sigma, nullptr, 0.0, 0.0, sigma));
    const double level =
      std::max(RmsDbfs(Stretch(out.left, 0.1, 1.0)), RmsDbfs(Stretch(out.right, 0.1, 1.0)));
    std::printf("  noise %.2f on I and Q: output %.1f dBFS rms\n", sigma, level);
    EXPECT_LT(level, -40.0) << sigma;
  }
}

// A station at a carrier-to-noise ratio of 10 dB or more is not attenuated: its tone keeps the
// level it has on a clean station.
TEST(FmReception, WeakStationIsNotMuted)
{
  const double seconds = 1.6;
  const size_t samples = static_cast<size_t>(seconds * IF_RATE / BLOCK + 1) * BLOCK;
  double clean = 0.0;
  for (double cnr : {1000.0, 10.0, 12.0, 16.0})
  {
    fmgen::cStationConfig config = Station(false, STATION_OFFSET);
    config.m_LeftTones = {Tone(1000.0, 0.25)};
    config.m_RightTones = config.m_LeftTones;
    if (cnr < 999.0)
    {
      config.m_CnrDb = cnr;
      config.m_CnrBandwidthHz = 200000.0;
    }
    const sDecoded out = Decode(Generate(config, samples));
    const double level =
      signalmeasure::ToneAmplitude(Stretch(out.left, 0.3, seconds), AUDIO_RATE, 1000.0);
    if (cnr > 999.0)
      clean = level;
    std::printf("  CNR %4.0f dB: tone %+.2f dB against the clean station\n", cnr,
                Db(level / clean));
    EXPECT_NEAR(Db(level / clean), 0.0, 0.5) << cnr;
  }
}

// The response at the bottom of the audio band, relative to 1 kHz, on a stereo station with the
// tones in both channels and on the left only: flat within 0.5 dB from 20 Hz on (and printed
// at 10 Hz).
TEST(FmReception, LowFrequencyResponse)
{
  const double seconds = 3.0;
  const size_t samples = static_cast<size_t>(seconds * IF_RATE / BLOCK + 1) * BLOCK;
  const double freqs[] = {10.0, 20.0, 30.0, 50.0, 1000.0};
  for (bool both : {true, false})
  {
    fmgen::cStationConfig config = Station(true, STATION_OFFSET);
    for (double f : freqs)
      config.m_LeftTones.push_back(Tone(f, 0.1));
    if (both)
      config.m_RightTones = config.m_LeftTones;
    const sDecoded out = Decode(Generate(config, samples));
    const std::vector<float> left = Stretch(out.left, 1.0, seconds);
    const double ref = signalmeasure::ToneAmplitude(left, AUDIO_RATE, 1000.0);
    std::printf("  %s:", both ? "L = R    " : "left only");
    for (double f : freqs)
    {
      const double db = Db(signalmeasure::ToneAmplitude(left, AUDIO_RATE, f) / ref);
      std::printf(" %.0f Hz %+.2f dB;", f, db);
      if (f >= 20.0)
      {
        EXPECT_NEAR(db, 0.0, 0.5) << f << " Hz, " << (both ? "L = R" : "left only");
      }
    }
    std::printf("\n");
  }
}

// Harmonic distortion of 1 kHz at 60 kHz of deviation, with every harmonic up to 14 kHz (the
// products of the 38 kHz carrier that fold back through the audio resamplers land on the 9th,
// 10th and 11th): mono, stereo L = R, stereo left only.
TEST(FmReception, HarmonicDistortion)
{
  const double seconds = 1.4;
  const size_t samples = static_cast<size_t>(seconds * IF_RATE / BLOCK + 1) * BLOCK;
  struct
  {
    const char* name;
    bool stereo, right;
  } const kinds[] = {
    {"mono", false, true}, {"stereo L = R", true, true}, {"left only", true, false}};
  for (const auto& k : kinds)
  {
    fmgen::cStationConfig config = Station(k.stereo, STATION_OFFSET);
    config.m_AudioDeviationHz = 75000.0;
    config.m_LeftTones = {Tone(1000.0, AmplitudeForDeviation(1000.0, 60000.0))};
    if (k.right)
      config.m_RightTones = config.m_LeftTones;
    const sDecoded out = Decode(Generate(config, samples));
    const std::vector<float> left = Stretch(out.left, 0.8, seconds);
    const double fundamental = signalmeasure::ToneAmplitude(left, AUDIO_RATE, 1000.0);
    double harmonics = 0.0, worst = 0.0;
    int worstAt = 0;
    for (int h = 2; h <= 14; ++h)
    {
      const double a = signalmeasure::ToneAmplitude(left, AUDIO_RATE, 1000.0 * h);
      harmonics += a * a;
      if (a > worst)
      {
        worst = a;
        worstAt = h;
      }
    }
    const double thd = std::sqrt(harmonics) / fundamental;
    std::printf("  THD (2nd to 14th) %s: %.4f %% (largest: %d, %.1f dB)\n", k.name, 100.0 * thd,
                worstAt, Db(worst / fundamental));
    EXPECT_LT(thd, 0.0004) << k.name;
  }
}
