#pragma once
// Station information decoded from the RDS stream, told to people (one line per element that
// changed) and as JSON. Text from the air is data: control characters are replaced before it
// reaches a terminal, and JSON output replaces invalid UTF-8.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "UecpStationInfo.h"

namespace VantrelFm
{
class cRdsReport
{
public:
  // Where the listener is: North America (the region's de-emphasis is 75 µs there), whose
  // stations send RBDS. From then on programme types are named after the RBDS table, and a PI
  // that carries call letters (K and W stations) is told with them. Off by default.
  static void SetNorthAmerica(bool on);
  // Programme type name of the RDS table ("Pop music" for 10), or of the RBDS table ("Top 40"
  // for 9) in North America; "" outside 0..31.
  static const char* PtyName(int pty);
  // The call letters a North American PI carries ("KABC"); "" elsewhere and for PIs without.
  static std::string CallLetters(uint16_t pi);
  // Short name of a message element ("PS", "RT", ...).
  static const char* ElementName(uint8_t element);
  // One line about an element that changed, e.g. "PS \"VANTREL\"" or "RT \"...\"".
  static std::string Describe(uint8_t element, const RdsStationInfo& info);
  // Everything known, as a JSON object (fields only for what has been received).
  static nlohmann::ordered_json Json(const RdsStationInfo& info);
  // Text for a terminal: control characters (C0, DEL, C1) become '?'.
  static std::string Printable(const std::string& text);
  // "D3FE"; in North America with the call letters: "54A8 (WAAA)".
  static std::string PiText(uint16_t pi);
  // "2024-05-01 12:00 UTC, local offset +02:00".
  static std::string ClockText(const UecpClock& clock);
};
}  // namespace VantrelFm
