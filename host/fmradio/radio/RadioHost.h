#pragma once
// The add-on inside the host stand-in, for one run of the program: binds the device (real
// librtlsdr or the replay with a scene), loads and creates the add-on with the settings folder as
// its client path, and offers what the subcommands do with the channel list: list, add through
// the add-on's own tuner dialog, delete.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "AddonLoader.h"
#include "DeviceBinding.h"
#include "HostWindow.h"
#include "OmbixPvrTypes.h"
#include "SettingsLock.h"

namespace VantrelFm
{
// How a run uses the channel list of the settings folder (SettingsLock.h).
enum eSettingsAccess
{
  eSettingsPrivate,  // a folder of this run alone: no lock
  eSettingsRead,     // reads the list: a shared lock while the add-on starts (it may write the
                     // file when there is none)
  eSettingsChange,   // changes the list: the exclusive lock for the whole run
};

struct sHostOptions
{
  std::string configDir;  // client path; created when missing
  std::string scene;      // replay scene file; empty: the real librtlsdr
  double speed = -1.0;    // replay pacing (< 0: the scene's)
  bool verbose = false;   // the add-on's log lines to standard error
  std::string logFile;    // ... or appended to this file
  eSettingsAccess access = eSettingsRead;
  // The add-on's time-shift buffer in minutes ("timeshift_minutes"); 0: none, and each demux
  // read decodes, as every run but an interactive play wants.
  int timeshiftMinutes = 0;
  // The region's de-emphasis handed to the add-on ("deemphasis_us": 50 or 75 µs), which keeps it
  // in the settings file; 0: not given, the file's (or the default 50 µs) holds.
  int deemphasisUs = 0;
  // Told once when another run holds the settings folder and this one waits for it.
  std::function<void(const std::string& message)> waiting;
  // Told when a change starts over a settings file that could not be read (and was kept aside).
  std::function<void(const std::string& message)> notice;
};

struct sChannelInfo
{
  PVR_CHANNEL record;  // as the add-on transferred it
  uint32_t id = 0;
  std::string name;
  double frequencyHz = 0.0;  // from the settings file; 0 when not found there
};

class cRadioHost
{
public:
  // The tuning range and step of the tuner dialog.
  static const uint32_t LOWEST_FREQUENCY = 87500000;
  static const uint32_t HIGHEST_FREQUENCY = 108000000;
  static const uint32_t STEP = 100000;
  static const uint32_t FINE_STEP = 10000;

  cRadioHost();
  ~cRadioHost();  // destroys the add-on, then releases the device binding
  cRadioHost(const cRadioHost&) = delete;
  cRadioHost& operator=(const cRadioHost&) = delete;

  // ~/.config/vantrel-fm ($XDG_CONFIG_HOME/vantrel-fm when that is set); empty without a home.
  static std::string DefaultConfigDir();
  // $<variable>/<sub>, or $HOME/<fallback>/<sub> when the variable holds no absolute path;
  // empty without a home.
  static std::string UserFolder(const char* variable, const char* fallback, const char* sub);
  // Creates a folder and its parents; false with the reason.
  static bool MakeFolders(const std::string& path, std::string& error);

  bool Start(const sHostOptions& options, std::string& error);
  // Destroys the add-on (the settings file may be edited afterwards).
  void Stop();
  // Destroys and creates the add-on again, which forgets the channel it played last (it refuses
  // to delete that one); false with the reason.
  bool Restart(std::string& error);
  // The same with another client folder for the add-on (the settings folder of the run stays
  // locked and is what ConfigDir tells); Channels() then reads that folder's file.
  bool RestartIn(const std::string& clientDir, std::string& error);
  bool IsRunning() const { return m_Loader && m_Loader->IsCreated(); }

  const std::string& ConfigDir() const { return m_ConfigDir; }
  VantrelHost::cAddonLoader& Loader() { return *m_Loader; }
  const PVRClient& Pvr() const { return m_Loader->Pvr(); }
  bool UsesReplay() const { return m_Binding.UsesReplay(); }

  std::vector<sChannelInfo> Channels();
  // Each channel in list order until `visit` returns false, none of them kept.
  void VisitChannels(const std::function<bool(sChannelInfo&)>& visit);
  std::unordered_set<uint32_t> ChannelIds();
  bool FindChannel(uint32_t id, sChannelInfo& channel);

  // Runs the add-on's add dialog (OpenDialogChannelAdd) with the window playing `script`.
  PVR_ERROR RunAddDialog(std::vector<VantrelHost::sWindowStep> script);
  // Adds a channel at `frequencyHz` through the add dialog: steps from where the dialog starts
  // (`startHz`: the bottom of the band without a live channel, else the station playing) to the
  // frequency, checks the frequency label, runs `whileShown` (e.g. waits for the RDS name) and
  // confirms. The new channel's id in `id`.
  bool AddChannel(uint32_t frequencyHz, uint32_t& id, std::string& error,
                  uint32_t startHz = LOWEST_FREQUENCY,
                  const std::function<void(VantrelHost::cHostWindow&)>& whileShown = nullptr);
  // The clicks that take the dialog from one frequency to another (1 MHz, 0.1 MHz and 10 kHz
  // steps, without wrapping round the band).
  static std::vector<int> ClicksBetween(uint32_t fromHz, uint32_t toHz);
  // The id of a listed channel that is not in `before`; false when there is none.
  bool NewChannelId(const std::unordered_set<uint32_t>& before, uint32_t& id);
  bool DeleteChannel(uint32_t id, std::string& error);
  // Whether the settings file on disk holds (`stored` true) or no longer holds a channel, as it
  // must once the add-on has saved a change; false with the reason, including what the add-on
  // logged at error level since `mark`.
  bool CheckSaved(uint32_t id, bool stored, uint64_t mark, std::string& error) const;

  // Checks a frequency for the dialog: inside the band; rounded to the 10 kHz raster.
  static bool CheckFrequency(double frequencyHz, uint32_t& hz, std::string& error);
  // The dialog's frequency label for a frequency ("101.3 MHz", "99.95 MHz").
  static std::string FrequencyLabel(uint32_t frequencyHz);
  // A frequency as the program tells it, alike everywhere: one decimal on the 0.1 MHz raster,
  // two off it; right-aligned in `width` characters before the unit.
  static std::string Megahertz(double hz, int width = 0);

  // Error-level lines the add-on logged since the mark, joined by "; " (each distinct text
  // once, with its count, the first few of them).
  uint64_t LogMark() const;
  std::string ErrorsSince(uint64_t mark) const;

private:
  // ADDON_Create with the settings folder; the reason (with the add-on's error lines) when not.
  bool CreateAddon(const char* what, std::string& error);
  // A change needs the settings folder (and the folder of the file a link leads to) writable.
  bool CheckWritable(std::string& error) const;
  // A settings file that cannot be read: refused for reading; for a change kept aside (told
  // through `notice`), so that the add-on starts an empty one.
  bool CheckSettingsFile(const sHostOptions& options, std::string& error) const;
  int m_TimeshiftMinutes = 0;
  int m_DeemphasisUs = 0;

  cSettingsLock m_Lock;  // released after the add-on is gone
  cDeviceBinding m_Binding;
  std::unique_ptr<VantrelHost::cAddonLoader> m_Loader;
  std::string m_ConfigDir;
  std::string m_ClientDir;  // the add-on's; the settings folder but while a scan listens
};
}  // namespace VantrelFm
