// The RDS basic character set: the code table against the reference table in resources/, and
// the UTF-8 it produces.

#include <iconv.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RDSCharset.h"

namespace
{
// Code points of the reference table, indexed by byte code.
std::vector<char32_t> ReadReferenceTable()
{
  std::ifstream file(std::string(VANTREL_SOURCE_DIR) + "/resources/rds-charset.tsv");
  std::vector<char32_t> table(256, 0xFFFFFFFF);
  std::string line;
  while (std::getline(file, line))
  {
    if (line.rfind("0x", 0) != 0)
      continue;
    std::istringstream fields(line);
    std::string code, unicode;
    fields >> code >> unicode;
    table.at(std::stoul(code, nullptr, 16)) =
      static_cast<char32_t>(std::stoul(unicode.substr(2), nullptr, 16));
  }
  return table;
}

// UTF-8 to code points by the C library, independent of the code under test.
std::u32string DecodeUtf8(const std::string& text)
{
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  EXPECT_NE(
    cd, reinterpret_cast<iconv_t>(-1));  // NOLINT(performance-no-int-to-ptr): iconv's error value
  std::string in = text;
  std::vector<char> out(text.size() * 4 + 4);
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  EXPECT_NE(result, static_cast<size_t>(-1)) << "not valid UTF-8";
  std::u32string decoded;
  for (const char* p = out.data(); p + 4 <= outPtr; p += 4)
    decoded.push_back(
      static_cast<char32_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8 |
                            static_cast<uint8_t>(p[2]) << 16 | static_cast<uint8_t>(p[3]) << 24));
  return decoded;
}
}  // namespace

TEST(RDSCharset, CodeTableMatchesReference)
{
  const std::vector<char32_t> reference = ReadReferenceTable();
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(cRDSCharset::ToUnicode(static_cast<uint8_t>(code)), reference[code])
      << "code " << code;
}

TEST(RDSCharset, EveryCodeGivesValidUtf8OfItsCharacter)
{
  std::string all;
  for (int code = 0; code < 256; ++code)
    all.push_back(static_cast<char>(code));
  const std::u32string decoded = DecodeUtf8(cRDSCharset::ToUtf8(all));
  ASSERT_EQ(decoded.size(), 256u);
  const std::vector<char32_t> reference = ReadReferenceTable();
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(decoded[code], reference[code]) << "code " << code;
}

TEST(RDSCharset, StationNames)
{
  const struct
  {
    std::string rds;
    std::string utf8;
  } cases[] = {
    {"\xD7"
     "3",
     "\xC3\x96"
     "3"},  // Ö3
    {"R\x97"
     "st",
     "R\xC3\xB6st"},                  // ö
    {"\x91", "\xC3\xA4"},             // ä
    {"\xA9 5", "\xE2\x82\xAC 5"},     // € (three bytes)
    {"$\xAB", "\xC2\xA4$"},           // 0x24 is the currency sign, 0xAB the dollar
    {std::string("A\0B", 3), "A B"},  // a code without a character is a space
    {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cRDSCharset::ToUtf8(c.rds), c.utf8) << c.rds;
}
