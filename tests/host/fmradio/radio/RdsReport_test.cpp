// cRdsReport: station information from the air as text for a terminal and as JSON.

#include <gtest/gtest.h>

#include "RdsReport.h"

using VantrelFm::cRdsReport;

TEST(RdsReport, TextFromTheAirCannotReachTheTerminalAsControls)
{
  const struct
  {
    std::string in, out;
  } cases[] = {
    {"VANTREL", "VANTREL"},
    {"A\x1b[2JB", "A?[2JB"},  // an escape sequence that would clear the screen
    {"\r\n\t\x7f", "????"},
    {"\xc2\x9b"
     "31m",
     "?31m"},                                          // U+009B, the one-byte CSI of C1
    {"Caf\xc3\xa9 \xc2\xa0", "Caf\xc3\xa9 \xc2\xa0"},  // é and a no-break space stay
  };
  for (const auto& c : cases)
    EXPECT_EQ(cRdsReport::Printable(c.in), c.out) << c.in;

  RdsStationInfo info;
  info.hasPS = true;
  info.ps = "X\x1b]0;owned\x07";
  EXPECT_EQ(cRdsReport::Describe(UECP_PS, info), "PS \"X?]0;owned?\"");
}

TEST(RdsReport, JsonHoldsWhatWasReceived)
{
  RdsStationInfo info;
  EXPECT_TRUE(cRdsReport::Json(info).empty());

  info.hasPI = true;
  info.pi = 0xD3FE;
  info.hasPS = true;
  info.ps = "BAD\xff";  // not UTF-8: the dump replaces it rather than failing
  info.pty = 10;
  info.tp = 1;
  info.ta = 0;
  info.ms = 0;
  const nlohmann::ordered_json json = cRdsReport::Json(info);
  EXPECT_EQ(json["pi"], "D3FE");
  EXPECT_EQ(json["pty_name"], "Pop music");
  EXPECT_EQ(json["tp"], true);
  EXPECT_EQ(json["ta"], false);
  EXPECT_EQ(json["ms"], "speech");
  EXPECT_FALSE(json.contains("rt"));
  const std::string text =
    json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  EXPECT_NE(text.find("BAD\xef\xbf\xbd"), std::string::npos) << text;
}

// In North America (the region's de-emphasis is 75 µs) stations send RBDS: programme types have
// other names, and a K or W station's PI carries its call letters. Elsewhere the RDS table
// holds and a PI is only its number.
TEST(RdsReport, NorthAmericanStationsAreToldAsRbds)
{
  const struct
  {
    uint16_t pi;
    const char* letters;  // in North America
  } cases[] = {
    {0x1000, "KAAA"}, {0x54A7, "KZZZ"}, {0x54A8, "WAAA"}, {0x8E1B, "WVTR"},
    {0x994F, "WZZZ"}, {0x0FFF, ""},     {0x9950, ""},     {0xD3FE, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cRdsReport::CallLetters(c.pi), "") << c.pi;
  EXPECT_STREQ(cRdsReport::PtyName(9), "Varied");
  EXPECT_EQ(cRdsReport::PiText(0x54A8), "54A8");

  cRdsReport::SetNorthAmerica(true);
  for (const auto& c : cases)
    EXPECT_EQ(cRdsReport::CallLetters(c.pi), c.letters) << c.pi;
  EXPECT_STREQ(cRdsReport::PtyName(9), "Top 40");
  EXPECT_STREQ(cRdsReport::PtyName(31), "Emergency");
  EXPECT_STREQ(cRdsReport::PtyName(32), "");
  RdsStationInfo info;
  info.hasPI = true;
  info.pi = 0x8E1B;
  info.pty = 5;
  EXPECT_EQ(cRdsReport::Describe(UECP_PI, info), "PI 8E1B (WVTR)");
  EXPECT_EQ(cRdsReport::Describe(UECP_PTY, info), "PTY 5 (Rock)");
  const nlohmann::ordered_json json = cRdsReport::Json(info);
  EXPECT_EQ(json["pi"], "8E1B");
  EXPECT_EQ(json["call_letters"], "WVTR");
  EXPECT_EQ(json["pty_name"], "Rock");
  cRdsReport::SetNorthAmerica(false);
}
