// RDS block synchroniser, bits in and groups out: the block check, acquisition on clean and
// soft-corrected blocks, the flywheel across failed blocks and a slipped bit, the guard that
// refuses corrections contradicting what the station repeats, and noise that gives no group.
// Blocks are built here (checkwords by polynomial division), not by the synchroniser.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "RDSBlockSync.h"

namespace
{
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
  bool operator==(const sGroup& o) const { return std::equal(word, word + 4, o.word); }
};

// A station: one PI, one programme type, groups 0A (four PS segments) and 2A (RadioText
// segments) with random characters, the same for each address every time round.
class cStation
{
public:
  explicit cStation(uint32_t seed, uint16_t pi = 0xC201)
    : m_Pi(pi)
  {
    std::mt19937 rng(seed);
    for (auto& words : m_Words)
      for (uint16_t& w : words)
        w = static_cast<uint16_t>(rng());
  }
  sGroup Next()
  {
    const unsigned int n = m_Count++;
    const bool ps = n % 3 != 2;
    const unsigned int address = ps ? n % 4 : (n / 3) % 16;
    const uint16_t b = static_cast<uint16_t>((ps ? 0x0000 : 0x2000) | (10u << 5) | address);
    const unsigned int slot = (ps ? 0 : 4) + address;
    return sGroup{{m_Pi, b, m_Words[slot][0], m_Words[slot][1]}};
  }

private:
  uint16_t m_Pi;
  uint16_t m_Words[20][2];
  unsigned int m_Count = 0;
};

class RDSBlockSync : public ::testing::Test
{
protected:
  RDSBlockSync() { m_Sync.SetGroupSink(&RDSBlockSync::OnGroup, this); }

  static void OnGroup(void* context, const unsigned short* group)
  {
    sGroup g;
    std::copy(group, group + 4, g.word);
    static_cast<RDSBlockSync*>(context)->m_Groups.push_back(g);
  }

  // Feeds a 26-bit block, oldest bit first, as hard decisions with the bits of errors inverted.
  void FeedBlock(uint32_t block, uint32_t errors = 0)
  {
    block ^= errors;
    for (int bit = 25; bit >= 0; --bit)
      m_Sync.ProcessBit(static_cast<int>((block >> bit) & 1));
  }

  static void Offsets(const sGroup& g, eOffset offsets[4])
  {
    const bool versionB = (g.word[1] & 0x0800) != 0;
    offsets[0] = OFFSET_A;
    offsets[1] = OFFSET_B;
    offsets[2] = versionB ? OFFSET_CP : OFFSET_C;
    offsets[3] = OFFSET_D;
  }

  // Feeds a group as hard decisions; errors[i] are the bits inverted in block i.
  void FeedGroup(const sGroup& g, const uint32_t errors[4] = nullptr)
  {
    eOffset offsets[4];
    Offsets(g, offsets);
    for (int i = 0; i < 4; ++i)
      FeedBlock(Block(g.word[i], offsets[i]), errors ? errors[i] : 0);
  }

  // Feeds a group with soft decisions: each data bit is the change between two decisions, and
  // decision j of a block (0 = the one ending its newest bit) comes with confidence[block][j]
  // (1 where not given). The decisions in wrong[block] are inverted, which inverts the data
  // bits j and j - 1 on either side.
  void FeedSoftGroup(const sGroup& g, const uint32_t wrong[4] = nullptr,
                     const float (*confidence)[26] = nullptr)
  {
    eOffset offsets[4];
    Offsets(g, offsets);
    for (int i = 0; i < 4; ++i)
    {
      const uint32_t w = wrong ? wrong[i] : 0;
      const uint32_t block = Block(g.word[i], offsets[i]) ^ w ^ (w >> 1);
      for (int bit = 25; bit >= 0; --bit)
        m_Sync.ProcessBit(static_cast<int>((block >> bit) & 1),
                          confidence ? confidence[i][bit] : 1.0f);
    }
  }

  // Wrong decisions in one block, each with a confidence, all others sure.
  struct sDamage
  {
    uint32_t wrong[4] = {0, 0, 0, 0};
    float confidence[4][26];
    sDamage(int block, uint32_t decisions, float each)
    {
      for (auto& b : confidence)
        std::fill(b, b + 26, 1.0f);
      wrong[block] = decisions;
      for (int j = 0; j < 26; ++j)
        if (decisions & (1u << j))
          confidence[block][j] = each;
    }
  };

  cRDSBlockSync m_Sync;
  std::vector<sGroup> m_Groups;
};
}  // namespace

TEST_F(RDSBlockSync, ValidBlocksCheckAgainstTheirOwnOffsetOnly)
{
  std::mt19937 rng(7);
  for (int offset = OFFSET_A; offset <= OFFSET_D; ++offset)
    for (int n = 0; n < 50; ++n)
    {
      const uint16_t info = static_cast<uint16_t>(rng());
      FeedBlock(Block(info, static_cast<eOffset>(offset)));
      for (int other = OFFSET_A; other <= OFFSET_D; ++other)
        EXPECT_EQ(m_Sync.CheckBlock(OFFSET_SYNDROME[other], 0) == 0, other == offset)
          << std::hex << "info " << info << " offset " << offset << " checked as " << other;
      EXPECT_EQ(cRDSBlockSync::Encode(info, offset), Block(info, static_cast<eOffset>(offset)));
    }
}

// Clean groups of a station, from the very first, are delivered in order as they came (the
// first once the next block A has confirmed its PI), version B groups with C' in their third
// block; a third block whose offset contradicts B's version bit (sure decisions) loses the
// group. A group with another PI waits for a second reception of it.
TEST_F(RDSBlockSync, CleanGroupsAreDeliveredInOrderAndTheThirdOffsetFollowsTheVersion)
{
  std::mt19937 rng(1);
  std::vector<sGroup> sent;
  for (int n = 0; n < 20; ++n)
  {
    sGroup g;
    for (uint16_t& w : g.word)
      w = static_cast<uint16_t>(rng());
    g.word[0] = 0xC201;
    g.word[1] = static_cast<uint16_t>(n % 3 == 1 ? g.word[1] | 0x0800 : g.word[1] & ~0x0800);
    if (n % 3 == 1)
      g.word[2] = g.word[0];  // C' carries the PI
    sent.push_back(g);
    FeedGroup(g);
    ASSERT_EQ(m_Groups.size(), n == 0 ? 0u : sent.size()) << "group " << n;
    EXPECT_TRUE(std::equal(m_Groups.begin(), m_Groups.end(), sent.begin())) << "group " << n;
    EXPECT_EQ(m_Sync.GetSyncState(), cRDSBlockSync::SYNC_LOCKED);
  }
  // Another station's PI: its first group comes with its second block A.
  sGroup other = sent[3];
  other.word[0] = 0xD3FE;
  m_Groups.clear();
  FeedGroup(other);
  EXPECT_TRUE(m_Groups.empty());
  FeedBlock(Block(other.word[0], OFFSET_A));
  ASSERT_EQ(m_Groups.size(), 1u);
  EXPECT_EQ(m_Groups[0], other);
  FeedBlock(Block(other.word[1], OFFSET_B));
  FeedBlock(Block(other.word[2], (other.word[1] & 0x0800) ? OFFSET_CP : OFFSET_C));
  FeedBlock(Block(other.word[3], OFFSET_D));
  for (bool versionB : {false, true})
  {
    sGroup g = sent[0];
    g.word[1] = static_cast<uint16_t>(versionB ? g.word[1] | 0x0800 : g.word[1] & ~0x0800);
    m_Groups.clear();
    const auto feed = [&](uint32_t block) {
      for (int bit = 25; bit >= 0; --bit)
        m_Sync.ProcessBit(static_cast<int>((block >> bit) & 1), 1.0f);
    };
    feed(Block(g.word[0], OFFSET_A));
    feed(Block(g.word[1], OFFSET_B));
    EXPECT_EQ(m_Sync.GetOffsetSel(), versionB ? 4 : 0);
    feed(Block(g.word[2], versionB ? OFFSET_C : OFFSET_CP));
    feed(Block(g.word[3], OFFSET_D));
    EXPECT_TRUE(m_Groups.empty()) << "version B " << versionB;
  }
}

// Acquisition: two blocks in offset order lock, clean or one of them put right by a soft
// correction; a single clean block, or two clean ones out of order, do not.
TEST_F(RDSBlockSync, LocksOnTwoBlocksInSequence)
{
  cStation station(3);
  const sGroup g = station.Next();
  const struct
  {
    const char* name;
    eOffset first, second;
    uint32_t wrongSecond;  // doubtful wrong decisions in the second block
    bool locked;
  } cases[] = {
    {"A then B", OFFSET_A, OFFSET_B, 0, true},
    {"C then D", OFFSET_C, OFFSET_D, 0, true},
    {"D then A", OFFSET_D, OFFSET_A, 0, true},
    {"B then C corrected", OFFSET_B, OFFSET_C, 1u << 14, true},
    {"A then C", OFFSET_A, OFFSET_C, 0, false},
    {"B then A", OFFSET_B, OFFSET_A, 0, false},
  };
  for (const auto& c : cases)
  {
    m_Sync.Reset();
    // Leading noise-free filler that checks against nothing.
    for (int k = 0; k < 30; ++k)
      m_Sync.ProcessBit(k % 3 == 0, 1.0f);
    const auto feed = [&](eOffset offset, uint32_t wrong) {
      const int index = offset == OFFSET_D ? 3 : (offset == OFFSET_CP ? 2 : offset);
      const uint32_t block = Block(g.word[index], offset) ^ wrong ^ (wrong >> 1);
      for (int bit = 25; bit >= 0; --bit)
        m_Sync.ProcessBit(static_cast<int>((block >> bit) & 1), (wrong >> bit) & 1 ? 0.1f : 1.0f);
    };
    feed(c.first, 0);
    EXPECT_EQ(m_Sync.GetSyncState(), cRDSBlockSync::SYNC_SEARCHING) << c.name;
    feed(c.second, c.wrongSecond);
    EXPECT_EQ(m_Sync.GetSyncState() == cRDSBlockSync::SYNC_LOCKED, c.locked) << c.name;
  }
}

// Once locked, doubtful wrong decisions are put right wherever they lie (check bits included,
// beyond a single burst); a sure wrong decision is not: that block fails and its group is
// lost, but the lock holds and the next group comes.
TEST_F(RDSBlockSync, DoubtfulDecisionsAreCorrectedSureOnesLoseOnlyTheirGroup)
{
  const struct
  {
    const char* name;
    int block;
    uint32_t wrong;
    float confidence;
    bool corrected;
  } cases[] = {
    {"one in the information bits of C", 2, 1u << 20, 0.1f, true},
    {"one in the check bits of D", 3, 1u << 4, 0.1f, true},
    {"between information and check bits of C", 2, 1u << 10, 0.2f, true},
    {"two far apart in D", 3, (1u << 23) | (1u << 3), 0.15f, true},
    {"three in C", 2, (1u << 24) | (1u << 14) | (1u << 5), 0.1f, true},
    {"one in A", 0, 1u << 17, 0.2f, true},
    {"one in B", 1, 1u << 12, 0.2f, true},
    {"one in C, sure", 2, 1u << 20, 1.0f, false},
    {"two in D, fairly sure", 3, (1u << 23) | (1u << 3), 0.6f, false},
  };
  for (const auto& c : cases)
  {
    m_Sync.Reset();
    cStation station(21);
    for (int n = 0; n < 12; ++n)
      FeedSoftGroup(station.Next());
    ASSERT_EQ(m_Sync.GetSyncState(), cRDSBlockSync::SYNC_LOCKED) << c.name;
    // A new word in C and D (the RadioText changed), so that no repeat helps.
    sGroup g = station.Next();
    g.word[2] ^= 0x1234;
    g.word[3] ^= 0x4321;
    const sDamage damage(c.block, c.wrong, c.confidence);
    m_Groups.clear();
    FeedSoftGroup(g, damage.wrong, damage.confidence);
    ASSERT_EQ(m_Groups.size(), c.corrected ? 1u : 0u) << c.name;
    if (c.corrected)
    {
      EXPECT_EQ(m_Groups[0], g) << c.name;
    }
    const sGroup next = station.Next();
    FeedSoftGroup(next);
    ASSERT_FALSE(m_Groups.empty()) << c.name;
    EXPECT_EQ(m_Groups.back(), next) << c.name;
  }
}

// Hard decisions: a burst of up to five wrong information bits in any block of a station's
// group is put right.
TEST_F(RDSBlockSync, HardBurstsAreCorrectedWhenLocked)
{
  std::mt19937 rng(11);
  cStation station(11);
  for (int n = 0; n < 8; ++n)
    FeedGroup(station.Next());
  ASSERT_EQ(m_Sync.GetSyncState(), cRDSBlockSync::SYNC_LOCKED);
  int cases = 0;
  for (int length = 1; length <= 5; ++length)
    for (int start = 10; start + length <= 26; ++start)
      for (int block = 0; block < 4; ++block)
      {
        const uint32_t burst =
          1u | (1u << (length - 1)) | ((static_cast<uint32_t>(rng()) << 1) & ((1u << length) - 1));
        uint32_t errors[4] = {0, 0, 0, 0};
        errors[block] = burst << start;
        const sGroup g = station.Next();
        m_Groups.clear();
        FeedGroup(g, errors);
        ASSERT_EQ(m_Groups.size(), 1u)
          << "length " << length << " at bit " << start << " of block " << block;
        EXPECT_EQ(m_Groups[0], g) << "length " << length << " at bit " << start << " of block "
                                  << block;
        ++cases;
      }
  EXPECT_EQ(cases, 4 * (16 + 15 + 14 + 13 + 12));
}

// The guard: a correction that contradicts what the station repeats is refused. A cheap set of
// doubtful decisions that turns block A into another PI, B into another programme type, or
// that gives a group type the station never sent, loses the group; C and D are taken.
TEST_F(RDSBlockSync, CorrectionsThatContradictTheRepeatsAreRefused)
{
  const struct
  {
    const char* name;
    int block;
    uint16_t change;  // information bits the doubtful decisions invert
    bool delivered;
  } cases[] = {
    {"A to another PI", 0, 0x0010, false},
    {"B to another programme type", 1, 0x0020, false},
    {"B to a group type never sent", 1, 0x8000, false},
    {"B to another PS address", 1, 0x0001, true},
    {"C to another word", 2, 0x0100, true},
  };
  for (const auto& c : cases)
  {
    m_Sync.Reset();
    cStation station(5);
    for (int n = 0; n < 12; ++n)
      FeedSoftGroup(station.Next());
    // The block is sent as the other word with one doubtful wrong decision: the cheap
    // correction lands on the other word.
    sGroup sentAs = station.Next();
    sentAs.word[c.block] ^= c.change;
    const sDamage damage(c.block, 1u << 13, 0.1f);
    m_Groups.clear();
    FeedSoftGroup(sentAs, damage.wrong, damage.confidence);
    EXPECT_EQ(m_Groups.size(), c.delivered ? 1u : 0u) << c.name;
    if (c.delivered && !m_Groups.empty())
    {
      EXPECT_EQ(m_Groups[0], sentAs) << c.name;
    }
  }
}

// The flywheel: a run of failed blocks keeps the position until LOSS_BLOCKS of them; a bit
// slipped in the clock moves the lock to the new position within two groups.
TEST_F(RDSBlockSync, FlywheelHoldsThroughFailuresAndFollowsASlip)
{
  cStation station(9);
  for (int n = 0; n < 4; ++n)
    FeedSoftGroup(station.Next());
  ASSERT_EQ(m_Sync.GetSyncState(), cRDSBlockSync::SYNC_LOCKED);
  std::mt19937 rng(2);
  // Sure garbage for one block less than the loss takes, then a group that comes through.
  for (int k = 0; k < 26 * (cRDSBlockSync::LOSS_BLOCKS - 1); ++k)
    m_Sync.ProcessBit(static_cast<int>(rng() & 1), 1.0f);
  EXPECT_EQ(m_Sync.GetSyncState(), cRDSBlockSync::SYNC_LOCKED);
  // Align to a group boundary again: the garbage was a whole number of blocks.
  for (int k = 0; k < 26; ++k)
    m_Sync.ProcessBit(static_cast<int>(rng() & 1), 1.0f);
  EXPECT_EQ(m_Sync.GetSyncState(), cRDSBlockSync::SYNC_SEARCHING);

  // A slip: one bit lost in the middle of a group.
  m_Sync.Reset();
  for (int n = 0; n < 4; ++n)
    FeedSoftGroup(station.Next());
  m_Sync.ProcessBit(0, 1.0f);
  m_Groups.clear();
  std::vector<sGroup> sent;
  for (int n = 0; n < 4; ++n)
  {
    sent.push_back(station.Next());
    FeedSoftGroup(sent.back());
  }
  ASSERT_GE(m_Groups.size(), 2u);
  EXPECT_EQ(m_Groups.back(), sent.back());
}

// Noise alone, soft decisions of random sign and size: no group in about three minutes.
TEST_F(RDSBlockSync, NoGroupFromNoise)
{
  std::mt19937 rng(17);
  std::exponential_distribution<float> size(1.0f);
  for (int k = 0; k < 200000; ++k)
    m_Sync.ProcessBit(static_cast<int>(rng() & 1), size(rng));
  EXPECT_TRUE(m_Groups.empty()) << m_Groups.size() << " groups";
}
