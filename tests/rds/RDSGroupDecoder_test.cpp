// The RDS group decoder: groups in, UECP frames out through a real receiver's UECP buffer.

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RDSGroupDecoder.h"
#include "UecpStationInfo.h"
#include "support/RdsDecoderHarness.h"

namespace
{
using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

constexpr uint16_t PI = 0x1234;

uint16_t B(int type, char version, int bits, int pty = 5, bool tp = false)
{
  return cRdsDecoderHarness::BlockB(type, version, pty, bits, tp);
}

uint16_t Word(const std::string& text, size_t pos)
{
  return static_cast<uint16_t>((static_cast<uint8_t>(text[pos]) << 8) |
                               static_cast<uint8_t>(text[pos + 1]));
}

Bytes Service(uint8_t mec, Bytes data)
{
  data.insert(data.begin(), {mec, 0x00, 0x01});
  return data;
}

Bytes Text(uint8_t mec, const std::string& text)
{
  return Service(mec, Bytes(text.begin(), text.end()));
}

// A decoder whose station (PI and PTY 5) is already announced and taken.
class RDSGroupDecoderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    rig.Group(PI, B(15, 'B', 0), 0, 0);
    ASSERT_EQ(rig.TakeMessages().size(), 2u);
  }

  // One PS segment; `name` is the whole 8-character name.
  void PsSegment(int segment, const std::string& name, int flags = 0, uint16_t pi = PI)
  {
    rig.Group(pi, B(0, 'A', flags | segment), 0, Word(name, 2 * segment));
  }

  cRdsDecoderHarness rig;
};
}  // namespace

TEST(RDSGroupDecoderFrame, CrcCheckValue)
{
  const char digits[] = "123456789";
  EXPECT_EQ(cRDSGroupDecoder::Crc16(reinterpret_cast<const unsigned char*>(digits), 9), 0xD64E);
}

TEST(RDSGroupDecoderFrame, ProgrammeTypeExample)
{
  // PI 0 is the value after a reset, so the first frame is the PTY element, sequence count 0.
  cRdsDecoderHarness rig;
  rig.Group(0x0000, B(15, 'B', 0, 10), 0, 0);
  EXPECT_EQ(rig.TakeBytes(),
            (Bytes{0xFE, 0x00, 0x00, 0x00, 0x04, 0x07, 0x00, 0x01, 0x0A, 0x84, 0x91, 0xFF}));
}

TEST(RDSGroupDecoderFrame, FirstStationPiComesFirstStuffedThenItsPty)
{
  cRdsDecoderHarness rig;
  rig.Group(0xD3FE, B(15, 'B', 0, 0), 0, 0);
  const Bytes bytes = rig.TakeBytes();
  // PI low byte first: 0xFE stuffed as FD 01.
  ASSERT_GE(bytes.size(), 11u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 11),
            (Bytes{0xFE, 0x00, 0x00, 0x00, 0x05, 0x01, 0x00, 0x01, 0xFD, 0x01, 0xD3}));

  // A PTY of 0 goes out for the first station too; the next station with the same PTY only
  // announces its PI.
  rig.Group(0xD3FE, B(15, 'B', 0, 0), 0, 0);
  rig.Group(0x5001, B(15, 'B', 0, 0), 0, 0);
  cUecpParser parser;
  std::vector<UecpFrame> frames;
  parser.Feed(bytes.data(), bytes.size(), frames);
  for (UecpFrame& frame : rig.TakeFrames())
    frames.push_back(frame);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].message, Service(0x01, {0xFE, 0xD3}));
  EXPECT_EQ(frames[1].message, Service(0x07, {0x00}));
  EXPECT_EQ(frames[2].message, Service(0x01, {0x01, 0x50}));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(frames[i].sequence, i);
}

TEST_F(RDSGroupDecoderTest, Type0SendsTaTpMsOnChangeAndDiOnceAssembled)
{
  // Bits of block B: TA bit 4, MS bit 3, DI bit 2, segment bits 1-0; TP is bit 10.
  const std::string ps = "ABCDEFGH";
  const struct
  {
    bool tp;
    int ta, ms, di, segment;
    Messages expected;
  } steps[] = {
    {true, 0, 1, 1, 0, {Service(0x03, {0x02}), Service(0x05, {0x01})}},
    {true, 0, 1, 0, 1, {}},
    {true, 0, 1, 0, 2, {}},
    {true, 0, 1, 1, 3, {Service(0x04, {0x09}), Text(0x02, ps)}},  // fourth group: DI 1001
    {true, 1, 1, 1, 0, {Service(0x03, {0x03})}},
    {true, 1, 0, 0, 1, {Service(0x05, {0x00})}},
    {true, 1, 0, 1, 2, {}},                       // DI now 1011, three groups since
    {true, 1, 0, 1, 3, {Service(0x04, {0x0B})}},  // the fourth; the same PS is not resent
    {true, 1, 0, 1, 0, {}},
    {false, 1, 0, 1, 1, {Service(0x03, {0x01})}},
  };
  int n = 0;
  for (const auto& s : steps)
  {
    rig.Group(PI, B(0, 'A', s.ta << 4 | s.ms << 3 | s.di << 2 | s.segment, 5, s.tp), 0,
              Word(ps, 2 * s.segment));
    EXPECT_EQ(rig.TakeMessages(), s.expected) << "step " << n;
    ++n;
  }
}

TEST_F(RDSGroupDecoderTest, PsSentOnceCompleteInAnyOrderAndAgainAfterStationChange)
{
  const std::string name = "RADIO 1 ";
  const std::vector<int> orders[] = {
    {0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 2, 3, 1}, {1, 3, 1, 0, 3, 2}};
  uint16_t pi = PI;
  for (const auto& order : orders)
  {
    pi = static_cast<uint16_t>(pi + 1);  // a new station: the same name is sent again
    int seen = 0, sent = 0;
    for (int segment : order)
    {
      seen |= 1 << segment;
      PsSegment(segment, name, 0, pi);
      const Messages messages = rig.TakeMessages();
      const bool hasPs = !messages.empty() && messages.back() == Text(0x02, name);
      EXPECT_EQ(hasPs, seen == 15 && !sent);
      sent += hasPs;
    }
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(rig.Receiver().GetStationName(), "RADIO 1");
    // The whole name once more: not sent again.
    for (int segment = 0; segment < 4; ++segment)
      PsSegment(segment, name, 0, pi);
    for (const Bytes& m : rig.TakeMessages())
      EXPECT_NE(m[0], 0x02);
  }
}

TEST_F(RDSGroupDecoderTest, StationNameIsUtf8UpToAZeroWhilePsCarriesTheBroadcastBytes)
{
  const struct
  {
    std::string ps;
    std::string stationName;
  } cases[] = {
    {"R\x97ST\x91   ", "R\xC3\xB6ST\xC3\xA4"},  // ö and ä
    {"  \xD7"
     "3    ",
     "\xC3\x96"
     "3"},  // Ö3, blanks trimmed
    {std::string("AB\0DEFGH", 8), "AB"},
  };
  for (const auto& c : cases)
  {
    for (int segment = 0; segment < 4; ++segment)
      PsSegment(segment, c.ps);
    const Messages messages = rig.TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), Text(0x02, c.ps));
    EXPECT_EQ(rig.Receiver().GetStationName(), c.stationName);
  }
}

TEST(RDSGroupDecoderRadioText, SegmentsAndFlags)
{
  // Each group: version, A/B flag, segment. Characters come from a pattern by position, so a
  // segment always carries the same characters.
  const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
  struct G
  {
    char version;
    int flag, segment;
  };
  struct Sent
  {
    size_t group;
    int flag;
    std::string text;
  };
  const std::string spaces(64, ' ');
  const std::string first16 = a.substr(0, 16) + spaces.substr(16);
  const std::string first32 = a.substr(0, 32) + spaces.substr(32);
  // 64 characters under flag 0, then a 2B text under flag 1; the segment 0 that starts the 2B
  // text sends the 2A text.
  std::vector<G> twoTexts;
  twoTexts.reserve(32);
  for (int s = 0; s < 16; ++s)
    twoTexts.push_back({'A', 0, s});
  for (int s = 0; s < 16; ++s)
    twoTexts.push_back({'B', 1, s});
  twoTexts.push_back({'B', 1, 0});
  std::vector<G> longRun(40, {'A', 0, 1});
  longRun.insert(longRun.begin(), {'A', 0, 0});
  longRun.push_back({'A', 0, 0});
  const struct
  {
    const char* name;
    std::vector<G> groups;
    std::vector<Sent> sent;
  } cases[] = {
    {"four segments, unreceived characters are spaces",
     {{'A', 1, 0}, {'A', 1, 1}, {'A', 1, 2}, {'A', 1, 3}, {'A', 1, 0}},
     {{4, 1, first16}}},
    {"a repeated segment restarts collection",
     {{'A', 0, 0},
      {'A', 0, 1},
      {'A', 0, 2},
      {'A', 0, 2},
      {'A', 0, 3},
      {'A', 0, 0},
      {'A', 0, 1},
      {'A', 0, 2},
      {'A', 0, 3},
      {'A', 0, 0}},
     {{9, 0, first16}}},
    {"a single segment is never sent", {{'A', 0, 0}, {'A', 0, 0}, {'A', 0, 0}}, {}},
    {"the same text again at every second boundary",
     {{'A', 0, 0}, {'A', 0, 1}, {'A', 0, 0}, {'A', 0, 1}, {'A', 0, 0}, {'A', 0, 1}, {'A', 0, 0}},
     {{2, 0, a.substr(0, 8) + spaces.substr(8)}, {6, 0, a.substr(0, 8) + spaces.substr(8)}}},
    {"a long run of repeats", longRun, {}},
    {"2B fills 32 characters; after an A/B change the rest are spaces",
     twoTexts,
     {{16, 0, a}, {32, 1, first32}}},
  };
  for (const auto& c : cases)
  {
    const std::vector<G>& groups = c.groups;
    const std::vector<Sent>& sent = c.sent;
    cRdsDecoderHarness fresh;
    size_t next = 0;
    for (size_t i = 0; i < groups.size(); ++i)
    {
      const G& g = groups[i];
      const int s = g.segment;
      if (g.version == 'A')
        fresh.Group(PI, B(2, 'A', g.flag << 4 | s), Word(a, 4 * s), Word(a, 4 * s + 2));
      else
        fresh.Group(PI, B(2, 'B', g.flag << 4 | s), PI, Word(a, 2 * s));
      for (const Bytes& m : fresh.TakeMessages())
      {
        if (m[0] != 0x0A)
          continue;
        ASSERT_LT(next, sent.size()) << c.name << ": unexpected text at group " << i;
        EXPECT_EQ(i, sent[next].group) << c.name;
        Bytes expected = Service(0x0A, {0x41, static_cast<uint8_t>(sent[next].flag)});
        expected.insert(expected.end(), sent[next].text.begin(), sent[next].text.end());
        EXPECT_EQ(m, expected) << c.name;
        ++next;
      }
    }
    EXPECT_EQ(next, sent.size()) << c.name;
  }
}

TEST_F(RDSGroupDecoderTest, OpenDataAnnouncementRoutesGroupsToTheOdaElementAndBack)
{
  const uint16_t b8A = B(8, 'A', 0x0A);
  const Bytes tmc = {0x30, 0x06, 0x00, 0x0A, 0x55, 0x66, 0x77, 0x88};
  const Bytes oda = {0x46, 0x07, 0xCD, 0x46, static_cast<uint8_t>(b8A & 0xFF),
                     0x55, 0x66, 0x77, 0x88};
  const struct
  {
    uint16_t b, c, d;
    Messages expected;
  } steps[] = {
    {b8A, 0x5566, 0x7788, {tmc}},
    {B(11, 'A', 0), 0, 0, {}},  // 11A carries nothing unannounced
    {B(3, 'A', 16), 0x1234, 0xCD46, {{0x40, 16, 0xCD, 0x46, 0x00, 0x12, 0x34, 0x00}}},
    {b8A, 0x5566, 0x7788, {oda}},
    {B(3, 'A', 16), 0x0000, 0x1234, {{0x40, 16, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00}}},
    {b8A, 0x5566, 0x7788, {tmc}},
  };
  int n = 0;
  for (const auto& s : steps)
  {
    rig.Group(PI, s.b, s.c, s.d);
    EXPECT_EQ(rig.TakeMessages(), s.expected) << "step " << n++;
  }
}

TEST_F(RDSGroupDecoderTest, OnlyOpenDataGroupTypesGoToAnAnnouncedApplication)
{
  const std::set<std::string> openData = {"3B",  "4B",  "5A",  "5B",  "6A", "6B",  "7A",
                                          "7B",  "8A",  "8B",  "9A",  "9B", "10B", "11A",
                                          "11B", "12A", "12B", "13A", "13B"};
  for (int t = 0; t < 32; ++t)
  {
    const std::string name = std::to_string(t >> 1) + ((t & 1) ? "B" : "A");
    cRdsDecoderHarness fresh;
    fresh.Group(PI, B(3, 'A', t), 0, 0xCD46);
    fresh.TakeMessages();
    fresh.Group(PI, B(t >> 1, (t & 1) ? 'B' : 'A', 0), 0, 0);
    bool oda = false;
    for (const Bytes& m : fresh.TakeMessages())
      oda |= m[0] == 0x46;
    EXPECT_EQ(oda, openData.count(name) == 1) << name;
  }
}

TEST_F(RDSGroupDecoderTest, RadioTextPlusFollowsOnlyTheTextJustSent)
{
  const uint16_t b11A = B(11, 'A', 0x15);
  const Bytes tags = {
    0x46, 0x08, 0x4B, 0xD7, static_cast<uint8_t>(b11A >> 8), static_cast<uint8_t>(b11A & 0xFF),
    0x11, 0x22, 0x33, 0x44};
  rig.Group(PI, B(3, 'A', 22), 0x0000, 0x4BD7);  // RadioText+ on group 11A
  rig.TakeMessages();
  const struct
  {
    uint16_t b;
    Messages expected;
  } steps[] = {
    {b11A, {}},  // no text sent yet
    {B(2, 'A', 0), {}},   {B(2, 'A', 1), {}},
    {B(2, 'A', 0), {{}}},                      // the text goes out (checked by its code below)
    {b11A, {tags}},       {b11A, {}},          // once per text
    {B(2, 'A', 1), {}},   {B(2, 'A', 0), {}},  // mask check fails: nothing sent, so no tags either
    {b11A, {}},
  };
  int n = 0;
  for (const auto& s : steps)
  {
    rig.Group(PI, s.b, 0x1122, 0x3344);
    const Messages messages = rig.TakeMessages();
    if (s.expected.size() == 1 && s.expected[0].empty())
    {
      ASSERT_EQ(messages.size(), 1u) << "step " << n;
      EXPECT_EQ(messages[0][0], 0x0A);
    }
    else
      EXPECT_EQ(messages, s.expected) << "step " << n;
    ++n;
  }
}

TEST_F(RDSGroupDecoderTest, ClockDate)
{
  const struct
  {
    int mjd, hour, minute, offset;
    int year, month, day;
  } cases[] = {
    {58849, 12, 30, 0x02, 20, 1, 1},  {51544, 0, 0, 0x00, 0, 1, 1},
    {60369, 23, 59, 0x22, 24, 2, 29}, {60370, 16, 5, 0x01, 24, 3, 1},
    {15079, 8, 15, 0x00, 0, 3, 1},    {88068, 1, 2, 0x3F, 99, 12, 31},
  };
  for (const auto& c : cases)
  {
    const uint16_t b = B(4, 'A', (c.mjd >> 15) & 0x03);
    const uint16_t cw = static_cast<uint16_t>(((c.mjd & 0x7FFF) << 1) | (c.hour >> 4));
    const uint16_t d = static_cast<uint16_t>(((c.hour & 0x0F) << 12) | (c.minute << 6) | c.offset);
    rig.Group(PI, b, cw, d);
    const Bytes expected = {0x0D,
                            static_cast<uint8_t>(c.year),
                            static_cast<uint8_t>(c.month),
                            static_cast<uint8_t>(c.day),
                            static_cast<uint8_t>(c.hour),
                            static_cast<uint8_t>(c.minute),
                            0,
                            0,
                            static_cast<uint8_t>(c.offset)};
    EXPECT_EQ(rig.TakeMessages(), Messages{expected}) << "MJD " << c.mjd;
  }
}

TEST_F(RDSGroupDecoderTest, ProgrammeItemNumberSlowLabellingAndPtyn)
{
  const struct
  {
    uint16_t b, c, d;
    Messages expected;
  } steps[] = {
    {B(1, 'A', 0), 0x8123, 0xABCD, {Service(0x06, {0xAB, 0xCD}), {0x1A, 0x00, 0x01, 0x23}}},
    {B(1, 'A', 0), 0x3456, 0xABCD, {{0x1A, 0x00, 0x34, 0x56}}},
    {B(1, 'B', 0), PI, 0xABCE, {Service(0x06, {0xAB, 0xCE})}},
    {B(10, 'A', 0x00), Word("ROCK", 0), Word("ROCK", 2), {Text(0x3A, "ROCK    ")}},
    {B(10, 'A', 0x01), Word("  80", 0), Word("  80", 2), {Text(0x3A, "ROCK  80")}},
    {B(10, 'A', 0x11), Word("JAZZ", 0), Word("JAZZ", 2), {Text(0x3A, "    JAZZ")}},
  };
  int n = 0;
  for (const auto& s : steps)
  {
    rig.Group(PI, s.b, s.c, s.d);
    EXPECT_EQ(rig.TakeMessages(), s.expected) << "step " << n++;
  }
}

TEST_F(RDSGroupDecoderTest, NothingSentWhileADialogIsRegistered)
{
  // Two frames went out in SetUp. While registered, a TA/TP, an MS and a PTY value are taken
  // in unsent, as is every other element. (The dummy dialog is never touched: no PS completes.)
  int dummy = 0;
  rig.Receiver().RegisterDialog(reinterpret_cast<cChannelSettings*>(&dummy));
  const uint16_t groups[][4] = {
    {PI, B(0, 'A', 0x10 | 1, 7, true), 0, 0},
    {PI, B(2, 'A', 0, 7), 0, 0},
    {PI, B(2, 'A', 1, 7), 0, 0},
    {PI, B(2, 'A', 0, 7), 0, 0},
    {PI, B(4, 'A', 0, 7), 0, 0},
    {PI, B(8, 'A', 0, 7), 0, 0},
    {PI, B(10, 'A', 0, 7), 0, 0},
    {PI, B(1, 'A', 0, 7), 0, 0},
    {PI, B(3, 'A', 16, 7), 0, 0xCD46},
    {PI, B(8, 'A', 0, 7), 0, 0},
  };
  for (const auto& g : groups)
    rig.Group(g[0], g[1], g[2], g[3]);
  EXPECT_TRUE(rig.TakeBytes().empty());

  // After the dialog the sequence count goes on from 2, and only the changed MS goes out:
  // the unchanged TA/TP and PTY count as sent.
  rig.Receiver().RegisterDialog(nullptr);
  rig.Group(PI, B(0, 'A', 0x10 | 0x08 | 2, 7, true), 0, 0);
  const std::vector<UecpFrame> frames = rig.TakeFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].sequence, 2);
  EXPECT_EQ(frames[0].message, Service(0x05, {0x01}));
}

TEST_F(RDSGroupDecoderTest, PendingBytesStopAtTheBufferLimit)
{
  // Clock frames until the receiver refuses them: it takes frames while no more than
  // 16 384 bytes are pending, so the buffer ends just above the limit and holds whole frames.
  const int groups = 2000;
  for (int i = 0; i < groups; ++i)
    rig.Group(PI, B(4, 'A', 0), 0x1234, 0x5678);
  const size_t pending = rig.Receiver().Packets().GetPendingUECPSize();
  EXPECT_GT(pending, cPacketSource::MAX_UECP_PENDING);
  EXPECT_LE(pending, cPacketSource::MAX_UECP_PENDING + 2 * 17);
  const std::vector<UecpFrame> frames = rig.TakeFrames();
  ASSERT_GT(frames.size(), 900u);
  ASSERT_LT(frames.size(), static_cast<size_t>(groups));
  for (size_t i = 0; i < frames.size(); ++i)
    ASSERT_EQ(frames[i].sequence, static_cast<uint8_t>(i + 2));

  // Refused frames still count: the next frame shows the gap.
  rig.Group(PI, B(4, 'A', 0), 0x1234, 0x5678);
  const std::vector<UecpFrame> after = rig.TakeFrames();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].sequence, static_cast<uint8_t>(groups + 2));
}

TEST(RDSGroupDecoderRandom, AnyGroupsGiveOnlyValidFramesOfKnownElements)
{
  std::mt19937 random(20240229);
  std::uniform_int_distribution<int> word(0, 0xFFFF);
  cRdsDecoderHarness rig;
  cUecpStationInfo info;
  const uint16_t stations[] = {0x1234, 0xD3FE, 0xFFFF, 0x0000};
  size_t frames = 0;
  for (int i = 0; i < 20000; ++i)
  {
    // Mostly one station, so that texts and names get completed; now and then another.
    const uint16_t a =
      (i % 997 == 0) ? static_cast<uint16_t>(word(random)) : stations[(i / 3000) % 4];
    rig.Group(a, static_cast<uint16_t>(word(random)), static_cast<uint16_t>(word(random)),
              static_cast<uint16_t>(word(random)));
    if (i % 50 == 49)
    {
      for (const UecpFrame& frame : rig.TakeFrames())
      {
        ASSERT_NE(info.Apply(frame), 0) << "element " << int(frame.message[0]);
        ++frames;
      }
    }
  }
  EXPECT_GT(frames, 20000u);
}
