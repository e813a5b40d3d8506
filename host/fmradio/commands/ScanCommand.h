#pragma once
// `fmradio scan`: walks the band in 0.1 MHz steps through the add-on's tuner dialog while a
// channel plays (the dialog retunes the dongle), and at each step reads the signal status
// (level, stereo) and the RDS name the dialog shows. A station is a run of steps with stereo or
// an RDS name; its middle step is where it is stored. The stations found replace the stored
// channels (after a question when there are any, or with --yes), each added through the dialog
// and named after its RDS name. Draws the band on the terminal (a level bar per step, the
// stations marked), or tells the figures as one JSON object a line.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Console.h"
#include "LivePlayer.h"
#include "RadioHost.h"
#include "ScanStore.h"

namespace VantrelFm
{
struct sScanOptions
{
  bool yes = false;       // replace the stored channels without asking
  bool json = false;      // the figures as JSON lines
  bool store = true;      // false: only show the band
  double fromMHz = 87.5;  // the part of the band walked
  double toMHz = 108.0;
};

class cScanCommand
{
public:
  static int Run(cRadioHost& host, cConsole& console, const sScanOptions& options);

private:
  struct sStation
  {
    uint32_t frequencyHz = 0;  // the measured carrier on the 10 kHz raster
    std::string name;
    bool stereo = false;
    double cnrDb = 0.0;
  };

  cScanCommand(cRadioHost& host, cConsole& console, const sScanOptions& options);

  // The steps of Run. Those that can end the command return false with the exit status in
  // m_Exit.
  bool CheckRange();
  // The channels stored, and the log's mark for the errors of what follows.
  void ReadStoredChannels();
  // Without a terminal nobody can be asked whether the stored channels go: said before the
  // scan, not after it.
  bool CheckAskable();
  // The dialog measures only while a channel plays: the first stored one, or one made for the
  // scan at the bottom of the band.
  bool StartListening();
  // Runs the tuner dialog with WalkBand driving it; tells the stations found.
  bool WalkInDialog();
  // Whether the stations found replace the stored channels of the part walked (asked when
  // needed).
  bool ConfirmReplace();
  // The stations replace the channels of the part walked, in one save; the exit status.
  int StoreStations();
  int EndStatus() const;

  // The walk, on the dialog's thread: each step of the part measured in turn.
  void WalkBand(VantrelHost::cHostWindow& window);
  // One step: its measurement read, a station there visited, the step told. False when the
  // walk ends here.
  bool ReadStep(VantrelHost::cHostWindow& window, uint32_t stepHz);
  // On the station's carrier for its name and pilot, then back to the step; `found` tells
  // whether it is a new station. False when the walk ends here.
  bool VisitStation(VantrelHost::cHostWindow& window, uint32_t stepHz, uint32_t carrierHz,
                    double cnrDb, bool& found);
  void TellStep(uint32_t stepHz, const sStatusReport& report, bool found);
  // Clicks the dialog from one frequency to another; whether it shows the new one.
  bool ClickTo(VantrelHost::cHostWindow& window, uint32_t fromHz, uint32_t toHz);
  std::string Shown(const VantrelHost::cHostWindow& window, int control) const;
  // Asks the person at the terminal; true for an answer starting with y.
  bool Ask(const std::string& question);

  cRadioHost& m_Host;
  cConsole& m_Console;
  const sScanOptions& m_Options;
  int m_Exit = 0;
  uint32_t m_From = 0;
  uint32_t m_To = 0;
  uint64_t m_Mark = 0;
  std::vector<sChannelInfo> m_Stored;
  cScanStore m_Store;
  sChannelInfo m_Listen;
  std::unique_ptr<cLivePlayer> m_Player;
  // The walk ends: a stop asked for, or nobody reads what it tells.
  std::function<bool()> m_Stop;

  std::vector<sStation> m_Stations;
  uint32_t m_LastFoundAt = 0;  // the step at which the last station was found
  // The part of the band walked: its first and last step measured (a stop ends it early).
  uint32_t m_WalkedFrom = 0;
  uint32_t m_WalkedTo = 0;
  bool m_WalkedAny = false;
  bool m_Stopped = false;
};
}  // namespace VantrelFm
