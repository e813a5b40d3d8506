#pragma once
// Description of what a station sends over RDS. Plain data; cRdsEncoder turns it into groups.
// Texts (PS, RadioText, PTYN) are RDS bytes (the RDS basic character set, which equals ASCII for
// 0x20..0x7D); cRdsCharset::FromUtf8 converts UTF-8 input.

#include <cstdint>
#include <string>
#include <vector>

#include "fmgen/RdsClockTime.h"
#include "fmgen/RdsGroup.h"

namespace fmgen
{

// Group 3A: announcement of an open-data application on a group type.
struct cRdsOdaAnnouncement
{
  int m_GroupTypeAndVersion = 0;  // 5 bits: group type code × 2 + B0 (e.g. 8A = 16), 0 = none
  uint16_t m_Aid = 0;             // application identifier (block D)
  uint16_t m_Message = 0;         // application message bits (block C)
};

// Payload of a type-specific group (8A and others): the five low bits of block B and blocks C, D.
struct cRdsPayload
{
  uint8_t m_B5 = 0;  // bits 4..0 of block B
  uint16_t m_C = 0;
  uint16_t m_D = 0;
};

struct cRdsStation
{
  uint16_t m_Pi = 0xD3FE;
  std::string m_Ps = "VANTREL ";  // padded/cut to 8 bytes
  int m_Pty = 0;                  // 0..31
  bool m_Tp = false;
  bool m_Ta = false;
  bool m_Music = true;  // MS flag: true = music, false = speech
  uint8_t m_Di = 0x1;   // 4 DI bits; bit 3 goes in PS segment 0, bit 0 (stereo) in 3
  // Alternative frequencies (method A), codes 1..204 (87.6 + 0.1·(code−1) MHz); empty = block C
  // of 0A carries "no AF" (224) + filler (205).
  std::vector<uint8_t> m_AfCodes;

  // RadioText. Each entry is one text (up to 64 bytes). Texts are sent in turn: each is sent
  // complete m_RtRepeats times, then the next one follows with the A/B flag toggled. One text
  // never toggles the flag. A text shorter than the full length ends with 0x0D (carriage return)
  // and only the segments up to it are sent, unless m_RtPad is set (then it is padded with
  // spaces to 64 bytes, 32 for version B, and all segments are sent).
  std::vector<std::string> m_RadioTexts;
  bool m_RtVersionB = false;  // 2B (32 characters, 2 per group) instead of 2A
  int m_RtRepeats = 2;
  bool m_RtPad = false;
  bool m_RtFirstFlagAB = false;  // A/B flag of the first text

  // Clock time (group 4A). When set, 4A goes out as the first group and then at each minute
  // boundary of the clock, which runs with the group stream (104 bits = 87.58 ms per group).
  bool m_HasClock = false;
  cRdsClockTime m_Clock;

  // Group 1A: programme item number (block D, raw 16 bits: day<<11 | hour<<6 | minute) and
  // slow-labelling codes (raw block C words, sent in turn; bit 15 = linkage actuator).
  bool m_HasPin = false;
  uint16_t m_Pin = 0;
  std::vector<uint16_t> m_SlowLabels;  // empty = C word 0 (variant 0, no ECC)
  uint8_t m_Group1B5 = 0;              // bits 4..0 of block B of 1A (radio paging codes)

  // Group 10A: programme type name (8 bytes; empty = not sent).
  std::string m_Ptyn;
  bool m_PtynFlagAB = false;

  // Group 3A announcements, sent in turn.
  std::vector<cRdsOdaAnnouncement> m_OdaAnnouncements;
  // Group 8A payloads, sent in turn.
  std::vector<cRdsPayload> m_Group8A;
  // Arbitrary groups, sent as given (block A included), in turn.
  std::vector<cRdsGroup> m_RawGroups;

  // Cut or pad with spaces to n bytes.
  static std::string Pad(const std::string& text, size_t n);
};

}  // namespace fmgen
