/*
 * Fits text to exactly n characters, cutting the end or padding with spaces.
 */
#include "fmgen/RdsStation.h"

namespace fmgen
{

std::string cRdsStation::Pad(const std::string& text, size_t n)
{
  std::string s = text.substr(0, n);
  s.resize(n, ' ');
  return s;
}

}  // namespace fmgen
