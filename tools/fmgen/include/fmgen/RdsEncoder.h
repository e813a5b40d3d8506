#pragma once
// Turns a station description into a stream of RDS groups following a repeating schedule.
//
// Schedule: a cycle of slots, each naming a group type ("0A", "0B", "1A", "1B", "2A", "2B",
// "3A", "4A", "8A", "10A", "RAW"). Each slot is filled with the next part of what that type
// carries (the next PS segment, the next RadioText segment, the next announcement, ...). A slot
// whose type has nothing to send (no RadioText, no PTYN, ...) is skipped. When the station has a
// clock, a 4A group is also inserted before the first group and at each minute boundary.
// The default cycle: 0A 0A 0A 0A 2A 2A, then one slot for each of 1A, 10A, 3A, 8A, RAW that the
// station uses (2B instead of 2A for a version-B RadioText).
//
// Alternatively an explicit list of groups is sent as given, in a loop.

#include <cstdint>
#include <string>
#include <vector>

#include "fmgen/RdsGroup.h"
#include "fmgen/RdsStation.h"

namespace fmgen
{

struct cRdsSchedule
{
  std::vector<std::string> m_Slots;         // empty = the default cycle
  std::vector<cRdsGroup> m_ExplicitGroups;  // non-empty: send these in a loop, ignore m_Slots
  bool m_ClockAtMinutes = true;             // insert 4A at start and minute boundaries

  // Parses "0A,0A,0A,0A,2A" (commas or spaces). Returns false on an unknown type name.
  static bool ParseSlots(const std::string& text, std::vector<std::string>& slots);
};

class cRdsEncoder
{
public:
  cRdsEncoder(const cRdsStation& station, const cRdsSchedule& schedule = cRdsSchedule());

  // The next group of the stream. Advances the clock by one group duration.
  cRdsGroup NextGroup();
  // Number of groups produced so far.
  uint64_t GroupCount() const { return m_GroupCount; }
  // The resolved slot cycle (after the default was applied and empty slots were dropped).
  const std::vector<std::string>& Slots() const { return m_Slots; }

  // Block B bits common to every group: type, version, TP, PTY.
  static uint16_t BlockB(int typeCode, bool versionB, bool tp, int pty, uint16_t low5);

  // Builders of single groups (segment numbers as the group carries them).
  static cRdsGroup BuildGroup0(const cRdsStation& s, int segment, bool versionB, uint16_t blockC);
  static cRdsGroup BuildGroup1(const cRdsStation& s, uint16_t slowLabel, bool versionB);
  // RadioText segment of a text already laid out to 64 (2A) or 32 (2B) bytes.
  static cRdsGroup BuildGroup2(const cRdsStation& s, const std::string& text64, int segment,
                               bool flagAB, bool versionB);
  static cRdsGroup BuildGroup3A(const cRdsStation& s, const cRdsOdaAnnouncement& oda);
  static cRdsGroup BuildGroup4A(const cRdsStation& s, const cRdsClockTime& t);
  static cRdsGroup BuildGroup8A(const cRdsStation& s, const cRdsPayload& p);
  static cRdsGroup BuildGroup10A(const cRdsStation& s, int segment);

  // Duration of one group in seconds (104 bits at 1187.5 bit/s).
  static constexpr double kGroupSeconds = 104.0 / 1187.5;

private:
  cRdsGroup NextScheduled();
  bool SlotHasContent(const std::string& slot) const;
  cRdsGroup BuildRadioText(bool versionB);
  uint16_t NextAfWord();
  void LayOutRadioText();

  cRdsStation m_Station;
  cRdsSchedule m_Schedule;
  std::vector<std::string> m_Slots;
  size_t m_SlotIndex = 0;
  uint64_t m_GroupCount = 0;
  size_t m_ExplicitIndex = 0;

  int m_PsSegment = 0;
  size_t m_AfIndex = 0;
  // RadioText state
  size_t m_RtTextIndex = 0;
  int m_RtSegment = 0;
  int m_RtSegmentsNeeded = 0;
  int m_RtRepeatsDone = 0;
  bool m_RtFlagAB = false;
  std::string m_RtLaidOut;
  int m_PtynSegment = 0;
  size_t m_SlowLabelIndex = 0;
  size_t m_OdaIndex = 0;
  size_t m_Group8AIndex = 0;
  size_t m_RawIndex = 0;
  // clock
  int64_t m_LastClockMinute = -1;  // minutes since the epoch of the station clock
};

}  // namespace fmgen
