// Round trip: RDS groups through the add-on's group decoder and receiver, the UECP stream through
// the host-side parser, back to the station's values.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UecpStationInfo.h"
#include "support/RdsDecoderHarness.h"

namespace
{
uint16_t Word(const std::string& text, size_t pos)
{
  return static_cast<uint16_t>((static_cast<uint8_t>(text[pos]) << 8) |
                               static_cast<uint8_t>(text[pos + 1]));
}

uint16_t B(int type, char version, int bits, bool tp = true)
{
  return cRdsDecoderHarness::BlockB(type, version, 10, bits, tp);
}

class UecpStationInfoTest : public ::testing::Test
{
protected:
  void Group(uint16_t b, uint16_t c, uint16_t d, uint16_t pi = 0xD3FE)
  {
    rig.Group(pi, b, c, d);
    for (const UecpFrame& frame : rig.TakeFrames())
      elements.insert(info.Apply(frame));
  }

  cRdsDecoderHarness rig;
  cUecpStationInfo info;
  std::set<int> elements;
};
}  // namespace

TEST_F(UecpStationInfoTest, EveryElementOfTheDecoderRoundTrips)
{
  // PS "Ö3" centred, TA and TP set, speech, DI bits 0101 (segments 1 and 3).
  const std::string ps = "  \xD7"
                         "3    ";
  for (int s = 0; s < 4; ++s)
    Group(B(0, 'A', 0x10 | ((s & 1) << 2) | s), 0, Word(ps, 2 * s));
  Group(B(1, 'A', 0), 0x8123, 0xABCD);  // slow labelling with the linkage bit, PIN

  // RadioText "Grüezi mitenand" under flag 1, then RadioText+ on 11A: title "Grüezi" at 0,
  // artist "mitenand" at 7.
  const std::string rt = "Gr\x99"
                         "ezi mitenand\x0D ";
  Group(B(3, 'A', 22), 0x0000, 0x4BD7);
  for (int s : {0, 1, 2, 3, 0})
    Group(B(2, 'A', 0x10 | s), Word(rt, 4 * s), Word(rt, 4 * s + 2));
  Group(B(11, 'A', 0x18), (1 << 13) | (0 << 7) | (5 << 1) | 0, (4 << 11) | (7 << 5) | 7);

  Group(B(4, 'A', 58849 >> 15), ((58849 & 0x7FFF) << 1) | (12 >> 4),
        ((12 & 0xF) << 12) | (30 << 6) | 0x22);
  Group(B(8, 'A', 0x0A), 0x5566, 0x7788);
  const std::string ptyn = "Schl\x91ger";
  Group(B(10, 'A', 0), Word(ptyn, 0), Word(ptyn, 2));
  Group(B(10, 'A', 1), Word(ptyn, 4), Word(ptyn, 6));
  Group(B(3, 'A', 16), 0x0C01, 0xCD46);  // TMC as open data on 8A
  Group(B(8, 'A', 0x0B), 0x1122, 0x3344);

  EXPECT_EQ(elements, (std::set<int>{UECP_PI, UECP_PS, UECP_TA_TP, UECP_DI, UECP_MS, UECP_PIN,
                                     UECP_PTY, UECP_RT, UECP_CLOCK, UECP_SLOW_LABELLING, UECP_TMC,
                                     UECP_PTYN, UECP_ODA_CONFIG, UECP_ODA_DATA}));
  EXPECT_EQ(info.RejectedElements(), 0u);

  const RdsStationInfo& s = info.Info();
  EXPECT_EQ(s.pi, 0xD3FE);
  EXPECT_EQ(s.ps, "\xC3\x96"
                  "3");
  EXPECT_EQ(std::string(s.psRaw.begin(), s.psRaw.end()), ps);
  EXPECT_EQ(s.pty, 10);
  EXPECT_EQ(s.tp, 1);
  EXPECT_EQ(s.ta, 1);
  EXPECT_EQ(s.ms, 0);
  EXPECT_EQ(s.di, 0x5);
  EXPECT_EQ(s.pin, 0xABCD);
  EXPECT_EQ(s.slowLabelling, 0x0123);
  EXPECT_EQ(s.radioText, "Gr\xC3\xBC"
                         "ezi mitenand");
  EXPECT_EQ(s.radioTextAB, 1);
  EXPECT_EQ(s.radioTextRaw.size(), 64u);
  ASSERT_EQ(s.rtPlusTags.size(), 2u);
  EXPECT_EQ(s.rtPlusTags[0].contentType, 1);
  EXPECT_EQ(info.TagText(s.rtPlusTags[0]), "Gr\xC3\xBC"
                                           "ezi");
  EXPECT_EQ(s.rtPlusTags[1].contentType, 4);
  EXPECT_EQ(info.TagText(s.rtPlusTags[1]), "mitenand");
  EXPECT_TRUE(s.rtPlusItemToggle);
  EXPECT_TRUE(s.rtPlusItemRunning);
  EXPECT_EQ(s.clock.yearOfCentury, 20);
  EXPECT_EQ(s.clock.month, 1);
  EXPECT_EQ(s.clock.day, 1);
  EXPECT_EQ(s.clock.hour, 12);
  EXPECT_EQ(s.clock.minute, 30);
  EXPECT_EQ(s.clock.offsetHalfHours, -2);
  EXPECT_EQ(s.tmcBits, 0x0A);
  EXPECT_EQ(s.tmcC, 0x5566);
  EXPECT_EQ(s.tmcD, 0x7788);
  EXPECT_EQ(s.ptyn, "Schl\xC3\xA4ger");
  ASSERT_EQ(s.odaConfigs.size(), 2u);
  EXPECT_EQ(s.odaConfigs[0].groupType, 22);
  EXPECT_EQ(s.odaConfigs[0].aid, 0x4BD7);
  EXPECT_EQ(s.odaConfigs[1].groupType, 16);
  EXPECT_EQ(s.odaConfigs[1].aid, 0xCD46);
  EXPECT_EQ(s.odaConfigs[1].message, 0x0C01);
  EXPECT_EQ(s.odaAid, 0xCD46);
  EXPECT_EQ(s.odaData, (std::vector<uint8_t>{static_cast<uint8_t>(B(8, 'A', 0x0B) & 0xFF), 0x11,
                                             0x22, 0x33, 0x44}));

  // A new station starts afresh; its PTY, the same as before, is not sent again and is kept.
  Group(B(15, 'B', 0), 0, 0, 0x6201);
  EXPECT_EQ(info.Info().pi, 0x6201);
  EXPECT_FALSE(info.Info().hasPS);
  EXPECT_FALSE(info.Info().hasRadioText);
  EXPECT_TRUE(info.Info().odaConfigs.empty());
  EXPECT_EQ(info.Info().pty, 10);
}

TEST(UecpStationInfo, MalformedElementsAreRejectedAndChangeNothing)
{
  const std::vector<std::vector<uint8_t>> messages = {
    {},
    {0x99, 0x00},                                   // unknown element
    {0x01, 0x00, 0x01, 0x34},                       // PI one byte short
    {0x07, 0x00, 0x01, 0x20},                       // PTY above 31
    {0x0A, 0x00, 0x01, 0x42, 0x00},                 // RT longer than its element
    {0x0A, 0x00, 0x01, 0x05, 0x00, 'a', 'b', 'c'},  // RT shorter than its length byte
    {0x46, 0x09, 0x4B, 0xD7, 0x00},                 // ODA data length beyond the message
  };
  cUecpStationInfo info;
  for (const auto& message : messages)
  {
    UecpFrame frame;
    frame.message = message;
    EXPECT_EQ(info.Apply(frame), 0);
  }
  EXPECT_EQ(info.RejectedElements(), messages.size());
  EXPECT_FALSE(info.Info().hasPI);
  EXPECT_EQ(info.Info().pty, -1);
  EXPECT_FALSE(info.Info().hasRadioText);
  EXPECT_FALSE(info.Info().hasOdaData);
}
