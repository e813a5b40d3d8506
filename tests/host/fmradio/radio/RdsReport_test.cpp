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
