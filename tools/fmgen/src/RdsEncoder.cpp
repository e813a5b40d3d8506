/*
 * Produces the endless sequence of RDS groups for one station. The constructor normalises the
 * texts and keeps just the schedule slots that have data. Each NextGroup call then returns an
 * explicit group, a clock group when a minute begins, or the next slot of the rotation. The static
 * Build functions only pack fields into blocks; the positions within name, text and lists live in
 * the encoder and advance as groups are handed out. The group count serves as the time base.
 */
#include "fmgen/RdsEncoder.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace fmgen
{
namespace
{

const char* const kKnownSlots[] = {"0A", "0B", "1A", "1B",  "2A", "2B",
                                   "3A", "4A", "8A", "10A", "RAW"};

// The casts to unsigned keep characters above 127 from spreading their sign bit into the high
// byte.
uint16_t Word(char hi, char lo)
{
  return static_cast<uint16_t>((static_cast<uint8_t>(hi) << 8) | static_cast<uint8_t>(lo));
}

}  // namespace

// Accepts commas, blanks and tabs in any number and ignores case: "0a, 2A" gives 0A and 2A. An
// unknown name or a text without slots returns false, and slots may then hold the names read
// before the error.
bool cRdsSchedule::ParseSlots(const std::string& text, std::vector<std::string>& slots)
{
  slots.clear();
  std::string token;
  auto flush = [&]() -> bool {
    if (token.empty())
      return true;
    std::string up = token;
    std::transform(up.begin(), up.end(), up.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    token.clear();
    for (const char* k : kKnownSlots)
      if (up == k)
      {
        slots.push_back(up);
        return true;
      }
    return false;
  };
  for (char c : text)
  {
    if (c == ',' || c == ' ' || c == '\t')
    {
      if (!flush())
        return false;
    }
    else
      token += c;
  }
  return flush() && !slots.empty();
}

cRdsEncoder::cRdsEncoder(const cRdsStation& station, const cRdsSchedule& schedule)
  : m_Station(station),
    m_Schedule(schedule)
{
  m_Station.m_Ps = cRdsStation::Pad(m_Station.m_Ps, 8);
  if (!m_Station.m_Ptyn.empty())
    m_Station.m_Ptyn = cRdsStation::Pad(m_Station.m_Ptyn, 8);
  if (m_Station.m_RtRepeats < 1)
    m_Station.m_RtRepeats = 1;

  std::vector<std::string> slots = m_Schedule.m_Slots;
  if (slots.empty())
  {
    slots = {"0A", "0A", "0A", "0A"};
    const char* rt = m_Station.m_RtVersionB ? "2B" : "2A";
    slots.push_back(rt);
    slots.push_back(rt);
    for (const char* extra : {"1A", "10A", "3A", "8A", "RAW"})
      slots.push_back(extra);
  }
  // NextScheduled takes indices modulo the list sizes, so a slot with an empty list must not get
  // into m_Slots.
  for (const std::string& s : slots)
    if (SlotHasContent(s))
      m_Slots.push_back(s);
  // The rotation must not be empty; a 0A group can be built for every station.
  if (m_Slots.empty())
    m_Slots.push_back("0A");

  m_RtFlagAB = m_Station.m_RtFirstFlagAB;
  // Has to follow the repeat limit and flag setup, and prepares the first text before any group is
  // requested.
  LayOutRadioText();
}

bool cRdsEncoder::SlotHasContent(const std::string& slot) const
{
  const cRdsStation& s = m_Station;
  if (slot == "0A" || slot == "0B")
    return true;
  if (slot == "1A" || slot == "1B")
    return s.m_HasPin || !s.m_SlowLabels.empty();
  if (slot == "2A" || slot == "2B")
    return !s.m_RadioTexts.empty();
  if (slot == "3A")
    return !s.m_OdaAnnouncements.empty();
  if (slot == "4A")
    return s.m_HasClock;
  if (slot == "8A")
    return !s.m_Group8A.empty();
  if (slot == "10A")
    return !s.m_Ptyn.empty();
  if (slot == "RAW")
    return !s.m_RawGroups.empty();
  return false;
}

// Packs type (4 bits), version, TP, PTY (5 bits) and five type-specific bits from the top down.
// Type 2, version A, TP set, PTY 10 and low bits 3 give 0x2543. Wider values are masked so they
// cannot spill into neighbouring fields.
uint16_t cRdsEncoder::BlockB(int typeCode, bool versionB, bool tp, int pty, uint16_t low5)
{
  return static_cast<uint16_t>(((typeCode & 0xF) << 12) | (versionB ? 0x0800 : 0) |
                               (tp ? 0x0400 : 0) | ((pty & 0x1F) << 5) | (low5 & 0x1F));
}

cRdsGroup cRdsEncoder::BuildGroup0(const cRdsStation& s, int segment, bool versionB,
                                   uint16_t blockC)
{
  segment &= 3;
  const std::string ps = cRdsStation::Pad(s.m_Ps, 8);
  // The decoder bits go out highest first: segment 0 carries bit 3, segment 3 carries bit 0.
  const uint16_t diBit = (s.m_Di >> (3 - segment)) & 1;
  const uint16_t low5 =
    static_cast<uint16_t>((s.m_Ta ? 0x10 : 0) | (s.m_Music ? 0x08 : 0) | (diBit << 2) | segment);
  return cRdsGroup(s.m_Pi, BlockB(0, versionB, s.m_Tp, s.m_Pty, low5), versionB ? s.m_Pi : blockC,
                   Word(ps[2 * segment], ps[2 * segment + 1]));
}

cRdsGroup cRdsEncoder::BuildGroup1(const cRdsStation& s, uint16_t slowLabel, bool versionB)
{
  return cRdsGroup(s.m_Pi, BlockB(1, versionB, s.m_Tp, s.m_Pty, s.m_Group1B5),
                   versionB ? s.m_Pi : slowLabel, s.m_Pin);
}

// Version A carries four characters per group and version B two, with the PI code repeated in the
// third block. Over 16 segments that makes 64 or 32 characters; padding to 64 keeps each index in
// range.
cRdsGroup cRdsEncoder::BuildGroup2(const cRdsStation& s, const std::string& text, int segment,
                                   bool flagAB, bool versionB)
{
  segment &= 0xF;
  const uint16_t low5 = static_cast<uint16_t>((flagAB ? 0x10 : 0) | segment);
  const uint16_t b = BlockB(2, versionB, s.m_Tp, s.m_Pty, low5);
  const std::string t = cRdsStation::Pad(text, 64);
  if (versionB)
    return cRdsGroup(s.m_Pi, b, s.m_Pi, Word(t[2 * segment], t[2 * segment + 1]));
  return cRdsGroup(s.m_Pi, b, Word(t[4 * segment], t[4 * segment + 1]),
                   Word(t[4 * segment + 2], t[4 * segment + 3]));
}

cRdsGroup cRdsEncoder::BuildGroup3A(const cRdsStation& s, const cRdsOdaAnnouncement& oda)
{
  return cRdsGroup(
    s.m_Pi,
    BlockB(3, false, s.m_Tp, s.m_Pty, static_cast<uint16_t>(oda.m_GroupTypeAndVersion & 0x1F)),
    oda.m_Message, oda.m_Aid);
}

// The 17-bit day number and the hour both straddle blocks. Day 51544 at 23:59 with offset −2 puts
// 1 into the low bits of block B, 0x92B1 into C and 0x7EE2 into D.
cRdsGroup cRdsEncoder::BuildGroup4A(const cRdsStation& s, const cRdsClockTime& t)
{
  const uint32_t mjd = static_cast<uint32_t>(t.Mjd()) & 0x1FFFF;
  const uint32_t hour = static_cast<uint32_t>(t.m_Hour) & 0x1F;
  const uint32_t minute = static_cast<uint32_t>(t.m_Minute) & 0x3F;
  int off = t.m_OffsetHalfHours;
  // The offset has five magnitude bits plus a sign bit, 0x20, so it is not in two's complement.
  off = std::max(-31, std::min(31, off));
  const uint32_t offset =
    off < 0 ? (0x20u | static_cast<uint32_t>(-off)) : static_cast<uint32_t>(off);
  const uint16_t b = BlockB(4, false, s.m_Tp, s.m_Pty, static_cast<uint16_t>((mjd >> 15) & 3));
  const uint16_t c = static_cast<uint16_t>(((mjd & 0x7FFF) << 1) | (hour >> 4));
  const uint16_t d = static_cast<uint16_t>(((hour & 0xF) << 12) | (minute << 6) | offset);
  return cRdsGroup(s.m_Pi, b, c, d);
}

cRdsGroup cRdsEncoder::BuildGroup8A(const cRdsStation& s, const cRdsPayload& p)
{
  return cRdsGroup(s.m_Pi, BlockB(8, false, s.m_Tp, s.m_Pty, p.m_B5 & 0x1F), p.m_C, p.m_D);
}

cRdsGroup cRdsEncoder::BuildGroup10A(const cRdsStation& s, int segment)
{
  segment &= 1;
  const std::string n = cRdsStation::Pad(s.m_Ptyn, 8);
  const uint16_t low5 = static_cast<uint16_t>((s.m_PtynFlagAB ? 0x10 : 0) | segment);
  return cRdsGroup(s.m_Pi, BlockB(10, false, s.m_Tp, s.m_Pty, low5),
                   Word(n[4 * segment], n[4 * segment + 1]),
                   Word(n[4 * segment + 2], n[4 * segment + 3]));
}

// Restarts the current text at segment 0 and works out how many segments it takes.
void cRdsEncoder::LayOutRadioText()
{
  m_RtSegment = 0;
  m_RtRepeatsDone = 0;
  if (m_Station.m_RadioTexts.empty())
  {
    m_RtLaidOut.clear();
    m_RtSegmentsNeeded = 0;
    return;
  }
  const size_t maxLen = m_Station.m_RtVersionB ? 32 : 64;
  const size_t perSegment = m_Station.m_RtVersionB ? 2 : 4;
  std::string t = m_Station.m_RadioTexts[m_RtTextIndex % m_Station.m_RadioTexts.size()];
  if (t.size() > maxLen)
    t.resize(maxLen);
  // A short text ends with a carriage return, so the rest need not be sent. Ten characters in
  // version A become 11 and take 3 segments; a full or padded text takes all 16.
  if (!m_Station.m_RtPad && t.size() < maxLen)
    t += '\r';
  else
    t.resize(maxLen, ' ');
  m_RtSegmentsNeeded = static_cast<int>((t.size() + perSegment - 1) / perSegment);
  // BuildGroup2 still gets a full buffer, so the unused end of the last segment is blanks.
  t.resize(64, ' ');
  m_RtLaidOut = t;
}

cRdsGroup cRdsEncoder::BuildRadioText(bool versionB)
{
  const cRdsGroup g = BuildGroup2(m_Station, m_RtLaidOut, m_RtSegment, m_RtFlagAB, versionB);
  if (++m_RtSegment >= m_RtSegmentsNeeded)
  {
    m_RtSegment = 0;
    // After enough full passes the next text takes over and the A/B flag flips, telling receivers
    // to clear the display. A single text repeats with the flag unchanged.
    if (++m_RtRepeatsDone >= m_Station.m_RtRepeats && m_Station.m_RadioTexts.size() > 1)
    {
      m_RtTextIndex = (m_RtTextIndex + 1) % m_Station.m_RadioTexts.size();
      m_RtFlagAB = !m_RtFlagAB;
      LayOutRadioText();
    }
  }
  return g;
}

uint16_t cRdsEncoder::NextAfWord()
{
  const std::vector<uint8_t>& af = m_Station.m_AfCodes;
  if (af.empty())
    return Word(static_cast<char>(224), static_cast<char>(205));
  // Method A: the count (224 + n) with the first frequency, then the others two at a time,
  // filler (205) completing the last pair.
  const size_t n = std::min<size_t>(af.size(), 25);
  std::vector<uint8_t> codes;
  codes.push_back(static_cast<uint8_t>(224 + n));
  codes.insert(codes.end(), af.begin(), af.begin() + static_cast<long>(n));
  if (codes.size() % 2)
    codes.push_back(205);
  const size_t words = codes.size() / 2;
  const size_t w = m_AfIndex % words;
  m_AfIndex = (m_AfIndex + 1) % words;
  return Word(static_cast<char>(codes[2 * w]), static_cast<char>(codes[2 * w + 1]));
}

cRdsGroup cRdsEncoder::NextScheduled()
{
  const std::string& slot = m_Slots[m_SlotIndex];
  m_SlotIndex = (m_SlotIndex + 1) % m_Slots.size();
  const cRdsStation& s = m_Station;
  if (slot == "0A" || slot == "0B")
  {
    const bool vb = slot == "0B";
    // Version B has no room for frequencies, so NextAfWord is not called and the list keeps its
    // place.
    const cRdsGroup g = BuildGroup0(s, m_PsSegment, vb, vb ? s.m_Pi : NextAfWord());
    m_PsSegment = (m_PsSegment + 1) & 3;
    return g;
  }
  if (slot == "1A" || slot == "1B")
  {
    uint16_t label = 0;
    if (!s.m_SlowLabels.empty())
    {
      label = s.m_SlowLabels[m_SlowLabelIndex % s.m_SlowLabels.size()];
      m_SlowLabelIndex++;
    }
    return BuildGroup1(s, label, slot == "1B");
  }
  if (slot == "2A" || slot == "2B")
    return BuildRadioText(slot == "2B");
  if (slot == "3A")
    return BuildGroup3A(s, s.m_OdaAnnouncements[m_OdaIndex++ % s.m_OdaAnnouncements.size()]);
  // The time sent is the start time plus the duration of the groups so far, not the computer's
  // clock.
  if (slot == "4A")
    return BuildGroup4A(s, s.m_Clock.Plus(static_cast<double>(m_GroupCount) * kGroupSeconds));
  if (slot == "8A")
    return BuildGroup8A(s, s.m_Group8A[m_Group8AIndex++ % s.m_Group8A.size()]);
  if (slot == "10A")
  {
    const cRdsGroup g = BuildGroup10A(s, m_PtynSegment);
    m_PtynSegment ^= 1;
    return g;
  }
  // RAW is the one slot name left at this point.
  return s.m_RawGroups[m_RawIndex++ % s.m_RawGroups.size()];
}

cRdsGroup cRdsEncoder::NextGroup()
{
  cRdsGroup g;
  // Explicit groups replace the schedule and the minute clock entirely and repeat in a loop.
  if (!m_Schedule.m_ExplicitGroups.empty())
  {
    g = m_Schedule.m_ExplicitGroups[m_ExplicitIndex];
    m_ExplicitIndex = (m_ExplicitIndex + 1) % m_Schedule.m_ExplicitGroups.size();
  }
  else
  {
    bool clock = false;
    if (m_Station.m_HasClock && m_Schedule.m_ClockAtMinutes)
    {
      // Starting from the clock's seconds aligns the change with real minutes: with a start at
      // second 50, the next minute begins 10 seconds in.
      const double elapsed =
        static_cast<double>(m_GroupCount) * kGroupSeconds + m_Station.m_Clock.m_Second;
      const int64_t minute = static_cast<int64_t>(std::floor(elapsed / 60.0));
      if (minute != m_LastClockMinute)
      {
        m_LastClockMinute = minute;
        clock = true;
      }
    }
    // A clock group is inserted ahead of the rotation, which does not advance, so no slot is lost.
    g = clock
          ? BuildGroup4A(m_Station,
                         m_Station.m_Clock.Plus(static_cast<double>(m_GroupCount) * kGroupSeconds))
          : NextScheduled();
  }
  // Counted for every kind of group, since each takes the same airtime; it must come after the
  // time calculations above.
  m_GroupCount++;
  return g;
}

}  // namespace fmgen
