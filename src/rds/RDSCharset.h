#pragma once
// The RDS basic character set (code table G0 of IEC 62106, Annex E) and its conversion to UTF-8.
// RDS text (programme service name, RadioText, programme type name) is broadcast as one byte per
// character in this set; everything that shows or stores such text converts it here first.
// The class depends on nothing else of the add-on, so that the host-side UECP parser compiles the
// same source.

#include <cstddef>
#include <cstdint>
#include <string>

class cRDSCharset
{
public:
  // Unicode code point of an RDS byte. Codes without a character stand for a space; 0x0A and
  // 0x0D are line feed and carriage return, 0x1F the soft hyphen.
  static char32_t ToUnicode(uint8_t code) { return s_Table[code]; }

  // UTF-8 text of `length` RDS bytes (every byte converted, a zero byte included).
  static std::string ToUtf8(const uint8_t* bytes, size_t length);
  static std::string ToUtf8(const std::string& bytes);

private:
  // Appends the UTF-8 encoding of one code point of the basic multilingual plane (the table
  // holds no other).
  static void AppendUtf8(char32_t codePoint, std::string& out);

  static const char16_t s_Table[256];
};
