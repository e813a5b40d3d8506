// RDS demodulator: block check, error trapping and the block synchroniser, fed bit by bit
// with blocks built here (checkwords by polynomial division); the whole chain on multiplex
// signals from the independent generator: round trips under signal faults, sensitivity to
// noise, bad input, and the carrier loop's limits.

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
// Offset words of IEC 62106 and the syndromes the synchroniser expects for them.
enum eOffset
{
  OFFSET_A,
  OFFSET_B,
  OFFSET_C,
  OFFSET_CP,
  OFFSET_D
};
constexpr uint16_t OFFSET_WORD[] = {0x0FC, 0x198, 0x168, 0x350, 0x1B4};
constexpr uint16_t OFFSET_SYNDROME[] = {0x3D8, 0x3D4, 0x25C, 0x3CC, 0x258};

// Checkword of a 16-bit information word: the remainder of info · x^10 divided by the
// generator x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1, plus the offset word.
uint32_t Block(uint16_t info, eOffset offset)
{
  uint32_t r = static_cast<uint32_t>(info) << 10;
  for (int bit = 25; bit >= 10; --bit)
    if (r & (1u << bit))
      r ^= 0x5B9u << (bit - 10);
  return (static_cast<uint32_t>(info) << 10) | ((r & 0x3FF) ^ OFFSET_WORD[offset]);
}

struct sGroup
{
  uint16_t word[4];
};

bool Same(const sGroup& a, const sGroup& b)
{
  for (int i = 0; i < 4; ++i)
    if (a.word[i] != b.word[i])
      return false;
  return true;
}

class RDSSync : public ::testing::Test
{
protected:
  RDSSync()
    : m_Rds(nullptr, 250000.0f)
  {
    m_Rds.SetGroupObserver(&RDSSync::OnGroup, this);
  }

  static void OnGroup(void* context, const unsigned short* group)
  {
    sGroup g;
    for (int i = 0; i < 4; ++i)
      g.word[i] = group[i];
    static_cast<RDSSync*>(context)->m_Groups.push_back(g);
  }

  // Feeds a 26-bit block, oldest bit first, with the bits of errors inverted.
  void FeedBlock(uint32_t block, uint32_t errors = 0)
  {
    block ^= errors;
    for (int bit = 25; bit >= 0; --bit)
      m_Rds.ProcessNewRdsBit(static_cast<int>((block >> bit) & 1));
  }

  // Feeds a group; errors[i] are the bits inverted in block i.
  void FeedGroup(const sGroup& g, const uint32_t errors[4] = nullptr)
  {
    const bool versionB = (g.word[1] & 0x0800) != 0;
    const eOffset offsets[4] = {OFFSET_A, OFFSET_B, versionB ? OFFSET_CP : OFFSET_C, OFFSET_D};
    for (int i = 0; i < 4; ++i)
      FeedBlock(Block(g.word[i], offsets[i]), errors ? errors[i] : 0);
  }

  // Feeds a version-A group bit by bit with soft decisions: each data bit is the change
  // between two bit decisions, and decision j of a block (0 = the one ending its newest bit,
  // 1 to 25 inside it) comes with confidence[block][j] (1 where not given). The decisions in
  // wrong[block] are inverted, which inverts the data bits j and j - 1 on either side.
  void FeedSoftGroup(const sGroup& g, const uint32_t wrong[4] = nullptr,
                     const float (*confidence)[26] = nullptr)
  {
    const eOffset offsets[4] = {OFFSET_A, OFFSET_B, OFFSET_C, OFFSET_D};
    for (int i = 0; i < 4; ++i)
    {
      const uint32_t w = wrong ? wrong[i] : 0;
      const uint32_t block = Block(g.word[i], offsets[i]) ^ w ^ (w >> 1);
      for (int bit = 25; bit >= 0; --bit)
        m_Rds.ProcessNewRdsBit(static_cast<int>((block >> bit) & 1),
                               confidence ? confidence[i][bit] : 1.0f);
    }
  }

  static sGroup RandomGroup(std::mt19937& rng, bool versionB)
  {
    sGroup g;
    for (uint16_t& w : g.word)
      w = static_cast<uint16_t>(rng());
    g.word[1] = static_cast<uint16_t>(versionB ? (g.word[1] | 0x0800) : (g.word[1] & ~0x0800));
    return g;
  }

  cRDSRxSignalProcessor m_Rds;
  std::vector<sGroup> m_Groups;
};
}  // namespace

TEST_F(RDSSync, ValidBlocksCheckAgainstTheirOwnOffsetOnly)
{
  std::mt19937 rng(7);
  for (int offset = OFFSET_A; offset <= OFFSET_D; ++offset)
    for (int n = 0; n < 50; ++n)
    {
      const uint16_t info = static_cast<uint16_t>(rng());
      FeedBlock(Block(info, static_cast<eOffset>(offset)));
      for (int other = OFFSET_A; other <= OFFSET_D; ++other)
        EXPECT_EQ(m_Rds.CheckBlock(OFFSET_SYNDROME[other], 0) == 0, other == offset)
          << std::hex << "info " << info << " offset " << offset << " checked as " << other;
    }
}

TEST_F(RDSSync, AllZeroWordWithOffsetAIsBlockA)
{
  FeedBlock(Block(0x0000, OFFSET_A));
  EXPECT_EQ(m_Rds.CheckBlock(0x3D8, 0), 0u);
  EXPECT_EQ(m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_CONFIRMING);
  EXPECT_EQ(m_Rds.GetGroup()[0], 0x0000);
  EXPECT_EQ(m_Rds.GetBlockIndex(), 1);
}

// A group of four valid blocks synchronises and is delivered as soon as its D checks; the
// following groups are delivered in order. Version B groups carry C' in their third block.
TEST_F(RDSSync, ValidGroupsAreDeliveredInOrder)
{
  std::mt19937 rng(1);
  std::vector<sGroup> sent;
  for (int n = 0; n < 20; ++n)
  {
    sent.push_back(RandomGroup(rng, n % 3 == 1));
    FeedGroup(sent.back());
    ASSERT_EQ(m_Groups.size(), sent.size());
    EXPECT_TRUE(Same(m_Groups.back(), sent.back()));
    EXPECT_EQ(m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_LOCKED);
  }
}

TEST_F(RDSSync, ThirdBlockOffsetFollowsTheVersionBit)
{
  struct
  {
    bool versionB;
    eOffset third;
    bool delivered;
  } const cases[] = {{false, OFFSET_C, true},
                     {true, OFFSET_CP, true},
                     {true, OFFSET_C, false},
                     {false, OFFSET_CP, false}};
  std::mt19937 rng(3);
  for (const auto& c : cases)
  {
    m_Rds.Reset();
    m_Groups.clear();
    const sGroup g = RandomGroup(rng, c.versionB);
    FeedBlock(Block(g.word[0], OFFSET_A));
    FeedBlock(Block(g.word[1], OFFSET_B));
    EXPECT_EQ(m_Rds.GetOffsetSel(), c.versionB ? 4 : 0);
    FeedBlock(Block(g.word[2], c.third));
    FeedBlock(Block(g.word[3], OFFSET_D));
    EXPECT_EQ(m_Groups.size(), c.delivered ? 1u : 0u)
      << "version B " << c.versionB << ", offset " << c.third;
  }
}

// Once synchronised, a burst of up to five wrong bits among the sixteen information bits of
// any block is corrected and the group delivered with the words that were sent.
TEST_F(RDSSync, BurstsInTheInformationWordAreCorrectedWhenSynchronised)
{
  std::mt19937 rng(11);
  FeedGroup(RandomGroup(rng, false));
  ASSERT_EQ(m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_LOCKED);
  int cases = 0;
  for (int length = 1; length <= 5; ++length)
    for (int start = 10; start + length <= 26; ++start)
      for (int block = 0; block < 4; ++block)
      {
        // A burst starts and ends with a wrong bit; the bits between are random.
        uint32_t burst =
          1u | (1u << (length - 1)) | ((static_cast<uint32_t>(rng()) << 1) & ((1u << length) - 1));
        uint32_t errors[4] = {0, 0, 0, 0};
        errors[block] = burst << start;
        const sGroup g = RandomGroup(rng, (cases & 1) != 0);
        m_Groups.clear();
        FeedGroup(g, errors);
        ASSERT_EQ(m_Groups.size(), 1u)
          << "length " << length << " at bit " << start << " of block " << block;
        EXPECT_TRUE(Same(m_Groups[0], g))
          << "length " << length << " at bit " << start << " of block " << block;
        ASSERT_EQ(m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_LOCKED);
        ++cases;
      }
  EXPECT_EQ(cases, 4 * (16 + 15 + 14 + 13 + 12));
}

// A wrong check bit is never corrected: the block is rejected and synchronisation is lost at
// once (no bad block is tolerated).
TEST_F(RDSSync, CheckBitErrorIsRejectedAndDropsSynchronisation)
{
  std::mt19937 rng(5);
  for (int bit = 0; bit < 10; ++bit)
  {
    m_Rds.Reset();
    FeedGroup(RandomGroup(rng, false));
    ASSERT_EQ(m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_LOCKED);
    const sGroup g = RandomGroup(rng, false);
    m_Groups.clear();
    FeedBlock(Block(g.word[0], OFFSET_A));
    FeedBlock(Block(g.word[1], OFFSET_B));
    FeedBlock(Block(g.word[2], OFFSET_C), 1u << bit);
    EXPECT_EQ(m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_SEARCHING) << "check bit " << bit;
    FeedBlock(Block(g.word[3], OFFSET_D));
    EXPECT_TRUE(m_Groups.empty()) << "check bit " << bit;
  }
}

// While confirming, nothing is corrected: a single wrong bit in B, C or D sends the
// synchroniser back to searching and the group is lost.
TEST_F(RDSSync, NoCorrectionWhileConfirming)
{
  std::mt19937 rng(9);
  for (int block = 1; block < 4; ++block)
    for (int bit : {10, 17, 25})
    {
      m_Rds.Reset();
      m_Groups.clear();
      uint32_t errors[4] = {0, 0, 0, 0};
      errors[block] = 1u << bit;
      FeedGroup(RandomGroup(rng, false), errors);
      EXPECT_TRUE(m_Groups.empty()) << "block " << block << " bit " << bit;
      EXPECT_NE(m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_LOCKED);
    }
}

// Syndrome of an error pattern over a 26-bit block (bit 25 sent first): its remainder modulo
// the generator. Two patterns with the same syndrome cannot be told apart by the check.
uint32_t ErrorSyndrome(uint32_t errors)
{
  for (int bit = 25; bit >= 10; --bit)
    if (errors & (1u << bit))
      errors ^= 0x5B9u << (bit - 10);
  return errors & 0x3FF;
}

// The data bits inverted by the wrong decisions of a mask.
uint32_t DataErrors(uint32_t wrongDecisions)
{
  return (wrongDecisions ^ (wrongDecisions >> 1)) & 0x3FFFFFF;
}

// Once synchronised on soft decisions, doubtful wrong decisions are put right wherever they
// lie, check bits included and beyond a single burst; a sure wrong decision is not (the
// block fails and synchronisation goes, as for any failed block).
TEST_F(RDSSync, DoubtfulDecisionsAreCorrectedSureOnesAreNot)
{
  std::mt19937 rng(21);
  const struct
  {
    const char* name;
    uint32_t wrong;  // decisions inverted in block C
    float confidence;
    bool corrected;
  } cases[] = {
    {"one in the information bits", 1u << 20, 0.1f, true},
    {"one in the check bits", 1u << 4, 0.1f, true},
    {"between information and check bits", 1u << 10, 0.2f, true},
    {"two far apart", (1u << 23) | (1u << 3), 0.15f, true},
    {"three", (1u << 24) | (1u << 14) | (1u << 5), 0.1f, true},
    {"one, sure", 1u << 20, 1.0f, false},
    {"two, fairly sure", (1u << 23) | (1u << 3), 0.6f, false},
  };
  for (const auto& c : cases)
  {
    m_Rds.Reset();
    FeedSoftGroup(RandomGroup(rng, false));
    ASSERT_EQ(m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_LOCKED) << c.name;
    float confidence[4][26];
    for (auto& block : confidence)
      std::fill(block, block + 26, 1.0f);
    for (int j = 0; j < 26; ++j)
      if (c.wrong & (1u << j))
        confidence[2][j] = c.confidence;
    const uint32_t wrong[4] = {0, 0, c.wrong, 0};
    const sGroup g = RandomGroup(rng, false);
    m_Groups.clear();
    FeedSoftGroup(g, wrong, confidence);
    ASSERT_EQ(m_Groups.size(), c.corrected ? 1u : 0u) << c.name;
    if (c.corrected)
    {
      EXPECT_TRUE(Same(m_Groups[0], g)) << c.name;
      EXPECT_EQ(m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_LOCKED) << c.name;
    }
  }
}

// A block A that needed a soft correction must carry the PI of the group before; an
// uncorrected one may bring a new PI (another station).
TEST_F(RDSSync, CorrectedBlockAKeepsThePi)
{
  std::mt19937 rng(8);
  float confidence[4][26];
  for (auto& block : confidence)
    std::fill(block, block + 26, 1.0f);
  confidence[0][20] = 0.1f;
  const uint32_t wrong[4] = {1u << 20, 0, 0, 0};
  const struct
  {
    bool samePi;
    bool corrected;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const auto& c : cases)
  {
    m_Rds.Reset();
    const sGroup first = RandomGroup(rng, false);
    FeedSoftGroup(first);
    sGroup g = RandomGroup(rng, false);
    if (c.samePi)
      g.word[0] = first.word[0];
    m_Groups.clear();
    FeedSoftGroup(g, c.corrected ? wrong : nullptr, confidence);
    const bool delivered = c.samePi || !c.corrected;
    ASSERT_EQ(m_Groups.size(), delivered ? 1u : 0u)
      << "same PI " << c.samePi << ", corrected " << c.corrected;
    if (delivered)
    {
      EXPECT_TRUE(Same(m_Groups[0], g));
    }
  }
}

// Where another set of doubtful decisions would clear the syndrome at nearly the same cost,
// the block is refused rather than guessed; with the other set clearly surer it is corrected.
TEST_F(RDSSync, AmbiguousCorrectionIsRefused)
{
  // Two wrong decisions, at 18 and another place, and three other decisions that together give
  // the same syndrome.
  uint32_t wrong = 0, other = 0;
  for (int x = 1; x < 26 && !other; ++x)
    for (int a = 1; a < 26 && !other; ++a)
      for (int b = a + 1; b < 26 && !other; ++b)
        for (int c = b + 1; c < 26 && !other; ++c)
        {
          const uint32_t two = (1u << 18) | (1u << x);
          const uint32_t three = (1u << a) | (1u << b) | (1u << c);
          if (x != 18 && (two & three) == 0 &&
              ErrorSyndrome(DataErrors(two)) == ErrorSyndrome(DataErrors(three)))
          {
            wrong = two;
            other = three;
          }
        }
  ASSERT_NE(other, 0u);
  std::mt19937 rng(4);
  for (float otherEach : {0.08f, 0.3f})
  {
    m_Rds.Reset();
    FeedSoftGroup(RandomGroup(rng, false));
    float confidence[4][26];
    for (auto& block : confidence)
      std::fill(block, block + 26, 1.0f);
    for (int j = 0; j < 26; ++j)
    {
      if (wrong & (1u << j))
        confidence[1][j] = 0.1f;
      if (other & (1u << j))
        confidence[1][j] = otherEach;
    }
    const uint32_t errors[4] = {0, wrong, 0, 0};
    const sGroup g = RandomGroup(rng, false);
    m_Groups.clear();
    FeedSoftGroup(g, errors, confidence);
    if (otherEach < 0.1f)
      EXPECT_TRUE(m_Groups.empty()) << "costs 0.2 against " << 3 * otherEach;
    else
    {
      ASSERT_EQ(m_Groups.size(), 1u) << "costs 0.2 against " << 3 * otherEach;
      EXPECT_TRUE(Same(m_Groups[0], g));
    }
  }
}

TEST_F(RDSSync, EmptyBlockProducesNoBits)
{
  std::mt19937 rng(2);
  FeedBlock(Block(0x1234, OFFSET_A));
  const uint32_t reg = m_Rds.GetShiftReg();
  const float sample = 0.5f;
  m_Rds.Process(&sample, 0);
  EXPECT_EQ(m_Rds.GetShiftReg(), reg);
  EXPECT_EQ(m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_CONFIRMING);
}

// The matched filter holds one biphase symbol through the data-shaping filter: antisymmetric
// about a zero centre tap, largest six samples from the centre.
TEST_F(RDSSync, MatchedFilterIsTheBiphaseSymbol)
{
  const float* coef = m_Rds.GetMatchedCoef();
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
  EXPECT_EQ(m_Rds.GetDownsample(), 8);
  EXPECT_NEAR(m_Rds.GetMaxFrequency(), 0.00241274f, 1e-8f);
  EXPECT_EQ(m_Rds.GetMinFrequency(), -m_Rds.GetMaxFrequency());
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
      EXPECT_EQ(run.m_Rds.GetSyncState(), cRDSRxSignalProcessor::SYNC_LOCKED) << offset << " Hz";
    }
  }
}
