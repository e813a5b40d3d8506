/*
 * Reads and writes single tagged values on a TinyXML tree. The numeric readers get their text from
 * GetValueText, and the numeric writers format theirs and pass it to SetString, so the null checks
 * on the node sit in the shared functions. Setting a tag twice appends a second element, while the
 * readers look at the first.
 */
#include "XMLUtils.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace XMLUtils
{
const char* GetValueText(const TiXmlNode* node, const char* tag)
{
  if (!node)
    return nullptr;
  const TiXmlNode* child = node->FirstChild(tag);
  if (!child || !child->FirstChild())
    return nullptr;
  // The pointer refers to text owned by the tree, so it must not outlive the node.
  return child->FirstChild()->Value();
}

bool GetInt(const TiXmlNode* node, const char* tag, int& value)
{
  const char* text = GetValueText(node, tag);
  if (!text)
    return false;
  // atoi without its undefined behaviour on overflow: the same digits, saturated.
  long parsed = strtol(text, nullptr, 10);
  // Where long is as narrow as int, strtol has already saturated; otherwise "3000000000" becomes
  // 2147483647 here.
  if (parsed > INT_MAX)
    parsed = INT_MAX;
  else if (parsed < INT_MIN)
    parsed = INT_MIN;
  value = static_cast<int>(parsed);
  // Text without digits, such as "abc", also succeeds, with 0.
  return true;
}

bool GetFloat(const TiXmlNode* node, const char* tag, float& value)
{
  const char* text = GetValueText(node, tag);
  if (!text)
    return false;
  double parsed = atof(text);
  // Narrowing a finite double beyond the float range is undefined; saturate instead.
  if (std::isfinite(parsed) && parsed > FLT_MAX)
    parsed = FLT_MAX;
  else if (std::isfinite(parsed) && parsed < -FLT_MAX)
    parsed = -FLT_MAX;
  value = static_cast<float>(parsed);
  return true;
}

bool GetString(const TiXmlNode* node, const char* tag, CStdStr<char>& value)
{
  if (!node)
    return false;
  const TiXmlElement* element = node->FirstChildElement(tag);
  if (!element)
    return false;
  const TiXmlNode* child = element->FirstChild();
  if (!child)
  {
    value.clear();
    return false;
  }
  value = child->Value();
  return true;
}

bool IsNumber(const char* text)
{
  if (!text)
    return false;
  char* end = nullptr;
  errno = 0;
  strtod(text, &end);
  // Nothing was converted, as for "" or "abc".
  if (end == text)
    return false;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
    ++end;
  return *end == '\0';
}

void SetString(TiXmlNode* node, const char* tag, const CStdStr<char>& value)
{
  if (!node)
    return;
  TiXmlElement element(tag);
  TiXmlText text(value.c_str());
  // InsertEndChild stores a copy, so the text must be in the element before the element goes into
  // the node.
  element.InsertEndChild(text);
  node->InsertEndChild(element);
}

void SetInt(TiXmlNode* node, const char* tag, int value)
{
  CStdStr<char> text;
  text.Format("%i", value);
  SetString(node, tag, text);
}

void SetFloat(TiXmlNode* node, const char* tag, float value)
{
  CStdStr<char> text;
  // Six decimals are kept: 0.1234567 is stored as "0.123457".
  text.Format("%f", value);
  SetString(node, tag, text);
}
}  // namespace XMLUtils
