// Checkwords of the signal generator's RDS encoder, verified by computations of the test's own:
// the remainder of the whole 26-bit block divided by g(x), and the syndrome as the receiving
// side defines it (first ten rows of the parity-check matrix the identity).
#include <gtest/gtest.h>

#include "fmgen/RdsBlockCoder.h"

using namespace fmgen;

namespace
{

// Remainder of a 26-bit word (bit 25 = highest power) modulo g(x) = 0x5B9, by long division.
uint32_t Mod26(uint32_t word)
{
  for (int bit = 25; bit >= 10; bit--)
    if (word & (1u << bit))
      word ^= 0x5B9u << (bit - 10);
  return word & 0x3FF;
}

// Syndrome with the identity on the ten oldest bits: s(x) = w(x)·x^−16 mod g(x).
uint32_t Syndrome(uint32_t word)
{
  uint32_t r = Mod26(word);
  for (int i = 0; i < 16; i++)
    r = (r & 1) ? ((r ^ 0x5B9u) >> 1) : (r >> 1);
  return r;
}

struct cOffsetCase
{
  eRdsOffset m_Offset;
  uint16_t m_Word;
  uint16_t m_Syndrome;
};

const cOffsetCase kOffsets[] = {
  {RDS_OFFSET_A, 0x0FC, 0x3D8},      {RDS_OFFSET_B, 0x198, 0x3D4}, {RDS_OFFSET_C, 0x168, 0x25C},
  {RDS_OFFSET_CPRIME, 0x350, 0x3CC}, {RDS_OFFSET_D, 0x1B4, 0x258},
};

}  // namespace

TEST(FmgenBlockCoder, AllZeroWordCarriesTheOffsetAsCheckword)
{
  for (const cOffsetCase& c : kOffsets)
  {
    EXPECT_EQ(cRdsBlockCoder::Checkword(0, c.m_Offset), c.m_Word);
    EXPECT_EQ(Syndrome(cRdsBlockCoder::EncodeBlock(0, c.m_Offset)), c.m_Syndrome);
  }
}

TEST(FmgenBlockCoder, EveryBlockLeavesItsOffsetAsRemainderAndSyndrome)
{
  // Every information word and every offset: the block is a codeword plus the offset word.
  for (uint32_t info = 0; info <= 0xFFFF; info++)
    for (const cOffsetCase& c : kOffsets)
    {
      const uint32_t block = cRdsBlockCoder::EncodeBlock(static_cast<uint16_t>(info), c.m_Offset);
      ASSERT_EQ(block >> 10, info);
      ASSERT_EQ(Mod26(block), c.m_Word) << std::hex << info;
      ASSERT_EQ(Syndrome(block), c.m_Syndrome) << std::hex << info;
    }
}

TEST(FmgenBlockCoder, SingleBitErrorsChangeTheSyndrome)
{
  const uint32_t block = cRdsBlockCoder::EncodeBlock(0xD3FE, RDS_OFFSET_A);
  for (int bit = 0; bit < 26; bit++)
    EXPECT_NE(Syndrome(block ^ (1u << bit)), 0x3D8u) << bit;
}

TEST(FmgenBlockCoder, GroupUsesCPrimeOnlyForVersionB)
{
  const cRdsGroup a(0x1234, 0x0000, 0x5678, 0x9ABC);  // 0A
  const cRdsGroup b(0x1234, 0x0800, 0x1234, 0x9ABC);  // 0B
  const auto ba = cRdsBlockCoder::EncodeGroup(a);
  const auto bb = cRdsBlockCoder::EncodeGroup(b);
  EXPECT_EQ(Syndrome(ba[0]), 0x3D8u);
  EXPECT_EQ(Syndrome(ba[1]), 0x3D4u);
  EXPECT_EQ(Syndrome(ba[2]), 0x25Cu);
  EXPECT_EQ(Syndrome(ba[3]), 0x258u);
  EXPECT_EQ(Syndrome(bb[2]), 0x3CCu);
  EXPECT_EQ(Syndrome(bb[3]), 0x258u);
  EXPECT_EQ(a.TypeName(), "0A");
  EXPECT_EQ(b.TypeName(), "0B");
  EXPECT_EQ(cRdsGroup(0, 0xA000, 0, 0).TypeName(), "10A");
}
