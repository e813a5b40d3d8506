// Value functions over TinyXML: which node they read, and numbers that do not fit.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "XMLUtils.h"

namespace
{
// The returned root belongs to the document, so it is valid only while that document lives.
TiXmlElement* Parse(TiXmlDocument& document, const char* xml)
{
  document.Parse(xml);
  return document.RootElement();
}

TEST(XMLUtils, IntegersFollowAtoiAndSaturate)
{
  const struct
  {
    const char* xml;
    bool found;
    // When nothing is found, value keeps its starting -1; an element without text counts as not
    // found, while "abc" is found and gives 0.
    int value;
  } cases[] = {{"<r><n>42</n></r>", true, 42},
               {"<r><n> -7 </n></r>", true, -7},
               {"<r><n>12abc</n></r>", true, 12},
               {"<r><n>abc</n></r>", true, 0},
               {"<r><n>99999999999</n></r>", true, INT_MAX},
               {"<r><n>-99999999999</n></r>", true, INT_MIN},
               {"<r><n></n></r>", false, -1},
               {"<r><m>5</m></r>", false, -1}};
  for (const auto& c : cases)
  {
    TiXmlDocument document;
    // No found case expects -1, so a value left unwritten shows up.
    int value = -1;
    EXPECT_EQ(c.found, XMLUtils::GetInt(Parse(document, c.xml), "n", value)) << c.xml;
    EXPECT_EQ(c.value, value) << c.xml;
  }
}

TEST(XMLUtils, RealsAreNarrowedToFloatWithSaturation)
{
  const struct
  {
    const char* xml;
    // 1e300 fits a double but exceeds the float range, so the largest finite float is expected,
    // not infinity. 95800000 is a multiple of 8, the float spacing at that size, and so is exact.
    float value;
  } cases[] = {{"<r><f>95800000.000000</f></r>", 95800000.0f},
               {"<r><f>1e300</f></r>", FLT_MAX},
               {"<r><f>-1e300</f></r>", -FLT_MAX},
               {"<r><f>x</f></r>", 0.0f}};
  for (const auto& c : cases)
  {
    TiXmlDocument document;
    float value = -1.0f;
    EXPECT_TRUE(XMLUtils::GetFloat(Parse(document, c.xml), "f", value)) << c.xml;
    EXPECT_EQ(c.value, value) << c.xml;
  }
}

TEST(XMLUtils, StringsAreUntouchedWhenAbsentAndEmptiedWhenEmpty)
{
  TiXmlDocument document;
  TiXmlElement* root = Parse(document, "<r><s>text</s><e></e></r>");
  CStdStr<char> value = "before";
  EXPECT_FALSE(XMLUtils::GetString(root, "missing", value));
  EXPECT_EQ("before", value);
  // False here does not mean untouched: the empty element clears "before", whereas the missing one
  // kept it.
  EXPECT_FALSE(XMLUtils::GetString(root, "e", value));
  EXPECT_EQ("", value);
  EXPECT_TRUE(XMLUtils::GetString(root, "s", value));
  EXPECT_EQ("text", value);
}

TEST(XMLUtils, SettersAppendOneTextElementEach)
{
  TiXmlDocument document;
  TiXmlElement root("r");
  XMLUtils::SetInt(&root, "i", -1);
  XMLUtils::SetFloat(&root, "f", 95800000.0f);
  XMLUtils::SetString(&root, "s", "a<b");
  // TinyXML inserts a copy of root, so the setters have to run before this.
  document.InsertEndChild(root);
  TiXmlPrinter printer;
  // Stream printing drops indentation and line breaks, which lets the result be compared as one
  // line.
  printer.SetStreamPrinting();
  document.Accept(&printer);
  EXPECT_STREQ("<r><i>-1</i><f>95800000.000000</f><s>a&lt;b</s></r>", printer.CStr());
}
}  // namespace
