/*
 * Works out the format, centre frequency, sample rate and recording program from a file's name
 * alone, without opening it. The constructor first takes a format from the ending. A name with the
 * "gqrx_" prefix then goes to a fixed pattern, which can replace that format, and other names are
 * split into words that are looked at one by one. What the name does not tell keeps its starting
 * value.
 */
#include "RecordingName.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>

namespace VantrelFm
{
namespace
{
// The lowest frequency an RTL-SDR tunes to: numbers below it are rates.
const double LOWEST_CENTER = 24e6;

std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool StartsWith(const std::string& text, const char* start)
{
  return text.compare(0, std::char_traits<char>::length(start), start) == 0;
}

// The format an ending names; "" for none.
std::string FormatOfEnding(const std::string& ending)
{
  static const struct
  {
    const char* ending;
    const char* format;
  } endings[] = {{"cu8", "cu8"},   {"raw", "cu8"},   {"bin", "cu8"}, {"cs16", "cs16"},
                 {"cf32", "cf32"}, {"fc32", "cf32"}, {"wav", "wav"}};
  for (const auto& known : endings)
    if (ending == known.ending)
      return known.format;
  return std::string();
}
}  // namespace

cRecordingName::cRecordingName(const std::string& path)
{
  // The folder is cut off first, so that a dot in a folder's name is not taken for an ending.
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  if (dot != std::string::npos)
    m_Format = FormatOfEnding(Lower(name.substr(dot + 1)));
  const std::string lower = Lower(name);
  if (StartsWith(lower, "gqrx_"))
    ReadGqrx(name);
  else
  {
    if (StartsWith(lower, "sdrsharp"))
      m_Program = "SDR#";
    else if (StartsWith(lower, "sdruno"))
      m_Program = "SDRuno";
    else if (StartsWith(lower, "sdrconnect"))
      m_Program = "SDRconnect";
    else if (StartsWith(lower, "baseband_"))
      m_Program = "SDR++";
    ReadTokens(stem);
  }
}

// gqrx_DATE_TIME_CENTRE_RATE_fc.raw: 32-bit float pairs ("fc": float complex), whatever the
// ending says.
void cRecordingName::ReadGqrx(const std::string& name)
{
  static const std::regex gqrx("gqrx_[0-9]{8}_[0-9]{6}_([0-9]+)_([0-9]+)_fc(\\..*)?",
                               std::regex::icase);
  std::smatch match;
  // On a mismatch only the format from the ending remains; the name is not tried word by word.
  if (!std::regex_match(name, match, gqrx))
    return;
  m_Program = "gqrx";
  m_CenterHz = strtod(match[1].str().c_str(), nullptr);
  m_RateHz = strtod(match[2].str().c_str(), nullptr);
  m_Format = "cf32";
}

void cRecordingName::ReadTokens(const std::string& stem)
{
  // The whole word must match, so the order of the units does not matter: "2.4msps" cannot stop at
  // "m".
  static const std::regex token("([0-9]+(\\.[0-9]+)?)(hz|khz|mhz|ghz|k|m|g|sps|ksps|msps)",
                                std::regex::icase);
  size_t start = 0;
  while (start <= stem.size())
  {
    size_t end = stem.find_first_of("_- ", start);
    if (end == std::string::npos)
      end = stem.size();
    const std::string word = stem.substr(start, end - start);
    // Moved on before the `continue`s below; after the last word it is size + 1, which ends the
    // loop.
    start = end + 1;
    std::smatch match;
    if (!std::regex_match(word, match, token))
      continue;
    double value = strtod(match[1].str().c_str(), nullptr);
    const std::string unit = Lower(match[3].str());
    const char scale = unit[0];
    // Only the unit's first letter sets the scale; "hz" and "sps" fall through to 1.
    value *= scale == 'k' ? 1e3 : scale == 'm' ? 1e6 : scale == 'g' ? 1e9 : 1.0;
    const bool rate = unit.find("sps") != std::string::npos;
    if (!(value > 0.0))
      continue;
    // The first value of each kind wins. "100.3MHz" is 100.3e6, a centre; "2400kHz" is 2.4e6,
    // below 24e6, so a rate; "30Msps" is a rate whatever its size.
    if (!rate && value >= LOWEST_CENTER)
    {
      if (m_CenterHz == 0.0)
        m_CenterHz = value;
    }
    else if (m_RateHz == 0.0)
      m_RateHz = value;
  }
}
}  // namespace VantrelFm
