// Group layout, schedule, clock time and character set of the signal generator's RDS encoder.
#include <gtest/gtest.h>

#include <map>

#include "fmgen/RdsCharset.h"
#include "fmgen/RdsClockTime.h"
#include "fmgen/RdsEncoder.h"

using namespace fmgen;

namespace
{

// Fixture whose values the tests below repeat in their expected bits: TP 1, TA 0, MS 1, PTY 10 and
// PI 0xD3FE. Tests work on a copy and change only the fields they need, so a new value here also
// needs new constants there.
cRdsStation TestStation()
{
  cRdsStation s;
  s.m_Pi = 0xD3FE;
  s.m_Ps = "VANTREL";  // padded to 8
  s.m_Pty = 10;
  s.m_Tp = true;
  s.m_Ta = false;
  s.m_Music = true;
  s.m_Di = 0x9;  // 1001
  return s;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian), for an independent MJD.
int64_t DaysFromCivil(int y, int m, int d)
{
  // January and February count as months of the year before, which puts the leap day at the end of
  // the counted year; the month sum below then needs no leap-year case.
  y -= m <= 2;
  // Integer division truncates toward zero, so negative years are lowered by 399 first to round
  // down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day within a year that starts in March: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 =
  // 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 2020-01-01 runs as year 2019: era 5, year 19 of the era, day 306, so 5 * 146097 + 7245 -
  // 719468 = 18262. Adding 40587, the MJD of 1970-01-01, gives the 58849 expected below.
  return era * 146097 + doe - 719468;
}

}  // namespace

TEST(FmgenRdsEncoder, Group0ACarriesFlagsDiSegmentAndPs)
{
  const cRdsStation s = TestStation();
  const char* ps = "VANTREL ";
  for (int seg = 0; seg < 4; seg++)
  {
    // Block 3 content is the caller's choice in version A; 0xE0CD must come through unchanged.
    const cRdsGroup g = cRdsEncoder::BuildGroup0(s, seg, false, 0xE0CD);
    EXPECT_EQ(g.m_Blocks[0], 0xD3FE);
    const uint16_t b = g.m_Blocks[1];
    EXPECT_EQ(b >> 12, 0);
    EXPECT_EQ((b >> 11) & 1, 0);
    EXPECT_EQ((b >> 10) & 1, 1);                             // TP
    EXPECT_EQ((b >> 5) & 0x1F, 10);                          // PTY
    EXPECT_EQ((b >> 4) & 1, 0);                              // TA
    EXPECT_EQ((b >> 3) & 1, 1);                              // MS
    // One DI bit travels per segment, so the four groups carry 1, 0, 0, 1 for 0x9.
    EXPECT_EQ((b >> 2) & 1, (0x9 >> (3 - seg)) & 1) << seg;  // DI, d3 first
    EXPECT_EQ(b & 3, seg);
    EXPECT_EQ(g.m_Blocks[2], 0xE0CD);
    // Segment n carries characters 2n and 2n + 1; segment 3 holds "L" and the padding blank. The
    // casts keep a character above 0x7F from being sign-extended into the high byte.
    EXPECT_EQ(g.m_Blocks[3], (uint8_t(ps[2 * seg]) << 8) | uint8_t(ps[2 * seg + 1]));
  }
  const cRdsGroup b = cRdsEncoder::BuildGroup0(s, 1, true, 0);
  EXPECT_TRUE(b.IsVersionB());
  EXPECT_EQ(b.m_Blocks[2], 0xD3FE);  // PI in block C'
}

TEST(FmgenRdsEncoder, OtherGroupTypesPutTheirFieldsInPlace)
{
  cRdsStation s = TestStation();
  s.m_Pin = 0x1234;
  s.m_Group1B5 = 0x05;
  s.m_Ptyn = "Jazz Fm ";
  // Padded to the full 64 characters because the segment builders are called directly here,
  // without NextGroup() preparing the text.
  const std::string rt = cRdsStation::Pad("Hello world, this is the radio text of a test", 64);

  struct cCase
  {
    const char* m_Name;
    cRdsGroup m_Group;
    uint16_t m_B, m_C, m_D;
  };
  // TP in bit 10 and PTY 10 in bits 9 to 5 make 0x540, so the 1A case expects 0x1000 + 0x540 + 5 =
  // 0x1545 in block 2.
  const uint16_t common = (1 << 10) | (10 << 5);
  // A 2A segment holds four characters and a 2B segment two: segment 3 of 2A starts at character
  // 12 (" thi"), segment 2 of 2B at character 4 ("o "). In the B versions block 3 repeats the PI,
  // so 1B drops the 0x80E2 it was given. In 3A the second initialiser lands in block 4 and the
  // third in block 3.
  const cCase cases[] = {
    {"1A", cRdsEncoder::BuildGroup1(s, 0x80E2, false), uint16_t(0x1000 | common | 5), 0x80E2,
     0x1234},
    {"1B", cRdsEncoder::BuildGroup1(s, 0x80E2, true), uint16_t(0x1800 | common | 5), 0xD3FE,
     0x1234},
    {"2A seg 3 flag B", cRdsEncoder::BuildGroup2(s, rt, 3, true, false),
     uint16_t(0x2000 | common | 0x10 | 3), uint16_t((' ' << 8) | 't'), uint16_t(('h' << 8) | 'i')},
    {"2B seg 2 flag A", cRdsEncoder::BuildGroup2(s, rt, 2, false, true),
     uint16_t(0x2800 | common | 2), 0xD3FE, uint16_t(('o' << 8) | ' ')},
    {"3A", cRdsEncoder::BuildGroup3A(s, {16, 0xCD46, 0x0042}), uint16_t(0x3000 | common | 16),
     0x0042, 0xCD46},
    {"8A", cRdsEncoder::BuildGroup8A(s, {0x1B, 0xABCD, 0x0123}), uint16_t(0x8000 | common | 0x1B),
     0xABCD, 0x0123},
    {"10A seg 1", cRdsEncoder::BuildGroup10A(s, 1), uint16_t(0xA000 | common | 1),
     uint16_t(' ' << 8 | 'F'), uint16_t('m' << 8 | ' ')},
  };
  for (const cCase& c : cases)
  {
    EXPECT_EQ(c.m_Group.m_Blocks[0], 0xD3FE) << c.m_Name;
    EXPECT_EQ(c.m_Group.m_Blocks[1], c.m_B) << c.m_Name;
    EXPECT_EQ(c.m_Group.m_Blocks[2], c.m_C) << c.m_Name;
    EXPECT_EQ(c.m_Group.m_Blocks[3], c.m_D) << c.m_Name;
  }
}

TEST(FmgenRdsEncoder, ClockTimeGroupEncodesMjdHourMinuteAndOffset)
{
  EXPECT_EQ(cRdsClockTime::Mjd(2020, 1, 1), 58849);
  EXPECT_EQ(cRdsClockTime::Mjd(1993, 4, 13), 49090);
  // The broadcast formula agrees with plain day counting for 1900-03-01 .. 2099.
  for (int y = 1901; y < 2100; y += 7)
    for (int m = 1; m <= 12; m++)
      for (int d : {1, 15, 28})
        ASSERT_EQ(cRdsClockTime::Mjd(y, m, d), DaysFromCivil(y, m, d) + 40587)
          << y << "-" << m << "-" << d;

  cRdsClockTime t;
  t.m_Year = 2020;
  t.m_Month = 1;
  t.m_Day = 1;
  t.m_Hour = 23;
  t.m_Minute = 59;
  // Negative on purpose, to reach the sign bit of the offset field.
  t.m_OffsetHalfHours = -3;
  const cRdsGroup g = cRdsEncoder::BuildGroup4A(TestStation(), t);
  // The 17-bit MJD is split: two high bits at the bottom of block 2, fifteen low bits above bit 0
  // of block 3. 58849 becomes 1 and 26081.
  const uint32_t mjd = ((g.m_Blocks[1] & 3u) << 15) | (g.m_Blocks[2] >> 1);
  EXPECT_EQ(g.TypeName(), "4A");
  EXPECT_EQ(mjd, 58849u);
  // The five-bit hour straddles two blocks: 23 is 10111, with the leading 1 in bit 0 of block 3
  // and 0111 at the top of block 4.
  EXPECT_EQ(((g.m_Blocks[2] & 1) << 4) | (g.m_Blocks[3] >> 12), 23);
  EXPECT_EQ((g.m_Blocks[3] >> 6) & 0x3F, 59);
  // The offset is sign and magnitude, so -3 reads 0x23; two's complement in six bits would give
  // 0x3D.
  EXPECT_EQ(g.m_Blocks[3] & 0x3F, 0x20 | 3);  // sign bit + three half hours

  const cRdsClockTime later = t.Plus(61.0);  // across midnight
  EXPECT_EQ(later.m_Day, 2);
  EXPECT_EQ(later.m_Hour, 0);
  EXPECT_EQ(later.m_Minute, 0);
  EXPECT_EQ(later.m_Second, 1);
  // The fields are year, month, day, hour, minute, second, offset. 30 + 45 seconds leaves 15 and
  // carries through minute, hour, day and month into the year.
  const cRdsClockTime newYear = cRdsClockTime{2019, 12, 31, 23, 59, 30, 0}.Plus(45.0);
  EXPECT_EQ(newYear.m_Year, 2020);
  EXPECT_EQ(newYear.m_Month, 1);
  EXPECT_EQ(newYear.m_Day, 1);
  EXPECT_EQ(newYear.m_Second, 15);
}

TEST(FmgenRdsEncoder, DefaultCycleSendsPsSegmentsRadioTextAndExtras)
{
  cRdsStation s = TestStation();
  s.m_RadioTexts = {"Hello"};
  s.m_Ptyn = "JAZZ";
  s.m_HasPin = true;
  // No schedule is passed, so the encoder builds its own cycle from what the station offers.
  cRdsEncoder enc(s);
  const std::vector<std::string> expected = {"0A", "0A", "0A", "0A", "2A", "2A", "1A", "10A"};
  EXPECT_EQ(enc.Slots(), expected);
  std::vector<cRdsGroup> groups;
  groups.reserve(16);
  // Sixteen groups are two passes through the eight slots, enough to see what restarts and what
  // carries on.
  for (int i = 0; i < 16; i++)
    groups.push_back(enc.NextGroup());
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(groups[i].TypeName(), expected[i % 8]) << i;
  // PS segments 0..3 in turn; "Hello" + CR fills two RadioText segments, which repeat.
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(groups[i].m_Blocks[1] & 3, i);
  // "Hello" plus CR is six characters, hence segments "Hell" and "o", CR, two blanks. The mask 0xF
  // leaves out the A/B flag in bit 4.
  EXPECT_EQ(groups[4].m_Blocks[1] & 0xF, 0);
  EXPECT_EQ(groups[5].m_Blocks[1] & 0xF, 1);
  EXPECT_EQ(groups[12].m_Blocks[1] & 0xF, 0);
  EXPECT_EQ(groups[5].m_Blocks[2], ('o' << 8) | '\r');
  EXPECT_EQ(groups[5].m_Blocks[3], 0x2020);
  // The single 10A slot advances one half per cycle, so a whole PTYN takes two cycles.
  EXPECT_EQ(groups[7].m_Blocks[1] & 1, 0);
  EXPECT_EQ(groups[15].m_Blocks[1] & 1, 1);  // PTYN second half
}

TEST(FmgenRdsEncoder, RadioTextsAlternateWithAbToggle)
{
  cRdsStation s = TestStation();
  s.m_RadioTexts = {"One", "Two"};
  s.m_RtRepeats = 2;
  cRdsSchedule sched;
  // With nothing but 2A slots, each NextGroup() call yields the next RadioText segment.
  sched.m_Slots = {"2A"};
  cRdsEncoder enc(s, sched);
  // "One\r" is a single segment: two repeats of text A/B=0, then "Two" with A/B=1, then back.
  const int flags[] = {0, 0, 1, 1, 0, 0};
  const char first[] = {'O', 'O', 'T', 'T', 'O', 'O'};
  for (int i = 0; i < 6; i++)
  {
    const cRdsGroup g = enc.NextGroup();
    EXPECT_EQ((g.m_Blocks[1] >> 4) & 1, flags[i]) << i;
    EXPECT_EQ(g.m_Blocks[2] >> 8, first[i]) << i;
  }
  // Padded 2B text: all 16 segments of 2 characters.
  s.m_RadioTexts = {"ab"};
  s.m_RtVersionB = true;
  // Padding fills the text with blanks instead of ending it at a CR, so "ab" takes all 32
  // characters and the 17th group is segment 0 again.
  s.m_RtPad = true;
  sched.m_Slots = {"2B"};
  cRdsEncoder b(s, sched);
  for (int i = 0; i < 17; i++)
  {
    const cRdsGroup g = b.NextGroup();
    EXPECT_EQ(g.m_Blocks[1] & 0xF, i % 16);
    EXPECT_EQ(g.m_Blocks[3], i % 16 == 0 ? ('a' << 8 | 'b') : 0x2020);
  }
}

TEST(FmgenRdsEncoder, ClockGoesOutFirstAndAtEachMinute)
{
  cRdsStation s = TestStation();
  s.m_HasClock = true;
  s.m_Clock = {2020, 1, 1, 12, 30, 59, 2};
  cRdsEncoder enc(s);
  std::vector<int> clockAt;
  std::vector<int> minutes;
  // A group lasts 104 / 1187.5 s = 87.6 ms. Group 11 starts at 0.96 s, still before the minute, so
  // group 12 is the first that can carry it.
  for (int i = 0; i < 800; i++)  // 70 s
  {
    const cRdsGroup g = enc.NextGroup();
    if (g.TypeName() == "4A")
    {
      clockAt.push_back(i);
      minutes.push_back((g.m_Blocks[3] >> 6) & 0x3F);
    }
  }
  // minute boundaries at 1 s and 61 s: groups 12 (1.05 s) and 697 (61.04 s)
  EXPECT_EQ(clockAt, (std::vector<int>{0, 12, 697}));
  // The first 4A gives the running minute, 12:30, although it ends one second later.
  EXPECT_EQ(minutes, (std::vector<int>{30, 31, 32}));
}

TEST(FmgenRdsEncoder, ExplicitGroupsAndRawAndOdaSlots)
{
  cRdsSchedule sched;
  // Explicit groups replace the slot cycle and go out as given, without the station's PI; after
  // the last one the list starts over.
  sched.m_ExplicitGroups = {cRdsGroup(1, 2, 3, 4), cRdsGroup(5, 6, 7, 8)};
  cRdsEncoder enc(TestStation(), sched);
  EXPECT_EQ(enc.NextGroup(), cRdsGroup(1, 2, 3, 4));
  EXPECT_EQ(enc.NextGroup(), cRdsGroup(5, 6, 7, 8));
  EXPECT_EQ(enc.NextGroup(), cRdsGroup(1, 2, 3, 4));

  cRdsStation s = TestStation();
  s.m_RawGroups = {cRdsGroup(0xAAAA, 0xF000, 1, 2)};
  s.m_OdaAnnouncements = {{16, 0xCD46, 0}, {4, 0x4BD7, 0}};
  // Commas and blanks both separate, and lower case is accepted: "3a" comes back as "3A".
  ASSERT_TRUE(cRdsSchedule::ParseSlots("3a, raw 3A 8A", sched.m_Slots));
  // Emptied so that the slots just parsed drive the second encoder.
  sched.m_ExplicitGroups.clear();
  cRdsEncoder e2(s, sched);
  EXPECT_EQ(e2.Slots(), (std::vector<std::string>{"3A", "RAW", "3A"}));  // no 8A payloads
  // The two 3A slots take the two announcements in turn, here the first and after the RAW slot the
  // second.
  EXPECT_EQ(e2.NextGroup().m_Blocks[3], 0xCD46);
  EXPECT_EQ(e2.NextGroup(), cRdsGroup(0xAAAA, 0xF000, 1, 2));
  EXPECT_EQ(e2.NextGroup().m_Blocks[3], 0x4BD7);
  std::vector<std::string> slots;
  // One bad token fails the whole list, even after a valid 0A; a list of separators alone fails
  // too.
  EXPECT_FALSE(cRdsSchedule::ParseSlots("0A 5Z", slots));
  EXPECT_FALSE(cRdsSchedule::ParseSlots(" , ", slots));
}

TEST(FmgenRdsEncoder, AlternativeFrequenciesUseMethodA)
{
  cRdsStation s = TestStation();
  s.m_AfCodes = {10, 20, 30};
  cRdsSchedule sched;
  sched.m_Slots = {"0A"};
  cRdsEncoder enc(s, sched);
  // The first byte is 224 plus the number of codes, 3 here. With it the list is four bytes, two
  // per group, so the third group starts over.
  EXPECT_EQ(enc.NextGroup().m_Blocks[2], (227 << 8) | 10);
  EXPECT_EQ(enc.NextGroup().m_Blocks[2], (20 << 8) | 30);
  EXPECT_EQ(enc.NextGroup().m_Blocks[2], (227 << 8) | 10);
  cRdsEncoder none(TestStation(), sched);
  // An empty list gives 224 + 0 = 0xE0 in the high byte.
  EXPECT_EQ(none.NextGroup().m_Blocks[2], 0xE0CD);
}

TEST(FmgenRdsCharset, Utf8ConvertsToRdsBytesAndBack)
{
  const std::string rds = cRdsCharset::FromUtf8("Zürich é");
  // Ten UTF-8 bytes become eight RDS bytes, one per character.
  EXPECT_EQ(rds, std::string("Z\x99rich \x82"));
  EXPECT_EQ(cRdsCharset::ToUtf8(rds), "Zürich é");
  EXPECT_EQ(cRdsCharset::FromUtf8("a\xC3"), "a?");  // truncated sequence
  EXPECT_EQ(cRdsCharset::FromUtf8("€"), "\xA9");
  // Each character without a code gives one question mark, not one per UTF-8 byte.
  EXPECT_EQ(cRdsCharset::FromUtf8("☺中"), "??");  // no codes for these
  // Every character of the table survives a round trip.
  for (int b = 0x20; b < 256; b++)
  {
    const std::string one(1, static_cast<char>(b));
    const std::string utf8 = cRdsCharset::ToUtf8(one);
    // A code shown as a space cannot be told from 0x20 on the way back, so such codes are left
    // out.
    if (utf8 != " ")
    {
      EXPECT_EQ(cRdsCharset::FromUtf8(utf8), one) << b;
    }
  }
}
