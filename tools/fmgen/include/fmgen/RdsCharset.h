#pragma once
// UTF-8 <-> RDS basic character set (the G0 code table: ASCII for 0x20..0x7D, accented letters
// and symbols above 0x7F).
#include <string>

namespace fmgen
{

class cRdsCharset
{
public:
  // Each code point becomes its RDS byte; characters without one, and malformed UTF-8 bytes,
  // become '?'.
  static std::string FromUtf8(const std::string& utf8);
  // Each RDS byte becomes its character in UTF-8 (codes without a character become a space,
  // except 0x0A and 0x0D, which stay line feed and carriage return).
  static std::string ToUtf8(const std::string& rds);
};

}  // namespace fmgen
