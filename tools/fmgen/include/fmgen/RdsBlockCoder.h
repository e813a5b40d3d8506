#pragma once
// Baseband block coding of RDS: 16 information bits + 10 check bits per block, the check bits
// being the remainder of the information word times x^10 divided by
// g(x) = x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1, with one of the five offset words added.
// Computed bit by bit by polynomial division, independently of the receiver's decoder.

#include "fmgen/RdsGroup.h"

namespace fmgen
{

// Checkword computation and block assembly (static helpers, no state).
class cRdsBlockCoder
{
public:
  static constexpr uint32_t kGeneratorPolynomial = 0x5B9;  // x^10+x^8+x^7+x^5+x^4+x^3+1
  static constexpr int kBitsPerBlock = 26;
  static constexpr int kBitsPerGroup = 104;

  // The 10-bit offset word (A 0x0FC, B 0x198, C 0x168, C' 0x350, D 0x1B4).
  static uint16_t OffsetWord(eRdsOffset offset);
  // Remainder of info(x)·x^10 mod g(x), computed bit by bit (no offset added).
  static uint16_t Remainder(uint16_t info);
  // Checkword = remainder XOR offset word.
  static uint16_t Checkword(uint16_t info, eRdsOffset offset);
  // 26-bit block: info in bits 25..10, checkword in bits 9..0 (bit 25 is sent first).
  static uint32_t EncodeBlock(uint16_t info, eRdsOffset offset);
  // Offset of block index 0..3 of a group; block 2 uses C' when the group is version B.
  static eRdsOffset OffsetForBlock(int blockIndex, bool versionB);
  // The four 26-bit blocks of a group, with the offsets it needs.
  static std::array<uint32_t, 4> EncodeGroup(const cRdsGroup& group);
};

}  // namespace fmgen
