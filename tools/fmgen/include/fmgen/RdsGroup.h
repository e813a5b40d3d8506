#pragma once
// One RDS group: four 16-bit information words A, B, C (or C'), D, and the offset words.

#include <array>
#include <cstdint>
#include <string>

namespace fmgen
{

// Offset words, in the order the blocks of a group use them.
enum eRdsOffset
{
  RDS_OFFSET_A = 0,
  RDS_OFFSET_B = 1,
  RDS_OFFSET_C = 2,
  RDS_OFFSET_CPRIME = 3,  // block 3 of version-B groups
  RDS_OFFSET_D = 4
};

struct cRdsGroup
{
  // Information words of blocks A (PI), B, C (or C' in version B) and D.
  std::array<uint16_t, 4> m_Blocks{{0, 0, 0, 0}};

  cRdsGroup() = default;
  cRdsGroup(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
    : m_Blocks{{a, b, c, d}}
  {
  }

  int TypeCode() const { return m_Blocks[1] >> 12; }  // 0..15
  bool IsVersionB() const { return (m_Blocks[1] & 0x0800) != 0; }
  // Group type code × 2 + version bit, the 5-bit value used by open-data announcements.
  int TypeAndVersion() const { return m_Blocks[1] >> 11; }
  std::string TypeName() const;  // "0A", "2B", "10A", ...

  bool operator==(const cRdsGroup& o) const { return m_Blocks == o.m_Blocks; }
  bool operator!=(const cRdsGroup& o) const { return !(*this == o); }
};

}  // namespace fmgen
