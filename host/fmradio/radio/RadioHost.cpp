/*
 * Prepares the settings folder, loads and creates the add-on on it, and adds channels as a user
 * would, by clicking through the tuner dialog. Start has to succeed before the channel methods are
 * used, since they work through m_Loader. The channel list comes from the add-on, while the
 * frequencies are looked up in the settings file of m_ClientDir, which RestartIn can point
 * elsewhere. Adding and deleting are verified by listing the channels again, and CheckSaved
 * compares the file too. Failures come back as text, often with the errors the add-on logged since
 * a mark taken before the call.
 */
#include "RadioHost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "HostRecorder.h"
#include "OutputFile.h"
#include "SettingsFile.h"
#include "StopSignal.h"
#include "TunerControls.h"

namespace VantrelFm
{
using VantrelHost::cHostWindow;
using VantrelHost::sWindowStep;

namespace
{
// A name that fills its whole array may have no terminating zero, so the length is bounded by the
// array's size.
std::string FieldText(const char* field, size_t size)
{
  return std::string(field, strnlen(field, size));
}
}  // namespace

cRadioHost::cRadioHost() = default;

// The lock goes last: until the add-on is destroyed and unloaded it may still touch the settings
// folder, and another process must not get the channels before that.
cRadioHost::~cRadioHost()
{
  Stop();
  m_Loader.reset();
  m_Lock.Release();
}

// A relative path in the variable is ignored, as the XDG rules ask: XDG_CONFIG_HOME=conf leads to
// .config under HOME. The result is empty when HOME is missing too, and callers have to check for
// that.
std::string cRadioHost::UserFolder(const char* variable, const char* fallback, const char* sub)
{
  const char* base = getenv(variable);
  if (base && base[0] == '/')
    return std::string(base) + "/" + sub;
  const char* home = getenv("HOME");
  if (!home || !home[0])
    return std::string();
  return std::string(home) + "/" + fallback + "/" + sub;
}

std::string cRadioHost::DefaultConfigDir()
{
  return UserFolder("XDG_CONFIG_HOME", ".config", "vantrel-fm");
}

bool cRadioHost::MakeFolders(const std::string& path, std::string& error)
{
  if (path.empty())
  {
    error = "no folder given";
    return false;
  }
  // Creates the path from the top down: "/a/b" gives "/a", then "/a/b". The search starts at 1 so
  // that a leading slash does not yield an empty name, and the loop breaks at npos before the step
  // could wrap round to 0.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1))
  {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
    {
      error = "cannot create " + part + ": " + strerror(errno);
      return false;
    }
    if (slash == std::string::npos)
      break;
  }
  // EEXIST is accepted above so that existing folders pass, but a plain file of that name gives it
  // as well; this tells them apart.
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
  {
    error = path + " is not a folder";
    return false;
  }
  return true;
}

// A failed Start may leave the lock held and the loader in place; the destructor clears both. The
// time shift and de-emphasis values are kept in members because CreateAddon hands them over again
// after every restart.
bool cRadioHost::Start(const sHostOptions& options, std::string& error)
{
  m_ConfigDir = options.configDir.empty() ? DefaultConfigDir() : options.configDir;
  m_TimeshiftMinutes = options.timeshiftMinutes;
  m_DeemphasisUs = options.deemphasisUs;
  if (m_ConfigDir.empty())
  {
    error = "no settings folder: HOME is not set; give one with --config DIR";
    return false;
  }
  if (!MakeFolders(m_ConfigDir, error))
    return false;
  m_ClientDir = m_ConfigDir;
  // Asked before the lock, so that a change that cannot succeed fails at once instead of after a
  // wait for another process.
  if (options.access == eSettingsChange && !CheckWritable(error))
    return false;
  // Private access skips both the lock and the check of the settings file. For the others the lock
  // comes first, because CheckSettingsFile may move the file aside.
  if (options.access != eSettingsPrivate)
  {
    const std::string folder = m_ConfigDir;
    auto waiting = [&](const std::string& holder) {
      if (options.waiting)
        options.waiting(holder + " is using the channels in " + folder +
                        "; waiting until it is done (Ctrl-C gives up)");
    };
    if (!m_Lock.Acquire(m_ConfigDir, options.access == eSettingsChange, waiting,
                        cStopSignal::Requested, error))
      return false;
    if (!CheckSettingsFile(options, error))
      return false;
  }
  if (!options.scene.empty() && !m_Binding.UseReplay(options.scene, options.speed, error))
    return false;

  m_Loader.reset(new VantrelHost::cAddonLoader());
  VantrelHost::cHostRecorder& host = m_Loader->Host();
  if (options.verbose)
    host.SetLogEcho(stderr);
  // The log is appended to; like every output, not through a link that leads out of its folder.
  if (!options.logFile.empty() && !cOutputFile::Check(options.logFile, "--log", error))
    return false;
  if (!options.logFile.empty() && !host.SetLogFile(options.logFile))
  {
    error = "cannot open the log file " + options.logFile;
    return false;
  }
  if (!m_Loader->IsLoaded())
  {
    error = "cannot load the add-on: " + m_Loader->LoadError();
    return false;
  }
  if (!m_Binding.CheckAddonBinding(error))
    return false;
  if (!CreateAddon("created", error))
    return false;
  // A reader holds the lock only while the add-on is created, so a long play does not block
  // changes by others. Its later reads of the settings file happen without the lock.
  if (options.access == eSettingsRead)
    m_Lock.Release();
  return true;
}

// Destroys the add-on but keeps the loader, which Restart and RestartIn need to create it again.
// Without a created add-on it does nothing.
void cRadioHost::Stop()
{
  if (m_Loader && m_Loader->IsCreated())
    m_Loader->Destroy();
}

bool cRadioHost::Restart(std::string& error)
{
  Stop();
  return CreateAddon("created again", error);
}

// The new folder stays in force for later restarts, even when this creation fails. The lock and
// m_ConfigDir still belong to the folder given to Start, and the new one is not created or checked
// here.
bool cRadioHost::RestartIn(const std::string& clientDir, std::string& error)
{
  Stop();
  m_ClientDir = clientDir;
  return CreateAddon("created again", error);
}

bool cRadioHost::CheckWritable(std::string& error) const
{
  // (A link is followed only to a file in the same folder: the folder is all there is to write.)
  if (access(m_ConfigDir.c_str(), W_OK) != 0)
  {
    error = "cannot change the channels: the settings folder " + m_ConfigDir +
            " is not writable (" + strerror(errno) + ")";
    return false;
  }
  return true;
}

// A refused file fails for every kind of access. An unreadable one is moved aside when channels
// are to be changed and is an error when they are only read, so a mere listing does not alter the
// folder. Any other state passes.
bool cRadioHost::CheckSettingsFile(const sHostOptions& options, std::string& error) const
{
  const cSettingsFile file(m_ConfigDir);
  std::string reason;
  const cSettingsFile::eState state = file.Check(reason);
  if (state == cSettingsFile::eRefused)
  {
    error = reason;
    return false;
  }
  // The file is parsed here just to count the entries for the notice, so the work is skipped when
  // nobody listens.
  if (state == cSettingsFile::eReadable && options.notice)
  {
    std::vector<sStoredChannel> channels;
    int unusable = 0;
    if (file.Read(channels, reason, &unusable) && unusable > 0)
      options.notice(
        std::to_string(unusable) + (unusable == 1 ? " entry" : " entries") + " of " + file.Path() +
        " cannot be used (no usable id or frequency, or an id an earlier entry has): " +
        (unusable == 1 ? "it is" : "they are") + " not listed and stay in the file as " +
        (unusable == 1 ? "it is" : "they are"));
  }
  if (state != cSettingsFile::eUnreadable)
    return true;
  if (options.access != eSettingsChange)
  {
    error = reason + "; no channels to show. The next change (add, delete or scan) keeps it as " +
            file.KeptName() + " and starts an empty channel list";
    return false;
  }
  std::string keptAs;
  if (!file.KeepAside(keptAs, error))
  {
    error = reason + "; " + error;
    return false;
  }
  if (options.notice)
    options.notice(reason + "; kept it as " + keptAs + ", starting an empty channel list");
  return true;
}

// The text in `what` completes the error message. The log mark is taken before Create, so that the
// message quotes errors of this attempt and not of an earlier one.
bool cRadioHost::CreateAddon(const char* what, std::string& error)
{
  const uint64_t mark = LogMark();
  const ADDON_STATUS status = m_Loader->Create(m_ClientDir, m_ClientDir);
  if (status == ADDON_STATUS_OK)
  {
    // As a media center hands over its settings after creation.
    m_Loader->SetSetting("timeshift_minutes", m_TimeshiftMinutes);
    // Zero means no choice was made, and the add-on keeps its own value.
    if (m_DeemphasisUs != 0)
      m_Loader->SetSetting("deemphasis_us", m_DeemphasisUs);
    return true;
  }
  error =
    std::string("the add-on could not be ") + what + " (status " + std::to_string(status) + ")";
  const std::string logged = ErrorsSince(mark);
  if (!logged.empty())
    error += ": " + logged;
  return false;
}

std::vector<sChannelInfo> cRadioHost::Channels()
{
  std::vector<sChannelInfo> channels;
  // The amount is a hint for the reservation. A negative one is raised to 0, since -1 cast to
  // size_t would make reserve throw.
  if (Pvr().GetChannelsAmount)
    channels.reserve(static_cast<size_t>(std::max(0, Pvr().GetChannelsAmount())));
  VisitChannels([&](sChannelInfo& info) {
    channels.push_back(std::move(info));
    return true;
  });
  return channels;
}

// Calls `visit` for the channels in the add-on's order until it returns false. The visitor may
// move out of the record it gets, which is built anew for each call. If the settings file cannot
// be read, the channels are still visited, with frequencyHz left at its default.
void cRadioHost::VisitChannels(const std::function<bool(sChannelInfo&)>& visit)
{
  // The frequencies by id, the first entry of an id as the add-on takes it.
  std::vector<sStoredChannel> stored;
  std::string error;
  cSettingsFile(m_ClientDir).Read(stored, error);
  std::unordered_map<uint32_t, double> frequencies;
  frequencies.reserve(stored.size());
  for (const sStoredChannel& entry : stored)
    frequencies.emplace(static_cast<uint32_t>(entry.uniqueId), entry.frequencyHz);
  // Frees the list before the visit; only the map is needed from here on.
  stored.clear();
  stored.shrink_to_fit();

  bool more = true;
  m_Loader->VisitChannels([&](const PVR_CHANNEL& record) {
    // The callback cannot stop the loader's loop, so the remaining records are passed over here.
    if (!more)
      return;
    sChannelInfo info;
    info.record = record;
    info.id = record.iUniqueId;
    info.name = FieldText(record.strChannelName, sizeof(record.strChannelName));
    const auto found = frequencies.find(info.id);
    if (found != frequencies.end())
      info.frequencyHz = found->second;
    more = visit(info);
  });
}

std::unordered_set<uint32_t> cRadioHost::ChannelIds()
{
  std::unordered_set<uint32_t> ids;
  m_Loader->VisitChannels([&](const PVR_CHANNEL& record) { ids.insert(record.iUniqueId); });
  return ids;
}

// Leaves `channel` untouched when the id is not listed.
bool cRadioHost::FindChannel(uint32_t id, sChannelInfo& channel)
{
  bool found = false;
  VisitChannels([&](sChannelInfo& info) {
    if (info.id != id)
      return true;
    channel = std::move(info);
    found = true;
    return false;
  });
  return found;
}

PVR_ERROR cRadioHost::RunAddDialog(std::vector<sWindowStep> script)
{
  PVR_CHANNEL blank;
  memset(&blank, 0, sizeof(blank));
  blank.bIsRadio = true;
  const PVR_ERROR result = m_Loader->RunChannelDialog(blank, true, std::move(script));
  // The recorder keeps a script for every later window; this one refers to the caller's state.
  m_Loader->Host().SetWindowScript({});
  return result;
}

// Half a hertz of tolerance lets the band's ends pass despite rounding in the caller's arithmetic.
// The result snaps to the nearest fine step: 98,504,000 becomes 98,500,000 and 98,506,000 becomes
// 98,510,000. NaN needs the explicit test, because it would pass both comparisons; `hz` is not
// written on failure.
bool cRadioHost::CheckFrequency(double frequencyHz, uint32_t& hz, std::string& error)
{
  if (!std::isfinite(frequencyHz) || frequencyHz < LOWEST_FREQUENCY - 0.5 ||
      frequencyHz > HIGHEST_FREQUENCY + 0.5)
  {
    error = "the frequency must lie between 87.5 and 108.0 MHz";
    return false;
  }
  hz = static_cast<uint32_t>(std::lround(frequencyHz / FINE_STEP)) * FINE_STEP;
  return true;
}

// AddChannel compares this with the dialog's label character by character, so the format has to
// stay equal to the dialog's: 98500000 gives "98.5 MHz", 98530000 gives "98.53 MHz".
std::string cRadioHost::FrequencyLabel(uint32_t frequencyHz)
{
  char text[32];
  if (frequencyHz % STEP == 0)
    snprintf(text, sizeof(text), "%.01f MHz", static_cast<float>(frequencyHz) / 1000000.0f);
  else
    snprintf(text, sizeof(text), "%.2f MHz", frequencyHz / 1000000.0);
  return text;
}

std::string cRadioHost::Megahertz(double hz, int width)
{
  char text[48];
  // One decimal is enough within 0.1 Hz of a multiple of 100 kHz (1e-6 of a step). A measured
  // 98,533,000 Hz gives 985.33 and is shown as 98.53.
  const double tenths = hz / STEP;
  if (std::fabs(tenths - std::round(tenths)) < 1e-6)
    snprintf(text, sizeof(text), "%*.1f MHz", width, hz / 1e6);
  else
    snprintf(text, sizeof(text), "%*.2f MHz", width, hz / 1e6);
  return text;
}

// From 87.5 to 98.53 MHz, 11,030,000 Hz apart, this gives 11 large clicks, none of 100 kHz and 3
// of 10 kHz. Equal frequencies give no click. A remainder below one fine step is dropped, so the
// two should lie a whole number of fine steps apart, as values from CheckFrequency do.
std::vector<int> cRadioHost::ClicksBetween(uint32_t fromHz, uint32_t toHz)
{
  // Large steps while they do not pass the target, then small ones: never beyond the band's ends.
  std::vector<int> clicks;
  const bool up = toHz > fromHz;
  uint32_t apart = up ? toHz - fromHz : fromHz - toHz;
  struct sStep
  {
    uint32_t hz;
    int up, down;
  } const steps[] = {{1000000, TunerControls::UP_1MHZ, TunerControls::DOWN_1MHZ},
                     {STEP, TunerControls::UP_100KHZ, TunerControls::DOWN_100KHZ},
                     {FINE_STEP, TunerControls::UP_10KHZ, TunerControls::DOWN_10KHZ}};
  for (const sStep& step : steps)
    for (; apart >= step.hz; apart -= step.hz)
      clicks.push_back(up ? step.up : step.down);
  return clicks;
}

// The new channel is known by its id being absent from `before`, so that set has to be taken
// before the dialog runs. `id` is written only when one is found.
bool cRadioHost::NewChannelId(const std::unordered_set<uint32_t>& before, uint32_t& id)
{
  bool found = false;
  m_Loader->VisitChannels([&](const PVR_CHANNEL& record) {
    if (!found && before.count(record.iUniqueId) == 0)
    {
      id = record.iUniqueId;
      found = true;
    }
  });
  return found;
}

// `startHz` has to be the frequency the dialog opens with, because the clicks are counted from
// there. `whileShown` runs with the dialog still open, and only once the wanted frequency is
// displayed.
bool cRadioHost::AddChannel(uint32_t frequencyHz, uint32_t& id, std::string& error,
                            uint32_t startHz, const std::function<void(cHostWindow&)>& whileShown)
{
  std::vector<sWindowStep> script;
  for (int click : ClicksBetween(startHz, frequencyHz))
    script.push_back(sWindowStep::Click(click));
  const std::string expected = FrequencyLabel(frequencyHz);
  std::string shown;
  // Reads the label after the clicks and cancels when it differs, so a wrong frequency is not
  // stored. The step refers to locals of this call, which is fine because RunAddDialog clears the
  // script before it returns.
  script.push_back(sWindowStep::Drive([&](cHostWindow& window) {
    shown = m_Loader->Host().Label(TunerControls::FREQUENCY_LABEL, window.Index());
    if (shown == expected && whileShown)
      whileShown(window);
    window.Click(shown == expected ? TunerControls::OK : TunerControls::CANCEL);
  }));

  const std::unordered_set<uint32_t> before = ChannelIds();
  const uint64_t mark = LogMark();
  const PVR_ERROR result = RunAddDialog(std::move(script));
  if (result != PVR_ERROR_NO_ERROR)
  {
    error = "the tuner dialog failed (result " + std::to_string(result) + ")";
    const std::string logged = ErrorsSince(mark);
    if (!logged.empty())
      error += ": " + logged;
    return false;
  }
  // `shown` is still empty if the dialog never reached the last step, so that case ends here too.
  if (shown != expected)
  {
    error = "the tuner dialog shows \"" + shown + "\" instead of \"" + expected + "\"";
    return false;
  }
  if (!NewChannelId(before, id))
  {
    error = "the tuner dialog stored no channel";
    const std::string logged = ErrorsSince(mark);
    if (!logged.empty())
      error += ": " + logged;
    return false;
  }
  return true;
}

// The add-on wants the whole record, so the channel is looked up first; an unknown id fails
// without calling it. A success result is not taken at its word: the list is searched again
// afterwards.
bool cRadioHost::DeleteChannel(uint32_t id, std::string& error)
{
  sChannelInfo channel;
  if (!FindChannel(id, channel))
  {
    error = "no channel with id " + std::to_string(id);
    return false;
  }
  const uint64_t mark = LogMark();
  const PVR_ERROR result = Pvr().DeleteChannel(channel.record);
  if (result != PVR_ERROR_NO_ERROR)
  {
    error = "the add-on refused to delete channel " + std::to_string(id) + " (result " +
            std::to_string(result) + ")";
    return false;
  }
  if (FindChannel(id, channel))
  {
    error = "channel " + std::to_string(id) + " is still listed after deleting it";
    const std::string logged = ErrorsSince(mark);
    if (!logged.empty())
      error += ": " + logged;
    return false;
  }
  return true;
}

// `stored` tells what is expected: true after adding, false after deleting. If channel 7 was
// deleted but the file still has it, found is true, stored is false, and the check fails. A file
// that cannot be read fails either way.
bool cRadioHost::CheckSaved(uint32_t id, bool stored, uint64_t mark, std::string& error) const
{
  std::vector<sStoredChannel> channels;
  std::string reason;
  bool found = false;
  if (cSettingsFile(m_ClientDir).Read(channels, reason))
  {
    for (const sStoredChannel& channel : channels)
      found = found || static_cast<uint32_t>(channel.uniqueId) == id;
    if (found == stored)
      return true;
    // The file was read, so any text left in `reason` does not explain the failure.
    reason.clear();
  }
  error = std::string("the add-on could not save the settings file ") +
          cSettingsFile(m_ClientDir).Path() + ": channel " + std::to_string(id) +
          (stored ? " is not in it" : " is still in it");
  // Errors the add-on logged take precedence; the reader's own reason is used when there are none.
  const std::string logged = ErrorsSince(mark);
  if (!logged.empty())
    error += " (" + logged + ")";
  else if (!reason.empty())
    error += " (" + reason + ")";
  return false;
}

// The mark is the number of log entries so far, to be passed to ErrorsSince after the call in
// question; 0 without a loader.
uint64_t cRadioHost::LogMark() const { return m_Loader ? m_Loader->Host().LogCount() : 0; }

std::string cRadioHost::ErrorsSince(uint64_t mark) const
{
  if (!m_Loader)
    return std::string();
  // An add-on in trouble may log the same failure thousands of times: each distinct text once,
  // with how often it came, and no more than a few of them.
  const size_t MAX_SHOWN = 4;
  std::vector<std::pair<std::string, size_t>> texts;
  size_t others = 0;
  for (const VantrelHost::sLogEntry& entry : m_Loader->Host().LogEntriesSince(mark))
  {
    if (entry.level != ADDON::LOG_ERROR)
      continue;
    bool known = false;
    for (auto& text : texts)
      if (text.first == entry.text)
      {
        ++text.second;
        known = true;
        break;
      }
    if (known)
      continue;
    // Texts beyond the fourth are counted per message, not per distinct text: A three times, then
    // B, C, D, E, F, E gives "A (3 times); B; C; D; and 3 more".
    if (texts.size() < MAX_SHOWN)
      texts.emplace_back(entry.text, 1);
    else
      ++others;
  }
  std::string joined;
  for (const auto& text : texts)
  {
    if (!joined.empty())
      joined += "; ";
    joined += text.first;
    if (text.second > 1)
      joined += " (" + std::to_string(text.second) + " times)";
  }
  if (others > 0)
    joined += "; and " + std::to_string(others) + " more";
  return joined;
}
}  // namespace VantrelFm
