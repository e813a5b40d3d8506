#pragma once
// The storing step of `fmradio scan`: the stations found replace the stored channels inside the
// part of the band that was walked, in one save of the settings file through the add-on's store
// (a new file renamed over the old one), so that a stop, a failure or a kill at any moment leaves
// either the old list or the complete new one. Channels outside the walked part stay as they
// are, in their order; the stations are appended with fresh ids, as the tuner dialog adds them.
//
// When no channel is stored, the scan needs one to listen from (the dialog measures only while
// a channel plays): the add-on then runs on a settings folder of the scan's own holding a copy
// of the settings with one channel at the bottom of the band, so that the user's file is not
// touched before the storing step.

#include <cstdint>
#include <string>
#include <vector>

#include "RadioHost.h"
#include "RunFolder.h"
#include "SettingsFile.h"

namespace VantrelFm
{
struct sScanStation
{
  uint32_t frequencyHz = 0;
  std::string name;  // the RDS name shown by the dialog, "" without one
};

class cScanStore
{
public:
  explicit cScanStore(const std::string& configDir);

  // Restarts the add-on on a folder of the scan's own whose one channel, at 87.5 MHz, is then
  // listed by the host; false with the reason.
  bool ListenFromOwnChannel(cRadioHost& host, std::string& error);

  // Whether a stored frequency belongs to the walked part: from half a step below `fromHz` to
  // half a step above `toHz`.
  static bool Inside(double frequencyHz, uint32_t fromHz, uint32_t toHz);
  // The stored channels inside the walked part (what Replace takes away).
  size_t CountInside(uint32_t fromHz, uint32_t toHz) const;

  // Replaces the channels inside the walked part by the stations, in one save; the channels
  // stored for them in `stored` (id, frequency, name as stored). False with the reason, the file
  // then unchanged. The add-on must not be running.
  bool Replace(uint32_t fromHz, uint32_t toHz, const std::vector<sScanStation>& stations,
               std::vector<sStoredChannel>& stored, std::string& error) const;

  // The name a station is stored under: its RDS name without surrounding blanks when it is a
  // usable name, else the name the add-on generates for the frequency ("FM 101.3 MHz").
  static std::string NameFor(const sScanStation& station);

private:
  cSettingsFile m_File;
  cRunFolder m_Own;  // the folder the add-on listens from, when made
};
}  // namespace VantrelFm
