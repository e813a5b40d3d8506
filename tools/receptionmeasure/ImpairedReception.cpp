/*
 * Synthesises stereo FM recordings that each carry one impairment, decodes one and reduces the
 * result to figures. Cases() builds the configurations on top of Station(), Find() picks one by
 * name, and Run() takes it through generator, decoder and measurement. Run() collects audio and
 * RDS groups in an sDecoded while the blocks go through and measures only after the last one. Its
 * generator, decoder and buffers are locals, so calls share none of them.
 */
#include "ImpairedReception.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>

#include "FmDecode.h"
#include "SignalMeasure.h"

namespace
{
// At IF_RATE a block lasts about 65.5 ms, and a run is always a whole number of blocks.
constexpr unsigned int BLOCK = 65536;
constexpr double AUDIO_RATE = 48000.0;
constexpr double PI = 3.14159265358979323846;
// Audio and block statistics before this moment are left out, so the decoder's start-up does not
// count in them.
constexpr double FROM_SECONDS = 1.0;
constexpr double BEFORE_END = 0.2;

struct sDecoded
{
  std::vector<float> left, right;
  std::vector<std::array<uint16_t, 4>> groups;
  // Static, so that it fits a plain function pointer; the context must be the sDecoded registered
  // together with it.
  static void OnGroup(void* context, const unsigned short* g)
  {
    static_cast<sDecoded*>(context)->groups.push_back({g[0], g[1], g[2], g[3]});
  }
};

// The 1 kHz tone over everything else from 100 Hz to 15 kHz (Welch spectrum, 8192 points).
double ToneToRestDb(const std::vector<float>& x)
{
  const std::vector<double> psd = signalmeasure::PowerSpectrum(x, 8192);
  // The bins are 48000 / 8192 = 5.9 Hz wide, so this band spans about 14 of them and takes in the
  // tone's spread over neighbouring bins. The same band is subtracted from the total below.
  const double tone = signalmeasure::BandPower(psd, AUDIO_RATE, 960.0, 1040.0);
  const double all = signalmeasure::BandPower(psd, AUDIO_RATE, 100.0, 15000.0);
  return 10.0 * std::log10(tone / std::max(all - tone, 1e-30));
}

// Amplitude of `hz` (1 kHz unless given) in x[from, to).
double ToneAmplitude(const std::vector<float>& x, size_t from, size_t to, double hz = 1000.0)
{
  // Copies the range, which must satisfy from <= to <= x.size().
  const auto first = x.begin() + static_cast<std::ptrdiff_t>(from);
  const auto last = x.begin() + static_cast<std::ptrdiff_t>(to);
  return signalmeasure::ToneAmplitude(std::vector<float>(first, last), AUDIO_RATE, hz);
}

// For amplitude ratios; the floor turns a ratio of 0 into -300 dB instead of minus infinity.
double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-15)); }

double RdsShare(const sDecoded& out, const fmgen::cAirGenerator& generator, double seconds)
{
  const auto& emitted = generator.EmittedGroups();
  // Tells whether a sent group ends inside the window that counts: for 12 s, after sample 500,000
  // and before sample 11,800,000.
  auto counted = [&](const fmgen::cRdsEmittedGroup& e) {
    return e.m_EndSample > 0.5 * cImpairedReception::IF_RATE &&
           e.m_EndSample + BEFORE_END * cImpairedReception::IF_RATE <
             seconds * cImpairedReception::IF_RATE;
  };
  size_t sent = 0;
  for (const auto& e : emitted)
    sent += counted(e) ? 1 : 0;
  // Matches in order: each decoded group is looked up from just behind the last match. With A B C
  // D sent and A X C decoded, A matches first, X matches nothing and leaves `next` alone, and C
  // matches third, which skips the lost B. Groups outside the window also move `next` on but add
  // nothing to the share.
  size_t next = 0, right = 0;
  for (const auto& g : out.groups)
    for (size_t e = next; e < emitted.size(); ++e)
    {
      const auto& b = emitted[e].m_Group.m_Blocks;
      if (b[0] == g[0] && b[1] == g[1] && b[2] == g[2] && b[3] == g[3])
      {
        right += counted(emitted[e]) ? 1 : 0;
        next = e + 1;
        break;
      }
    }
  return sent ? static_cast<double>(std::min(right, sent)) / sent : 0.0;
}
}  // namespace

fmgen::cStationConfig cImpairedReception::Station(double amplitude)
{
  fmgen::cStationConfig c;
  c.m_SampleRate = IF_RATE;
  c.m_FrequencyOffsetHz = OFFSET;
  c.m_Amplitude = amplitude;
  c.m_RdsModulation.m_RdsDeviationHz = 3000.0;
  // 29 kHz of deviation from the left channel's 1 kHz after the 50 µs pre-emphasis, of the
  // 65.25 kHz that the pilot and the RDS leave.
  const double w = 2.0 * PI * 1000.0 * 50e-6;
  // The tone is lowered by the gain pre-emphasis will give it: w is 0.314, the gain 1.048, so
  // 0.444 becomes 0.424 here.
  c.m_LeftTones = {fmgen::cTone{1000.0, 29000.0 / 65250.0 / std::sqrt(1.0 + w * w), 0.0}};
  c.m_RdsStation.m_Pi = 0xD3FE;
  c.m_RdsStation.m_Ps = "ANTENNA ";
  c.m_RdsStation.m_RadioTexts = {"Reception through echoes, fades and a dongle's faults"};
  c.m_RdsModulation.m_RandomBitPhase = true;
  c.m_RdsModulation.m_Seed = 11;
  c.m_Seed = 5;
  return c;
}

std::vector<cImpairedReception::sCase> cImpairedReception::Cases(double seconds)
{
  std::vector<sCase> cases;
  // The reference returned points into `cases` and is valid only until the next add(), whose
  // push_back may move the elements.
  auto add = [&](const std::string& name, double amplitude) -> fmgen::cAirConfig& {
    sCase c;
    c.name = name;
    c.air.m_Station = Station(amplitude);
    c.air.m_FrontEnd.m_ClipLevel = 1.0;
    c.air.m_FrontEnd.m_Bits = 8;
    cases.push_back(c);
    return cases.back().air;
  };
  // A second station, placed relative to the wanted one and not to the tuning. Its 3 kHz tone
  // stays off the measured 1 kHz, and its different PI keeps its RDS groups from matching the
  // wanted ones.
  auto other = [](const fmgen::cStationConfig& wanted, double offset, double levelDb) {
    fmgen::cStationConfig o;
    o.m_SampleRate = IF_RATE;
    o.m_FrequencyOffsetHz = OFFSET + offset;
    o.m_Amplitude = wanted.m_Amplitude * std::pow(10.0, levelDb / 20.0);
    const double w = 2.0 * PI * 3000.0 * 50e-6;
    o.m_LeftTones = {fmgen::cTone{3000.0, 0.9 / std::sqrt(1.0 + w * w), 0.0}};
    o.m_RightTones = o.m_LeftTones;
    o.m_RdsStation.m_Pi = 0xC4A1;
    o.m_RdsStation.m_Ps = "NEIGHBR ";
    o.m_Seed = 77;
    return o;
  };
  add("clean", 0.6);
  add("echo 2 us -6 dB", 0.6).m_Echoes = {{2.0, -6.0, 0.0, 0.0}};
  add("echo 5 us -3 dB", 0.6).m_Echoes = {{5.0, -3.0, 0.0, 0.0}};
  add("echo 10 us -3 dB", 0.6).m_Echoes = {{10.0, -3.0, 0.0, 0.0}};
  for (double turn : {2.0, 10.0, 15.0})
    add("echo 5 us -3 dB turning " + std::to_string(static_cast<int>(turn)) + " Hz", 0.6)
      .m_Echoes = {{5.0, -3.0, turn, 0.0}};
  // An offset of 0.19, which is 10 dB below the station's own 0.6.
  add("DC -10 dB", 0.6).m_FrontEnd.m_Dc = {0.6 * std::pow(10.0, -10.0 / 20.0), 0.0};
  for (double offset : {200000.0, -200000.0})
  {
    // The neighbour is ten times as strong, so 0.082 + 0.818 = 0.9 stays below the clip level. It
    // lands at -50 or -450 kHz from the centre, inside the 1 MS/s band.
    fmgen::cAirConfig& air =
      add(std::string("neighbour ") + (offset > 0 ? "+" : "-") + "200 kHz +20 dB", 0.9 / 11.0);
    air.m_Others = {other(air.m_Station, offset, 20.0)};
  }
  // The signal reaches four converter steps either side of the middle, about eight levels in all.
  add("3 bits deep", 4.0 / 127.5);
  for (double step : {20.0, -20.0})
  {
    // Starting at 0.06 for the upward step makes both cases move between 0.06 and 0.6, without
    // clipping.
    fmgen::cAirConfig& air =
      add(std::string("level step ") + (step > 0 ? "+" : "-") + "20 dB", step > 0 ? 0.06 : 0.6);
    air.m_FrontEnd.m_LevelSteps = {{0.5 * seconds, step, 0.0}};
  }
  {
    // 1 dB over the rails: the two amplitudes add up to 1.122.
    const double total = std::pow(10.0, 1.0 / 20.0);
    fmgen::cAirConfig& air = add("blocker 600 kHz +20 dB clipping", total / 11.0);
    air.m_Others = {other(air.m_Station, 600000.0, 20.0)};
  }
  {
    // The other station sits at +250 kHz, the mirror of the wanted -250 kHz, so the IQ error folds
    // it onto the wanted one. Amplitudes of 0.216 and 0.684 add up to 0.9.
    fmgen::cAirConfig& air = add("IQ mirror +10 dB (1 dB, 5 deg)", 0.9 / (1.0 + std::sqrt(10.0)));
    air.m_Others = {other(air.m_Station, -2.0 * OFFSET, 10.0)};
    air.m_FrontEnd.m_IqGainDb = 1.0;
    air.m_FrontEnd.m_IqPhaseDeg = 5.0;
  }
  // Only the station moves; Run() still tunes the decoder to OFFSET.
  add("carrier +8 kHz off", 0.6).m_Station.m_FrequencyOffsetHz = OFFSET + 8000.0;
  add("carrier -8 kHz off", 0.6).m_Station.m_FrequencyOffsetHz = OFFSET - 8000.0;
  return cases;
}

// The pointer returned points into `cases`, so the vector must outlive it and stay unchanged.
const cImpairedReception::sCase* cImpairedReception::Find(const std::vector<sCase>& cases,
                                                          const std::string& name)
{
  for (const sCase& c : cases)
    if (c.name == name)
      return &c;
  return nullptr;
}

cImpairedReception::sFigures cImpairedReception::Run(const sCase& c, double seconds)
{
  fmgen::cAirGenerator generator(c.air);
  auto decoder =
    std::make_unique<cFmDecoder>(nullptr, IF_RATE, OFFSET, AUDIO_RATE, 15000.0, 4, false);
  sDecoded out;
  // Registered before the first block, so that no decoded group is missed.
  decoder->GetRdsProcessor().SetGroupObserver(&sDecoded::OnGroup, &out);
  std::vector<std::complex<float>> iq(BLOCK);
  std::vector<ComplexType> in(BLOCK);
  std::vector<float> audio(2 * BLOCK);
  sFigures f;
  f.leastBlend = 1.0;
  size_t measured = 0, stereo = 0, equalised = 0;
  // Rounded to whole blocks: 12 s gives 183 blocks, or 11.993 s, and the later time limits use
  // that length.
  const unsigned int blocks = static_cast<unsigned int>(std::lround(seconds * IF_RATE / BLOCK));
  for (unsigned int b = 0; b < blocks; ++b)
  {
    generator.Generate(iq.data(), BLOCK);
    for (unsigned int k = 0; k < BLOCK; ++k)
      in[k] = ComplexType{iq[k].real(), iq[k].imag()};
    const unsigned int n = decoder->ProcessStream(in.data(), BLOCK, audio.data());
    // `n` counts floats of both channels, interleaved left, right.
    for (unsigned int j = 0; j + 1 < n; j += 2)
    {
      out.left.push_back(audio[j]);
      out.right.push_back(audio[j + 1]);
    }
    // A block counts once its end reaches the first second, which is the 16th block onwards.
    if ((b + 1) * BLOCK >= FROM_SECONDS * IF_RATE)
    {
      ++measured;
      stereo += decoder->IsStereoDetected() ? 1 : 0;
      equalised += decoder->IsEqualised() ? 1 : 0;
      f.leastBlend = std::min(f.leastBlend, static_cast<double>(decoder->GetStereoBlend()));
    }
  }
  f.lastBlend = decoder->GetStereoBlend();
  f.stereoShare = measured ? static_cast<double>(stereo) / measured : 0.0;
  f.equalisedShare = measured ? static_cast<double>(equalised) / measured : 0.0;
  f.narrowed = decoder->IsChannelNarrowed();
  f.cnrDb = 10.0 * std::log10(std::max(decoder->GetCarrierToNoise(), 1e-9f));

  const size_t from = static_cast<size_t>(FROM_SECONDS * AUDIO_RATE);
  // The block count sets the end, unless the decoder delivered less audio. For 183 blocks the
  // limit is 11.793 s, or sample 566,068.
  const size_t to = std::min(
    out.left.size(), static_cast<size_t>((blocks * BLOCK / IF_RATE - BEFORE_END) * AUDIO_RATE));
  // With no more audio than one 8192-point spectrum, the audio and RDS figures stay 0 while the
  // block figures above are kept.
  if (to <= from + 8192)
    return f;
  const auto first = static_cast<std::ptrdiff_t>(from), last = static_cast<std::ptrdiff_t>(to);
  const std::vector<float> left(out.left.begin() + first, out.left.begin() + last);
  const std::vector<float> right(out.right.begin() + first, out.right.begin() + last);
  std::vector<float> mono(left.size());
  for (size_t k = 0; k < left.size(); ++k)
    mono[k] = 0.5f * (left[k] + right[k]);
  f.tone = ToneToRestDb(left);
  f.mono = ToneToRestDb(mono);
  f.separation = Db(ToneAmplitude(left, 0, left.size()) / ToneAmplitude(right, 0, right.size()));
  // 10 ms windows hold whole periods of 1 kHz.
  auto swing = [](const std::vector<float>& x) {
    // 480 samples, ten periods of the tone; an incomplete window at the end is dropped.
    const size_t window = static_cast<size_t>(0.01 * AUDIO_RATE);
    double low = 1e30, high = 0.0;
    for (size_t start = 0; start + window <= x.size(); start += window)
    {
      const double a = ToneAmplitude(x, start, start + window);
      low = std::min(low, a);
      high = std::max(high, a);
    }
    return Db(high / std::max(low, 1e-12));
  };
  f.swing = swing(left);
  // Harmonics 2 to 14 of the tone in the left channel against it.
  double harmonics = 0.0;
  // The highest harmonic, 14 kHz, still lies below the 15 kHz audio limit; the powers are summed
  // and the root taken afterwards.
  for (int h = 2; h <= 14; ++h)
    harmonics += std::pow(ToneAmplitude(left, 0, left.size(), 1000.0 * h), 2.0);
  f.thd = std::sqrt(harmonics) / ToneAmplitude(left, 0, left.size());
  f.monoSwing = swing(mono);
  f.rds = RdsShare(out, generator, blocks * BLOCK / IF_RATE);
  return f;
}
