/*
 * Turns decoded station information into text lines and JSON. Describe words one element and Json
 * gathers the fields that have been received; both draw on PtyName, CallLetters and ClockText, so
 * the two outputs name things alike. The region flag behind SetNorthAmerica is shared by the whole
 * process and decides which programme type table is used and whether a PI is read as call letters.
 * It must be set before the first report for the output to be consistent.
 */
#include "RdsReport.h"

#include <cstdio>

namespace VantrelFm
{
namespace
{
const char* const PTY_NAMES[32] = {
  "None",
  "News",
  "Current affairs",
  "Information",
  "Sport",
  "Education",
  "Drama",
  "Culture",
  "Science",
  "Varied",
  "Pop music",
  "Rock music",
  "Easy listening",
  "Light classical",
  "Serious classical",
  "Other music",
  "Weather",
  "Finance",
  "Children's programmes",
  "Social affairs",
  "Religion",
  "Phone-in",
  "Travel",
  "Leisure",
  "Jazz music",
  "Country music",
  "National music",
  "Oldies music",
  "Folk music",
  "Documentary",
  "Alarm test",
  "Alarm",
};

// The programme types of RBDS, the North American variant of RDS.
const char* const RBDS_PTY_NAMES[32] = {
  "None",
  "News",
  "Information",
  "Sports",
  "Talk",
  "Rock",
  "Classic rock",
  "Adult hits",
  "Soft rock",
  "Top 40",
  "Country",
  "Oldies",
  "Soft",
  "Nostalgia",
  "Jazz",
  "Classical",
  "Rhythm and blues",
  "Soft rhythm and blues",
  "Language",
  "Religious music",
  "Religious talk",
  "Personality",
  "Public",
  "College",
  "Spanish talk",
  "Spanish music",
  "Hip hop",
  "Unassigned",
  "Unassigned",
  "Weather",
  "Emergency test",
  "Emergency",
};

// RBDS call-letter PIs: K stations from 0x1000, W stations from 0x54A8, each the three letters
// after the first as a number in base 26.
const uint16_t FIRST_K_PI = 0x1000;
// 0x54A8 - 0x1000 is 17576, which is 26 * 26 * 26, so the K block runs from KAAA to KZZZ and the W
// block starts right behind it. LAST_W_PI lies 17575 above FIRST_W_PI, which is WZZZ.
const uint16_t FIRST_W_PI = 0x54A8;
const uint16_t LAST_W_PI = 0x994F;

// A plain bool without a lock: set it before other threads use the report.
bool s_NorthAmerica = false;

std::string Quoted(const std::string& text) { return "\"" + cRdsReport::Printable(text) + "\""; }

std::string DiText(int di)
{
  // Bit 0 always gives a word, the other bits only when set: 5 reads "stereo, compressed", 0 reads
  // "mono".
  std::string text = (di & 1) ? "stereo" : "mono";
  if (di & 2)
    text += ", artificial head";
  if (di & 4)
    text += ", compressed";
  if (di & 8)
    text += ", dynamic PTY";
  return text;
}
}  // namespace

std::string cRdsReport::ClockText(const UecpClock& clock)
{
  // The offset counts half hours and its sign is printed apart, because division would lose it for
  // -1 (-1 / 2 is 0). An offset of -7 has magnitude 7 and gives "-03:30", while -1 gives "-00:30".
  // The remainders by 100 keep a field that is out of range from growing beyond two digits.
  const int offset = clock.offsetHalfHours;
  const int magnitude = offset < 0 ? -offset : offset;
  char text[64];
  snprintf(text, sizeof(text), "20%02d-%02d-%02d %02d:%02d UTC, local offset %c%02d:%02d",
           clock.yearOfCentury % 100, clock.month % 100, clock.day % 100, clock.hour % 100,
           clock.minute % 100, offset < 0 ? '-' : '+', (magnitude / 2) % 100, (magnitude % 2) * 30);
  return text;
}

void cRdsReport::SetNorthAmerica(bool on) { s_NorthAmerica = on; }

const char* cRdsReport::PtyName(int pty)
{
  // Guards the index into both tables; -1, which stands for a type not yet received, ends here
  // too.
  if (pty < 0 || pty >= 32)
    return "";
  return s_NorthAmerica ? RBDS_PTY_NAMES[pty] : PTY_NAMES[pty];
}

std::string cRdsReport::CallLetters(uint16_t pi)
{
  if (!s_NorthAmerica || pi < FIRST_K_PI || pi > LAST_W_PI)
    return std::string();
  const bool w = pi >= FIRST_W_PI;
  // The offset in the station's block is a three-digit number in base 26. PI 0x101C gives 28: 28 /
  // 676 is 0 (A), 28 / 26 is 1 (B) and 28 % 26 is 2 (C), so "KABC". The range check above keeps
  // the first digit at 25 or less.
  const unsigned int n = pi - (w ? FIRST_W_PI : FIRST_K_PI);
  std::string letters(1, w ? 'W' : 'K');
  letters += static_cast<char>('A' + n / 676);
  letters += static_cast<char>('A' + n / 26 % 26);
  letters += static_cast<char>('A' + n % 26);
  return letters;
}

std::string cRdsReport::PiText(uint16_t pi)
{
  char text[8];
  snprintf(text, sizeof(text), "%04X", static_cast<unsigned int>(pi));
  const std::string letters = CallLetters(pi);
  return letters.empty() ? std::string(text) : std::string(text) + " (" + letters + ")";
}

const char* cRdsReport::ElementName(uint8_t element)
{
  switch (element)
  {
    case UECP_PI:
      return "PI";
    case UECP_PS:
      return "PS";
    case UECP_TA_TP:
      return "TA/TP";
    case UECP_DI:
      return "DI";
    case UECP_MS:
      return "MS";
    case UECP_PIN:
      return "PIN";
    case UECP_PTY:
      return "PTY";
    case UECP_RT:
      return "RT";
    case UECP_CLOCK:
      return "CT";
    case UECP_SLOW_LABELLING:
      return "SLC";
    case UECP_TMC:
      return "TMC";
    case UECP_PTYN:
      return "PTYN";
    case UECP_ODA_CONFIG:
      return "ODA";
    case UECP_ODA_DATA:
      return "ODA data";
    default:
      // Not null, since Describe builds a std::string from the result.
      return "?";
  }
}

std::string cRdsReport::Printable(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
  {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // C1 controls are U+0080..U+009F, in UTF-8 the lead byte 0xC2 followed by 0x80..0x9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
    {
      // Both bytes of the control character become a single '?', so the continuation byte has to
      // be skipped. Other characters led by 0xC2, such as C2 A9, pass through unchanged.
      out += '?';
      ++i;
    }
    else if (c < 0x20 || c == 0x7F)
      out += '?';
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string cRdsReport::Describe(uint8_t element, const RdsStationInfo& info)
{
  // Describe does not look at the has-flags or for negative values as Json does, so it should be
  // called for an element that has arrived; a programme type of -1 would read "PTY -1 ()".
  std::string text = ElementName(element);
  char number[64];
  switch (element)
  {
    case UECP_PI:
      return text + " " + PiText(info.pi);
    case UECP_PS:
      return text + " " + Quoted(info.ps);
    case UECP_TA_TP:
      return text + " TP " + std::to_string(info.tp) + " TA " + std::to_string(info.ta);
    case UECP_DI:
      return text + " " + DiText(info.di);
    case UECP_MS:
      return info.ms == 1 ? "MS music" : "MS speech";
    case UECP_PIN:
      // Five bits of day, five of hour and six of minute, from the top down. 0x0B5E is 2048 + 832
      // + 30, so day 1, hour 832 / 64 = 13 and minute 30: " day 1 13:30".
      snprintf(number, sizeof(number), " day %u %02u:%02u", (info.pin >> 11) & 0x1F,
               (info.pin >> 6) & 0x1F, info.pin & 0x3F);
      return text + number;
    case UECP_PTY:
      return text + " " + std::to_string(info.pty) + " (" + PtyName(info.pty) + ")";
    case UECP_RT:
      return text + " " + Quoted(info.radioText);
    case UECP_CLOCK:
      return text + " " + ClockText(info.clock);
    case UECP_SLOW_LABELLING:
      snprintf(number, sizeof(number), " %04X", static_cast<unsigned int>(info.slowLabelling));
      return text + number;
    case UECP_TMC:
      snprintf(number, sizeof(number), " %02X %04X %04X", static_cast<unsigned int>(info.tmcBits),
               static_cast<unsigned int>(info.tmcC), static_cast<unsigned int>(info.tmcD));
      return text + number;
    case UECP_PTYN:
      return text + " " + Quoted(info.ptyn);
    case UECP_ODA_CONFIG:
      if (!info.odaConfigs.empty())
      {
        // Only the last entry of the list is told. The low bit of groupType is the version and the
        // rest the group number, so 22 is group 11A and 23 is 11B.
        const UecpOdaConfig& last = info.odaConfigs.back();
        snprintf(number, sizeof(number), " AID %04X on group %d%c",
                 static_cast<unsigned int>(last.aid), last.groupType / 2,
                 (last.groupType & 1) ? 'B' : 'A');
        return text + number;
      }
      return text;
    case UECP_ODA_DATA:
      snprintf(number, sizeof(number), " AID %04X", static_cast<unsigned int>(info.odaAid));
      text += number;
      // Each tag reads as type@start+length: type 4, start 0, length 12 give " tag 4@0+12".
      for (const RtPlusTag& tag : info.rtPlusTags)
        text += " tag " + std::to_string(tag.contentType) + "@" + std::to_string(tag.start) + "+" +
                std::to_string(tag.length);
      return text;
    default:
      return text;
  }
}

nlohmann::ordered_json cRdsReport::Json(const RdsStationInfo& info)
{
  // An ordered object keeps the fields in the order they are added here. Texts go in as received,
  // without Printable; nlohmann's dump throws on invalid UTF-8 by default, so whoever writes this
  // out must choose another error handler.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (info.hasPI)
  {
    char pi[8];
    snprintf(pi, sizeof(pi), "%04X", static_cast<unsigned int>(info.pi));
    json["pi"] = pi;
    const std::string letters = CallLetters(info.pi);
    if (!letters.empty())
      json["call_letters"] = letters;
  }
  if (info.hasPS)
    json["ps"] = info.ps;
  // For the number fields a negative value means not received, and the key is then left out
  // instead of telling a false 0.
  if (info.pty >= 0)
  {
    json["pty"] = info.pty;
    json["pty_name"] = PtyName(info.pty);
  }
  if (info.tp >= 0)
    json["tp"] = info.tp == 1;
  if (info.ta >= 0)
    json["ta"] = info.ta == 1;
  if (info.di >= 0)
    json["di"] = info.di;
  if (info.ms >= 0)
    json["ms"] = info.ms == 1 ? "music" : "speech";
  if (info.hasPIN)
    json["pin"] = info.pin;
  if (info.hasRadioText)
  {
    json["rt"] = info.radioText;
    json["rt_ab"] = info.radioTextAB;
  }
  if (info.hasClock)
    json["clock"] = ClockText(info.clock);
  if (info.hasPTYN)
    json["ptyn"] = info.ptyn;
  if (!info.rtPlusTags.empty())
  {
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    // Three pairs that each begin with a string make nlohmann build an object, so the array holds
    // one object per tag.
    for (const RtPlusTag& tag : info.rtPlusTags)
      tags.push_back({{"type", tag.contentType}, {"start", tag.start}, {"length", tag.length}});
    json["rt_plus"] = tags;
  }
  return json;
}
}  // namespace VantrelFm
