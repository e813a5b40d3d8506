/*
 * Turns 16-bit information words into 26-bit RDS blocks. EncodeGroup picks an offset for each of
 * the four positions, and EncodeBlock appends the checkword, which is the polynomial remainder
 * XORed with that offset. The offsets let a receiver tell the block positions apart. There is no
 * state, so calls are independent.
 */
#include "fmgen/RdsBlockCoder.h"

namespace fmgen
{

uint16_t cRdsBlockCoder::OffsetWord(eRdsOffset offset)
{
  switch (offset)
  {
    case RDS_OFFSET_A:
      return 0x0FC;
    case RDS_OFFSET_B:
      return 0x198;
    case RDS_OFFSET_C:
      return 0x168;
    case RDS_OFFSET_CPRIME:
      return 0x350;
    case RDS_OFFSET_D:
      return 0x1B4;
  }
  return 0;
}

uint16_t cRdsBlockCoder::Remainder(uint16_t info)
{
  // Long division of info(x)·x^10 by g(x), one information bit at a time, most significant
  // first: the register holds the running remainder of degree < 10.
  uint32_t reg = 0;
  for (int i = 15; i >= 0; i--)
  {
    const uint32_t bit = (info >> i) & 1u;
    // For info = 1 the first fifteen steps leave the register at 0, and the last one loads the low
    // ten bits of the polynomial.
    const uint32_t feedback = ((reg >> 9) & 1u) ^ bit;
    reg = (reg << 1) & 0x3FFu;
    if (feedback)
      reg ^= kGeneratorPolynomial & 0x3FFu;  // g(x) without its x^10 term
  }
  return static_cast<uint16_t>(reg);
}

uint16_t cRdsBlockCoder::Checkword(uint16_t info, eRdsOffset offset)
{
  return static_cast<uint16_t>(Remainder(info) ^ OffsetWord(offset));
}

uint32_t cRdsBlockCoder::EncodeBlock(uint16_t info, eRdsOffset offset)
{
  // Information occupies bits 25 to 10, the checkword bits 9 to 0.
  return (static_cast<uint32_t>(info) << 10) | Checkword(info, offset);
}

eRdsOffset cRdsBlockCoder::OffsetForBlock(int blockIndex, bool versionB)
{
  switch (blockIndex)
  {
    case 0:
      return RDS_OFFSET_A;
    case 1:
      return RDS_OFFSET_B;
    case 2:
      // Only the third block's offset depends on the group version.
      return versionB ? RDS_OFFSET_CPRIME : RDS_OFFSET_C;
    default:
      return RDS_OFFSET_D;
  }
}

std::array<uint32_t, 4> cRdsBlockCoder::EncodeGroup(const cRdsGroup& group)
{
  std::array<uint32_t, 4> blocks{};
  const bool versionB = group.IsVersionB();
  for (int i = 0; i < 4; i++)
    blocks[i] = EncodeBlock(group.m_Blocks[i], OffsetForBlock(i, versionB));
  return blocks;
}

}  // namespace fmgen
