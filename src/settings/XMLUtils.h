#pragma once
// Value functions over TinyXML used by the settings file.

#include <tinyxml.h>

#include "Platform.h"

namespace XMLUtils
{
// First child node named `tag` (any node type); false when there is none or it has no child,
// else `value` = the integer its first child's text starts with (atoi rules, saturated at the
// limits of int).
bool GetInt(const TiXmlNode* node, const char* tag, int& value);
// The same for a real number, narrowed to float (saturated at the largest finite float).
bool GetFloat(const TiXmlNode* node, const char* tag, float& value);
// First child element named `tag`: false with `value` untouched when there is none, false with
// `value` emptied when it has no child, else `value` = its first child's value.
bool GetString(const TiXmlNode* node, const char* tag, CStdStr<char>& value);
// The text GetInt and GetFloat read for `tag`, or null when they would fail.
const char* GetValueText(const TiXmlNode* node, const char* tag);
// True when `text` is a complete decimal number (blanks around it allowed).
bool IsNumber(const char* text);

// Appends to `node` a new element `tag` with one text child holding `value`.
void SetString(TiXmlNode* node, const char* tag, const CStdStr<char>& value);
void SetInt(TiXmlNode* node, const char* tag, int value);
void SetFloat(TiXmlNode* node, const char* tag, float value);
}  // namespace XMLUtils
