// RDS demodulator: the matched filter and the carrier loop's range; the whole chain on
// multiplex signals from the independent generator: round trips under signal faults,
// sensitivity to noise, bad input, and the carrier loop's limits. (The block synchroniser is
// tested alone, bits in and groups out, in RDSBlockSync_test.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "RDSRxSignalProcessor.h"
#include "fmgen/RdsEncoder.h"
#include "fmgen/RdsModulator.h"
#include "support/UecpCapture.h"

namespace
{
struct sGroup
{
  uint16_t word[4];
};

bool Same(const sGroup& a, const sGroup& b) { return std::equal(a.word, a.word + 4, b.word); }
}  // namespace

// An empty block leaves the chain as it was.
TEST(RDSChain, EmptyBlockProducesNoBits)
{
  cRDSRxSignalProcessor rds(nullptr, 250000.0f);
  for (int k = 0; k < 40; ++k)
    rds.GetSync().ProcessBit(k & 1);
  const uint32_t reg = rds.GetSync().GetShiftReg();
  const float sample = 0.5f;
  rds.Process(&sample, 0);
  EXPECT_EQ(rds.GetSync().GetShiftReg(), reg);
}

// The matched filter holds one biphase symbol through the data-shaping filter: antisymmetric
// about a zero centre tap, largest six samples from the centre.
TEST(RDSChain, MatchedFilterIsTheBiphaseSymbol)
{
  cRDSRxSignalProcessor rds(nullptr, 250000.0f);
  const float* coef = rds.GetMatchedCoef();
  EXPECT_EQ(coef[26], 0.0f);
  EXPECT_NEAR(coef[27], 0.02505f, 1e-5f);
  EXPECT_NEAR(coef[32], 0.09969f, 1e-5f);
  for (int i = 1; i <= 26; ++i)
  {
    EXPECT_EQ(coef[26 - i], -coef[26 + i]);
    if (i != 6)
    {
      EXPECT_LT(std::fabs(coef[26 + i]), coef[32]);
    }
  }
  EXPECT_EQ(rds.GetDownsample(), 8);
  EXPECT_NEAR(rds.GetMaxFrequency(), 0.00241274f, 1e-8f);
  EXPECT_EQ(rds.GetMinFrequency(), -rds.GetMaxFrequency());
}

// ---- the whole chain on generated multiplex signals ------------------------------------------

namespace
{
constexpr double MPX_RATE = 250000.0;
constexpr size_t CHUNK = 2500;  // 10 ms: the resolution of the timing below

const char* const TEST_PS = "VANTREL1";
const char* const TEST_RT = "Round trip text";

fmgen::cRdsStation TestStation()
{
  fmgen::cRdsStation station;
  station.m_Pi = 0xC201;
  station.m_Ps = TEST_PS;
  station.m_Pty = 10;
  station.m_RadioTexts = {TEST_RT};
  return station;
}

fmgen::cRdsModulatorConfig TestModulation()
{
  fmgen::cRdsModulatorConfig config;
  config.m_SampleRate = MPX_RATE;
  config.m_UnitsPerHz = fmgen::cRdsModulatorConfig::kUnitsPerHzDecoder;
  config.m_RdsDeviationHz = 2000.0;
  config.m_PilotDeviationHz = 6750.0;
  config.m_RandomBitPhase = true;
  return config;
}

// A group as delivered, with the sample count reached when it came out.
struct sReceived
{
  sGroup group;
  uint64_t sample;
};

// Runs a modulator's multiplex through a processor in chunks of 10 ms, recording each group
// with the time it came out.
class cChainRun
{
public:
  cChainRun(cReceiverLink* receiver)
    : m_Rds(receiver, static_cast<float>(MPX_RATE))
  {
    m_Rds.SetGroupObserver(&cChainRun::OnGroup, this);
  }

  void Run(fmgen::cRdsModulator& modulator, double seconds,
           const std::function<void()>& afterChunk = {})
  {
    std::vector<float> buffer(CHUNK);
    const uint64_t total = static_cast<uint64_t>(seconds * MPX_RATE);
    while (m_Sample < total)
    {
      modulator.Generate(buffer.data(), CHUNK);
      m_Sample += CHUNK;
      m_Rds.Process(buffer.data(), CHUNK);
      if (afterChunk)
        afterChunk();
    }
  }

  static void OnGroup(void* context, const unsigned short* group)
  {
    cChainRun* self = static_cast<cChainRun*>(context);
    sReceived r;
    for (int i = 0; i < 4; ++i)
      r.group.word[i] = group[i];
    r.sample = self->m_Sample;
    self->m_Received.push_back(r);
  }

  cRDSRxSignalProcessor m_Rds;
  std::vector<sReceived> m_Received;
  uint64_t m_Sample = 0;
};

bool Equal(const sGroup& a, const fmgen::cRdsGroup& b)
{
  for (int i = 0; i < 4; ++i)
    if (a.word[i] != b.m_Blocks[i])
      return false;
  return true;
}

// Which sent group each received group is: the last one whose final bit was sent before the
// chunk in which it came out (the chain delays a group by well under a chunk and a group).
struct sMatch
{
  size_t decodedRight = 0;       // received groups equal to the group sent at that time
  size_t decodedWrong = 0;       // received groups that differ from it
  size_t sent = 0;               // groups sent completely within the run
  double firstPsSeconds = -1.0;  // when all four PS segments had come out, -1 if never
};

sMatch MatchGroups(const std::vector<fmgen::cRdsEmittedGroup>& emitted,
                   const std::vector<sReceived>& received, uint64_t samples)
{
  sMatch m;
  for (const auto& e : emitted)
    if (e.m_EndSample + 0.1 * MPX_RATE < samples)
      ++m.sent;
  int psMask = 0;
  for (const sReceived& r : received)
  {
    // Latest group that ended before the end of the chunk that delivered r.
    const fmgen::cRdsEmittedGroup* best = nullptr;
    for (const auto& e : emitted)
      if (e.m_EndSample <= static_cast<double>(r.sample))
        best = &e;
    if (best && Equal(r.group, best->m_Group))
    {
      ++m.decodedRight;
      if ((r.group.word[1] >> 12) == 0)
      {
        psMask |= 1 << (r.group.word[1] & 3);
        if (psMask == 15 && m.firstPsSeconds < 0.0)
          m.firstPsSeconds = r.sample / MPX_RATE;
      }
    }
    else
      ++m.decodedWrong;
  }
  return m;
}
}  // namespace

struct sSignalCase
{
  const char* name;
  bool invert;
  double carrierPhase;
  double subcarrierOffsetHz;
  double clockErrorPpm;
  double settleSeconds;  // time the carrier loop may take to pull in
};

void PrintTo(const sSignalCase& c, std::ostream* os) { *os << c.name; }

class RDSSignal : public ::testing::TestWithParam<sSignalCase>
{
};

// The generated multiplex yields exactly the groups that were sent, in order, none lost once
// synchronised, and the receiver's UECP frames carry the station's PS and RadioText.
TEST_P(RDSSignal, RoundTripYieldsTheSentGroupsAndTexts)
{
  const sSignalCase& c = GetParam();
  fmgen::cRdsModulatorConfig config = TestModulation();
  config.m_InvertData = c.invert;
  config.m_CarrierPhase = c.carrierPhase;
  config.m_SubcarrierOffsetHz = c.subcarrierOffsetHz;
  config.m_ClockErrorPpm = c.clockErrorPpm;
  config.m_Seed = 17;
  fmgen::cRdsModulator modulator(config, fmgen::cRdsEncoder(TestStation()));

  cUecpCapture capture;
  cChainRun run(capture.Link());
  run.Run(modulator, 4.5, [&] { capture.Drain(); });

  // Each received group must be the group sent just before it came out; once the carrier loop
  // has pulled in, no sent group may be missing.
  const auto& emitted = modulator.EmittedGroups();
  ASSERT_FALSE(run.m_Received.empty());
  std::vector<bool> received(emitted.size(), false);
  long previous = -1;
  for (const sReceived& r : run.m_Received)
  {
    long index = -1;
    for (size_t e = 0; e < emitted.size(); ++e)
      if (emitted[e].m_EndSample <= static_cast<double>(r.sample))
        index = static_cast<long>(e);
    ASSERT_GE(index, 0);
    ASSERT_GT(index, previous) << "group delivered twice or out of order";
    EXPECT_TRUE(Equal(r.group, emitted[index].m_Group)) << "group " << index;
    received[index] = true;
    previous = index;
  }
  EXPECT_LT(run.m_Received.front().sample / MPX_RATE, c.settleSeconds + 0.3) << "synchronised late";
  for (size_t e = 0; e < emitted.size(); ++e)
  {
    const bool settled = emitted[e].m_StartSample > c.settleSeconds * MPX_RATE;
    const bool complete = emitted[e].m_EndSample + 0.05 * MPX_RATE < run.m_Sample;
    EXPECT_TRUE(received[e] || !settled || !complete)
      << "group " << e << " lost at " << emitted[e].m_EndSample / MPX_RATE << " s";
  }

  capture.Drain();
  EXPECT_EQ(capture.Parser().CrcErrors(), 0u);
  EXPECT_EQ(capture.Parser().MalformedFrames(), 0u);
  const RdsStationInfo& info = capture.Info();
  EXPECT_TRUE(info.hasPI);
  EXPECT_EQ(info.pi, 0xC201);
  EXPECT_EQ(info.ps, TEST_PS);
  EXPECT_EQ(info.pty, 10);
  EXPECT_EQ(info.radioText, TEST_RT);
}

INSTANTIATE_TEST_SUITE_P(
  Conditions, RDSSignal,
  ::testing::Values(sSignalCase{"clean", false, 0.0, 0.0, 0.0, 0.0},
                    sSignalCase{"polarity_flipped", true, 0.0, 0.0, 0.0, 0.0},
                    sSignalCase{"carrier_phase_2_rad", false, 2.0, 0.0, 0.0, 0.0},
                    sSignalCase{"subcarrier_5_Hz_high", false, 0.0, 5.0, 0.0, 2.0},
                    sSignalCase{"subcarrier_5_Hz_low", false, 0.0, -5.0, 0.0, 2.0},
                    sSignalCase{"clock_100_ppm_fast", false, 0.0, 0.0, 100.0, 2.0},
                    sSignalCase{"clock_100_ppm_slow", true, 1.0, 0.0, -100.0, 2.0}),
  [](const ::testing::TestParamInfo<sSignalCase>& info) { return std::string(info.param.name); });

// Share of groups decoded, and the time to a complete PS, against the multiplex SNR in the
// RDS band (noise in 57 kHz ± 2.4 kHz against the mean RDS power). The table is printed; the
// floors lie well below what the chain achieves.
TEST(RDSSensitivity, SharesOfGroupsDecodedAgainstSnr)
{
  struct
  {
    double snrDb;
    double minShare;  // floor asserted
  } const points[] = {{20.0, 0.97}, {8.0, 0.95}, {4.0, 0.95}, {2.0, 0.9},
                      {0.0, 0.7},   {-2.0, 0.2}, {-4.0, 0.0}};
  const double seconds = 15.0;
  std::printf("  SNR dB | groups sent | decoded right | wrong | share  | first PS s\n");
  for (const auto& p : points)
  {
    fmgen::cRdsModulatorConfig config = TestModulation();
    config.m_SnrDb = p.snrDb;
    config.m_Seed = 1000 + static_cast<uint64_t>(p.snrDb + 100.0);
    fmgen::cRdsModulator modulator(config, fmgen::cRdsEncoder(TestStation()));
    cChainRun run(nullptr);
    run.Run(modulator, seconds);
    const sMatch m = MatchGroups(modulator.EmittedGroups(), run.m_Received, run.m_Sample);
    const double share = m.sent ? static_cast<double>(m.decodedRight) / m.sent : 0.0;
    std::printf("  %6.1f | %11zu | %13zu | %5zu | %6.3f | %10.2f\n", p.snrDb, m.sent,
                m.decodedRight, m.decodedWrong, share, m.firstPsSeconds);
    EXPECT_GE(share, p.minShare) << "SNR " << p.snrDb << " dB";
    if (p.snrDb >= 2.0)
    {
      EXPECT_GT(m.firstPsSeconds, 0.0) << "SNR " << p.snrDb << " dB";
      EXPECT_LT(m.firstPsSeconds, 1.5) << "SNR " << p.snrDb << " dB";
    }
    // Wrong groups (blocks miscorrected into a valid group) stay rare.
    EXPECT_LE(m.decodedWrong, m.decodedRight / 50 + 2) << "SNR " << p.snrDb << " dB";
  }
}

// Bad multiplex input: noise without RDS, NaN, infinities and huge samples. Nothing crashes,
// no frame with a wrong CRC comes out, and the chain decodes again once the signal is sound.
TEST(RDSBadInput, NoiseNanAndHugeSamplesAreHarmless)
{
  cUecpCapture capture;
  cChainRun run(capture.Link());
  std::mt19937 rng(99);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> block(CHUNK * 10);
  const float specials[] = {NAN, INFINITY, -INFINITY, 3.0e38f, -3.0e38f, 1.0e30f, 1.0e-40f};
  for (int round = 0; round < 60; ++round)
  {
    for (float& x : block)
      x = gauss(rng) * (round % 3 == 0 ? 1000.0f : 0.3f);
    if (round % 2)
      for (int k = 0; k < 200; ++k)
        block[rng() % block.size()] = specials[rng() % 7];
    if (round == 30)
      std::fill(block.begin(), block.end(), NAN);
    run.m_Rds.Process(block.data(), static_cast<unsigned int>(block.size()));
    capture.Drain();
  }
  EXPECT_EQ(capture.Parser().CrcErrors(), 0u);
  EXPECT_EQ(capture.Parser().MalformedFrames(), 0u);
  EXPECT_TRUE(std::isfinite(run.m_Rds.GetFrequency()));
  EXPECT_GE(run.m_Rds.GetFrequency(), run.m_Rds.GetMinFrequency());
  EXPECT_LE(run.m_Rds.GetFrequency(), run.m_Rds.GetMaxFrequency());

  // A sound signal afterwards is decoded without a reset.
  run.m_Received.clear();
  fmgen::cRdsModulator modulator(TestModulation(), fmgen::cRdsEncoder(TestStation()));
  run.m_Sample = 0;
  run.Run(modulator, 2.0, [&] { capture.Drain(); });
  EXPECT_GE(run.m_Received.size(), 15u);
  EXPECT_EQ(capture.Info().ps, TEST_PS);
  EXPECT_EQ(capture.Parser().CrcErrors(), 0u);
}

// A block longer than the buffers is taken in pieces: the same groups come out as from the
// same samples in small blocks.
TEST(RDSLongBlock, LongBlockEqualsSmallBlocks)
{
  fmgen::cRdsModulator modulator(TestModulation(), fmgen::cRdsEncoder(TestStation()));
  std::vector<float> mpx(700000);
  modulator.Generate(mpx.data(), mpx.size());
  cChainRun whole(nullptr), pieces(nullptr);
  whole.m_Rds.Process(mpx.data(), static_cast<unsigned int>(mpx.size()));
  for (size_t k = 0; k < mpx.size(); k += CHUNK)
    pieces.m_Rds.Process(mpx.data() + k,
                         static_cast<unsigned int>(std::min(CHUNK, mpx.size() - k)));
  ASSERT_GE(whole.m_Received.size(), 25u);
  ASSERT_EQ(whole.m_Received.size(), pieces.m_Received.size());
  for (size_t i = 0; i < whole.m_Received.size(); ++i)
    EXPECT_TRUE(Same(whole.m_Received[i].group, pieces.m_Received[i].group)) << "group " << i;
  EXPECT_EQ(whole.m_Rds.GetFrequency(), pieces.m_Rds.GetFrequency());
}

// The carrier loop follows a subcarrier a few hertz off (turning against it, so its frequency
// is the negative of the offset), and however far off the subcarrier lies, the loop frequency
// stays within ±12 Hz of 57 kHz. The loop is narrow (about 1 Hz): pulling in 5 Hz takes up to
// about 1.5 s.
TEST(RDSCarrierLoop, FollowsSmallOffsetsAndStaysWithinTwelveHertz)
{
  const double hzPerUnit = 31250.0 / (2.0 * 3.14159265358979);
  for (double offset : {-300.0, -30.0, -5.0, 3.0, 5.0, 30.0, 300.0})
  {
    fmgen::cRdsModulatorConfig config = TestModulation();
    config.m_SubcarrierOffsetHz = offset;
    fmgen::cRdsModulator modulator(config, fmgen::cRdsEncoder(TestStation()));
    cChainRun run(nullptr);
    run.Run(modulator, 2.5, [&] {
      ASSERT_GE(run.m_Rds.GetFrequency(), run.m_Rds.GetMinFrequency()) << offset << " Hz";
      ASSERT_LE(run.m_Rds.GetFrequency(), run.m_Rds.GetMaxFrequency()) << offset << " Hz";
    });
    if (std::fabs(offset) < 12.0)
    {
      EXPECT_NEAR(run.m_Rds.GetFrequency() * hzPerUnit, -offset, 0.5) << offset << " Hz";
      EXPECT_EQ(run.m_Rds.GetSync().GetSyncState(), cRDSBlockSync::SYNC_LOCKED) << offset << " Hz";
    }
  }
}
