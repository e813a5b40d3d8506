// RDS demodulator: block check, error trapping and the block synchroniser, fed bit by bit
// with blocks built here (checkwords by polynomial division); the matched filter and the
// carrier loop's limits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "RDSRxSignalProcessor.h"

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

class RDSSync : public ::testing::Test
{
protected:
  RDSSync() : m_Rds(nullptr, 250000.0f) { m_Rds.SetGroupObserver(&RDSSync::OnGroup, this); }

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
      m_Rds.ProcessNewRdsBit((block >> bit) & 1);
  }

  // Feeds a group; errors[i] are the bits inverted in block i.
  void FeedGroup(const sGroup& g, const uint32_t errors[4] = nullptr)
  {
    const bool versionB = (g.word[1] & 0x0800) != 0;
    const eOffset offsets[4] = {OFFSET_A, OFFSET_B, versionB ? OFFSET_CP : OFFSET_C, OFFSET_D};
    for (int i = 0; i < 4; ++i)
      FeedBlock(Block(g.word[i], offsets[i]), errors ? errors[i] : 0);
  }

  static sGroup RandomGroup(std::mt19937& rng, bool versionB)
  {
    sGroup g;
    for (uint16_t& w : g.word)
      w = static_cast<uint16_t>(rng());
    g.word[1] = static_cast<uint16_t>(versionB ? (g.word[1] | 0x0800) : (g.word[1] & ~0x0800));
    return g;
  }

  static bool Same(const sGroup& a, const sGroup& b)
  {
    for (int i = 0; i < 4; ++i)
      if (a.word[i] != b.word[i])
        return false;
    return true;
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
  } const cases[] = {
    {false, OFFSET_C, true}, {true, OFFSET_CP, true}, {true, OFFSET_C, false}, {false, OFFSET_CP, false}};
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
    EXPECT_EQ(m_Groups.size(), c.delivered ? 1u : 0u) << "version B " << c.versionB << ", offset " << c.third;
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
        uint32_t burst = 1u | (1u << (length - 1)) | ((static_cast<uint32_t>(rng()) << 1) & ((1u << length) - 1));
        uint32_t errors[4] = {0, 0, 0, 0};
        errors[block] = burst << start;
        const sGroup g = RandomGroup(rng, (cases & 1) != 0);
        m_Groups.clear();
        FeedGroup(g, errors);
        ASSERT_EQ(m_Groups.size(), 1u) << "length " << length << " at bit " << start << " of block " << block;
        EXPECT_TRUE(Same(m_Groups[0], g)) << "length " << length << " at bit " << start << " of block " << block;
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
      EXPECT_LT(std::fabs(coef[26 + i]), coef[32]);
  }
  EXPECT_EQ(m_Rds.GetDownsample(), 8);
  EXPECT_NEAR(m_Rds.GetMaxFrequency(), 0.00241274f, 1e-8f);
  EXPECT_EQ(m_Rds.GetMinFrequency(), -m_Rds.GetMaxFrequency());
}
