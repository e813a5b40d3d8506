// fmradio: FM radio from an RTL-SDR dongle through the Vantrel add-on, without the media center.
// Lists, adds (through the add-on's own tuner dialog), deletes and plays channels; plays to a
// WAV/FLAC file or raw float to standard output, with the signal status and RDS. Without a
// subcommand it runs the demo on generated stations.

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <tinyxml.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string>
#include <unordered_set>
#include <thread>

#include "Console.h"
#include "DecodeCommand.h"
#include "Demo.h"
#include "InstallLayout.h"
#include "LivePlayer.h"
#include "PlayCommand.h"
#include "RadioHost.h"
#include "RdsReport.h"
#include "RunFolder.h"
#include "ScanCommand.h"
#include "SettingsFile.h"
#include "StopSignal.h"
#include "TerminalTuner.h"

using namespace VantrelFm;

namespace
{
struct sAddOptions
{
  double frequencyMHz = 0.0;  // 0: interactive
  std::string name;
  bool nameGiven = false;  // --name, also an empty one (which is refused)
  uint32_t listenId = 0;   // 0: the first stored channel
  bool noListen = false;
  bool raw = false;
  bool sound = true;
  std::string device = cAlsaOutput::DEFAULT_DEVICE;
  bool deviceGiven = false;  // asked for on the command line: its absence is an error
};

// How long `add --freq` listens for the station's RDS name (seconds of audio).
const double NAME_SECONDS = 3.0;

// A number option: finite and from `lowest` to `highest` (or exactly 0 when `zeroAllowed`).
// CLI11's own range checks let NaN through, since every comparison with it is false.
CLI::Validator Number(double lowest, double highest, bool zeroAllowed = false)
{
  char range[96];
  snprintf(range, sizeof(range), "%s%g to %g", zeroAllowed ? "0 or " : "", lowest, highest);
  const std::string description = std::string("a number from ") + range;
  return CLI::Validator(
    [=](std::string& text) -> std::string {
      char* end = nullptr;
      errno = 0;
      const double value = strtod(text.c_str(), &end);
      const bool parsed = end != text.c_str() && *end == '\0' && errno != ERANGE;
      if (parsed && std::isfinite(value) &&
          ((value >= lowest && value <= highest) || (zeroAllowed && value == 0.0)))
        return std::string();
      return "\"" + text + "\" is not " + description;
    },
    description);
}

// A number with an optional unit as rtl_fm users type them: "99.9M", "99900k", "99900000" or
// "99.9" for a frequency (a bare number above 3000 is in Hz, else in MHz), "2.4M" or "2400000"
// for a rate. The text is replaced by the value in `unit` (MHz or Hz) and checked to lie from
// `lowest` to `highest` in that unit.
CLI::Validator WithUnit(double lowest, double highest, bool megahertz)
{
  char range[96];
  snprintf(range, sizeof(range), "%g to %g%s", lowest, highest, megahertz ? " MHz" : "");
  const std::string description = std::string("a number from ") + range;
  return CLI::Validator(
    [=](std::string& text) -> std::string {
      char* end = nullptr;
      errno = 0;
      double value = strtod(text.c_str(), &end);
      const bool parsed = end != text.c_str() && errno != ERANGE && std::isfinite(value);
      std::string unit = parsed ? std::string(end) : std::string();
      std::transform(unit.begin(), unit.end(), unit.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (unit.size() > 2 && unit.compare(unit.size() - 2, 2, "hz") == 0)
        unit.resize(unit.size() - 2);
      const double scales[] = {1.0, 1e3, 1e6, 1e9};
      const char* units[] = {"", "k", "m", "g"};
      double hz = -1.0;
      for (size_t i = 0; parsed && i < 4; ++i)
        if (unit == units[i] || (i == 0 && unit == "hz"))
          hz = value * scales[i];
      // A bare number: megahertz for a frequency unless it is plainly in hertz.
      if (parsed && unit.empty() && megahertz && value <= 3000.0)
        hz = value * 1e6;
      const double inUnit = megahertz ? hz / 1e6 : hz;
      if (hz >= 0.0 && inUnit >= lowest && inUnit <= highest)
      {
        char number[64];
        snprintf(number, sizeof(number), "%.17g", inUnit);
        text = number;
        return std::string();
      }
      return "\"" + text + "\" is not " + description;
    },
    description);
}

int List(cRadioHost& host, cConsole& console, bool json)
{
  // Printed as the add-on reports them: a long list is not held.
  bool any = false;
  host.VisitChannels([&](const sChannelInfo& channel) {
    if (json)
    {
      console.Message(nlohmann::ordered_json{
        {"id", channel.id}, {"name", channel.name}, {"frequency_mhz", channel.frequencyHz / 1e6}}
                        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
      return !console.OutputClosed();
    }
    if (!any)
      console.Message("   ID  FREQUENCY  NAME");
    any = true;
    char id[16];
    snprintf(id, sizeof(id), "%5u", channel.id);
    console.Message(std::string(id) + "  " + cRadioHost::Megahertz(channel.frequencyHz, 5) + "  " +
                    cRdsReport::Printable(channel.name));
    return !console.OutputClosed();
  });
  if (!any && !json)
    console.Message("No channels in " + host.ConfigDir() +
                    " (add one: fmradio add --freq 101.3, or fmradio add for the tuner)");
  return 0;
}

// The interactive tuner; with a channel playing, the dialog retunes the dongle as it steps and
// shows levels and the RDS name, and seek works. With no channel stored, one is made for the
// tuning at the bottom of the band and deleted afterwards.
bool AddInteractive(cRadioHost& host, cConsole& console, const sAddOptions& options, uint32_t& id,
                    bool& confirmed, bool& inputEnded)
{
  std::string error;
  uint32_t helperId = 0;
  if (!options.noListen && host.Channels().empty())
  {
    if (!host.AddChannel(cRadioHost::LOWEST_FREQUENCY, helperId, error))
    {
      console.Error(error);
      return false;
    }
  }
  const std::unordered_set<uint32_t> before = host.ChannelIds();
  std::unique_ptr<cLivePlayer> player;
  cAudioWriter writer;
  cAlsaOutput sound;
  if (!options.noListen)
  {
    sChannelInfo listen;
    host.VisitChannels([&](sChannelInfo& first) {
      listen = std::move(first);
      return false;
    });
    if (options.listenId != 0 && !host.FindChannel(options.listenId, listen))
    {
      console.Error("no channel with id " + std::to_string(options.listenId));
      return false;
    }
    player.reset(new cLivePlayer(host.Pvr(), host.Loader().Host()));
    if (options.raw)
    {
      writer.OpenRaw();
      player->SetWriter(&writer);
    }
    if (options.sound && sound.Open(options.device, error))
      player->SetSound(&sound);
    else if (options.sound && options.deviceGiven)
    {
      console.Error("no sound device " + options.device + " (" + error + ")");
      return false;
    }
    else if (options.sound)
      console.Error("no sound (" + error + "); tuning on without it");
    const uint64_t mark = host.LogMark();
    if (player->Open(listen.record))
    {
      if (helperId == 0)
        console.Note("Listening from channel " + std::to_string(listen.id) + " \"" +
                     cRdsReport::Printable(listen.name) + "\"; the tuner retunes the dongle");
      player->Start();
    }
    else
    {
      console.Note("The dongle cannot be opened (" + host.ErrorsSince(mark) +
                   "): the tuner works without levels, RDS name and seek");
      player.reset();
    }
  }

  cTerminalTuner tuner(host.Loader().Host(), console, cStopSignal::Requested);
  const PVR_ERROR result = host.RunAddDialog({tuner.Step()});
  if (player)
    player->Close();
  // The add-on keeps the channel it played as its current one and will not delete that.
  if (helperId != 0 && (!host.Restart(error) || !host.DeleteChannel(helperId, error)))
  {
    console.Error(error);
    return false;
  }
  confirmed = tuner.Confirmed();
  inputEnded = tuner.InputEnded();
  if (result != PVR_ERROR_NO_ERROR)
  {
    console.Error("the tuner dialog failed (result " + std::to_string(result) + ")");
    return false;
  }
  if (!confirmed)
    return true;
  if (!host.NewChannelId(before, id))
  {
    console.Error("the tuner dialog stored no channel");
    return false;
  }
  return true;
}

// The RDS name of a stored channel as received, played for a few seconds; empty without a
// dongle or a name.
std::string ListenForName(cRadioHost& host, const sChannelInfo& channel, std::string& why)
{
  cLivePlayer player(host.Pvr(), host.Loader().Host());
  const uint64_t mark = host.LogMark();
  if (!player.Open(channel.record))
  {
    const std::string reason = host.ErrorsSince(mark);
    why = "the dongle cannot be opened" + (reason.empty() ? std::string() : " (" + reason + ")");
    return std::string();
  }
  player.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (player.Rds().ps.empty() && player.AudioSeconds() < NAME_SECONDS &&
         !cStopSignal::Requested() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string name = player.Rds().ps;
  player.Close();
  while (!name.empty() && name.back() == ' ')
    name.pop_back();
  while (!name.empty() && name.front() == ' ')
    name.erase(0, 1);
  std::string reason;
  if (name.empty())
    why = "no RDS name was received there within " +
          std::to_string(static_cast<int>(NAME_SECONDS)) + " s";
  else if (!cSettingsFile::CheckName(name, reason))
    why = "the RDS name received is not fit for a name (" + reason + ")";
  return why.empty() ? name : std::string();
}

// A channel stored already at (within 5 kHz of) the frequency; its id or 0.
uint32_t StoredAt(cRadioHost& host, uint32_t hz, sChannelInfo& stored)
{
  for (sChannelInfo& channel : host.Channels())
    if (std::fabs(channel.frequencyHz - hz) < cRadioHost::FINE_STEP / 2.0)
    {
      stored = std::move(channel);
      return stored.id;
    }
  return 0;
}

// An add works on a copy of the settings file in a folder of the run's own: the tuner dialog,
// the channel it may make for listening and the naming all save there, and the user's file
// is replaced once, by the copy with the new channel under its name, when all of it has
// worked. A failure or a kill before that leaves the user's file as it was.
bool WorkOnCopy(cRadioHost& host, cRunFolder& work, std::string& error)
{
  if (!work.Create("fmradio-add", error))
    return false;
  const cSettingsFile file(host.ConfigDir());
  std::string reason;
  if (file.Check(reason) == cSettingsFile::eReadable)
  {
    TiXmlDocument document;
    if (!file.Load(document, error) || !cSettingsFile(work.Path()).Save(document, error))
    {
      error = "cannot make the working copy of the channel list: " + error;
      return false;
    }
  }
  return host.RestartIn(work.Path(), error);
}

int Add(cRadioHost& host, cConsole& console, const sAddOptions& options)
{
  std::string error;
  if (options.nameGiven && !cSettingsFile::CheckName(options.name, error))
  {
    console.Error(error);
    return 2;  // as every option that does not fit
  }
  cRunFolder work;
  if (!WorkOnCopy(host, work, error))
  {
    console.Error("no channel added: " + error);
    return 1;
  }
  uint32_t id = 0;
  std::string name = options.name;
  if (options.frequencyMHz > 0.0)
  {
    uint32_t hz = 0;
    if (!cRadioHost::CheckFrequency(options.frequencyMHz * 1e6, hz, error))
    {
      console.Error(error);
      return 1;
    }
    sChannelInfo stored;
    if (StoredAt(host, hz, stored) != 0)
    {
      console.Error("channel " + std::to_string(stored.id) + " \"" +
                    cRdsReport::Printable(stored.name) + "\" is stored at " +
                    cRadioHost::Megahertz(stored.frequencyHz) +
                    " already; no channel added (fmradio delete " + std::to_string(stored.id) +
                    " takes it away)");
      return 1;
    }
    const uint64_t mark = host.LogMark();
    if (!host.AddChannel(hz, id, error) || !host.CheckSaved(id, true, mark, error))
    {
      console.Error(error);
      return 1;
    }
    // Named after the station as it is received, unless a name was given.
    sChannelInfo added;
    std::string why;
    if (name.empty() && host.FindChannel(id, added))
    {
      name = ListenForName(host, added, why);
      if (name.empty())
        console.Note("Named after its frequency: " + why);
    }
  }
  else
  {
    bool confirmed = false;
    bool inputEnded = false;
    const uint64_t mark = host.LogMark();
    if (!AddInteractive(host, console, options, id, confirmed, inputEnded))
      return 1;
    if (cStopSignal::Requested())
    {
      console.Message("Stopped; no channel added");
      return cStopSignal::ExitStatus();
    }
    if (!confirmed && inputEnded && !isatty(STDIN_FILENO))
    {
      // Not cancelled: nobody was there to confirm.
      console.Error("no channel added: standard input ended before Enter (the tuner takes its "
                    "keys from a terminal; without one, add a channel with --freq MHz)");
      return 1;
    }
    if (!confirmed)
    {
      console.Message("Cancelled; no channel added");
      return 0;
    }
    if (!host.CheckSaved(id, true, mark, error))
    {
      console.Error(error);
      return 1;
    }
  }
  sChannelInfo channel;
  host.FindChannel(id, channel);
  host.Stop();
  if (cStopSignal::Requested())
  {
    console.Message("Stopped; no channel added");
    return cStopSignal::ExitStatus();
  }
  // The dialog names a channel after the RDS station or its frequency; another name goes into
  // the copy, which then replaces the user's file in one save.
  const cSettingsFile copy(work.Path());
  TiXmlDocument document;
  if (!copy.Load(document, error) ||
      (!name.empty() && name != channel.name &&
       !copy.NameChannel(document, static_cast<int32_t>(id), name, error)) ||
      !cSettingsFile(host.ConfigDir()).Save(document, error))
  {
    console.Error("no channel added: " + error);
    return 1;
  }
  if (!name.empty())
    channel.name = name;
  console.Message("Added channel " + std::to_string(id) + " \"" +
                  cRdsReport::Printable(channel.name) + "\" at " +
                  cRadioHost::Megahertz(channel.frequencyHz));
  return 0;
}

int Delete(cRadioHost& host, cConsole& console, uint32_t id)
{
  std::string error;
  const uint64_t mark = host.LogMark();
  if (!host.DeleteChannel(id, error) || !host.CheckSaved(id, false, mark, error))
  {
    console.Error(error);
    return 1;
  }
  console.Message("Deleted channel " + std::to_string(id));
  return 0;
}
}  // namespace

namespace
{
int RunCommand(int argc, char** argv, cConsole& console)
{
  CLI::App app{"FM radio from an RTL-SDR dongle through the Vantrel add-on.\n"
               "Without a subcommand: the demo on generated stations (fmradio demo)."};
  app.fallthrough();
  sHostOptions hostOptions;
  app.add_option("--config", hostOptions.configDir,
                 "settings folder (default ~/.config/vantrel-fm)");
  app.add_option("--scene", hostOptions.scene, "replay scene (JSON) instead of a real dongle")
    ->check(CLI::ExistingFile);
  app
    .add_option("--speed", hostOptions.speed,
                "replay pacing: 1 real time, N times faster, 0 as fast as possible")
    ->check(Number(0.01, 1000.0, true));
  app.add_flag("-v,--verbose", hostOptions.verbose, "the add-on's log on standard error");
  app.add_option("--log", hostOptions.logFile, "append the add-on's log to this file");
  std::string addonDir;
  app
    .add_option("--addon-dir", addonDir,
                "load the add-on from this folder (default: the installed one; also "
                "VANTREL_ADDON_DIR)")
    ->check(CLI::ExistingDirectory);
  app
    .add_option("--deemphasis", hostOptions.deemphasisUs,
                "de-emphasis in microseconds: 50 (Europe and most of the world, the default) or 75 "
                "(the Americas, Korea); kept in the settings folder for the runs after")
    ->check(CLI::IsMember({50, 75}));
  app.set_version_flag("--version", VANTREL_VERSION);

  bool listJson = false;
  CLI::App* list = app.add_subcommand("list", "list the channels: id, frequency, name");
  list->add_flag("--json", listJson, "one JSON object a line");

  sAddOptions addOptions;
  CLI::App* add = app.add_subcommand(
    "add", "add a channel through the add-on's tuner dialog (interactive without --freq)");
  add
    ->add_option("--freq", addOptions.frequencyMHz,
                 "frequency, 87.5 to 108.0 MHz, to 10 kHz: 99.9, 99.9M or 99900000 (named after "
                 "the RDS name received)")
    ->transform(WithUnit(87.5, 108.0, true));
  add->add_option("--name", addOptions.name, "channel name (default: RDS name or frequency)");
  add->add_option("--listen", addOptions.listenId,
                  "interactive: channel to play while tuning (default: the first)");
  add->add_flag("--no-listen", addOptions.noListen, "interactive: no channel plays");
  add->add_flag("--raw", addOptions.raw,
                "interactive: the audio being tuned, raw float32 stereo, to standard output");
  add->add_flag(
    "--no-sound", [&](int64_t) { addOptions.sound = false; },
    "interactive: not through the sound card");
  add->add_option("--device", addOptions.device,
                  "interactive: ALSA sound device (default \"default\", which may be absent)");

  uint32_t deleteId = 0;
  CLI::App* del = app.add_subcommand("delete", "delete a channel");
  del->add_option("id", deleteId, "channel id")->required();

  sPlayOptions playOptions;
  CLI::App* play = app.add_subcommand("play", "play a channel");
  play->add_option("id", playOptions.channelId, "channel id");
  play
    ->add_option("--freq", playOptions.frequencyMHz,
                 "listen to this frequency (99.9, 99.9M or 99900000; to 10 kHz) instead of a "
                 "stored channel; nothing is stored")
    ->transform(WithUnit(87.5, 108.0, true))
    ->excludes("id");
  play->add_option("--out", playOptions.outFile, "write the audio to a .wav or .flac file");
  play->add_flag("--raw", playOptions.raw,
                 "raw float32 stereo interleaved, 48000 frames/s, to standard output "
                 "(messages go to standard error)");
  play->add_flag("--json", playOptions.json, "status and RDS as one JSON object a line");
  play->add_flag(
    "--no-sound", [&](int64_t) { playOptions.sound = false; }, "not through the sound card");
  play->add_option("--device", playOptions.device,
                   "ALSA sound device (default \"default\", which may be absent)");
  play->add_option("--seconds", playOptions.seconds, "stop after this much audio")
    ->check(Number(0.001, 1e7));
  play
    ->add_option("--timeout", playOptions.noDataSeconds,
                 "give up after this many seconds without audio (default 10)")
    ->check(Number(0.1, 3600.0));
  play->add_option("--rds-groups", playOptions.rdsGroupsFile,
                   "every RDS group accepted, one line each in hex with its time, to this file");
  play
    ->add_option("--timeshift", playOptions.timeshiftMinutes,
                 "keep this many minutes behind live to pause and skip in (space, Left/Right, "
                 "End; default 30 when standard input is a terminal, else 0: none)")
    ->check(Number(0, 720));
  play->get_option("--raw")->excludes("--out");

  sDecodeOptions decodeOptions;
  CLI::App* decode = app.add_subcommand(
    "decode",
    "decode an IQ recording (cu8, cs16, cf32, IQ WAV) to audio and RDS, as fast as it goes");
  decode->add_option("file", decodeOptions.file, "the recording, - for standard input")->required();
  decode->add_option("--format", decodeOptions.format,
                     "cu8, cs16, cf32 or wav (default: from the file name; cu8 for -)");
  decode
    ->add_option("--rate", decodeOptions.rateHz,
                 "samples per second, 2.4M or 2400000 (a WAV file's header or the file name "
                 "tells it)")
    ->transform(WithUnit(cIqRecording::LOWEST_RATE, cIqRecording::HIGHEST_RATE, false));
  decode
    ->add_option("--center", decodeOptions.centerMHz,
                 "centre frequency of the recording: 100.0, 100M or 100000000 (default: from the "
                 "WAV header or the file name)")
    ->transform(WithUnit(1.0, 3000.0, true));
  decode
    ->add_option("--freq", decodeOptions.frequencyMHz,
                 "the station to decode, 99.9, 99.9M or 99900000 (default: the strongest in the "
                 "recording)")
    ->transform(WithUnit(87.5, 108.0, true));
  decode->add_option("--out", decodeOptions.outFile,
                     "audio file, .wav or .flac (default: the recording's name with .wav); - for "
                     "raw float32 stereo on standard output");
  decode->add_option(
    "--rds", decodeOptions.rdsFile,
    "RDS elements, one JSON object a line, to this file (default: standard output)");
  decode->add_option("--rds-groups", decodeOptions.rdsGroupsFile,
                     "every RDS group accepted, one line each in hex with its time, to this file");
  decode
    ->add_option("--timeout", decodeOptions.timeoutSeconds,
                 "standard input: end the decode when it delivers nothing for this many seconds "
                 "(default 10)")
    ->check(Number(0.1, 3600.0));

  sScanOptions scanOptions;
  CLI::App* scan = app.add_subcommand(
    "scan",
    "walk the band through the tuner dialog and store the stations found under their RDS names");
  scan->add_flag("--yes", scanOptions.yes, "replace the stored channels without asking");
  scan->add_flag("--json", scanOptions.json,
                 "the level of each 0.1 MHz step as one JSON object a line");
  scan->add_option("--from", scanOptions.fromMHz, "lowest frequency walked (default 87.5 MHz)")
    ->transform(WithUnit(87.5, 108.0, true));
  scan->add_option("--to", scanOptions.toMHz, "highest frequency walked (default 108.0 MHz)")
    ->transform(WithUnit(87.5, 108.0, true));
  scan->add_flag(
    "--no-store", [&](int64_t) { scanOptions.store = false; },
    "only show the band; the channels stay as they are");

  sDemoOptions demoOptions;
  CLI::App* demo =
    app.add_subcommand("demo", "the demo: generated stations played through the add-on");
  demo->add_option("--cache", demoOptions.cacheDir,
                   "folder of the demo scene and settings (default ~/.cache/vantrel-fm/demo)");
  demo->add_option("--wav", demoOptions.wavDir, "write each station's audio there as WAV");
  app.require_subcommand(0, 1);

  try
  {
    app.parse(argc, argv);
    if (app.got_subcommand(play) && play->count("id") == 0 && play->count("--freq") == 0)
      throw CLI::RequiredError("a channel id or --freq");
  }
  catch (const CLI::ParseError& e)
  {
    const int code = app.exit(e);
    return code == 0 ? 0 : 2;
  }
  addOptions.deviceGiven = add->count("--device") > 0;
  addOptions.nameGiven = add->count("--name") > 0;
  playOptions.deviceGiven = play->count("--device") > 0;
  if (app.got_subcommand(play))
  {
    // Keys only come from a terminal unless a script types them: a buffer only where used.
    if (play->count("--timeshift") == 0)
      playOptions.timeshiftMinutes = isatty(STDIN_FILENO) ? 30 : 0;
    hostOptions.timeshiftMinutes = playOptions.timeshiftMinutes;
  }

  if (!addonDir.empty())
    VantrelHost::cInstallLayout::SetAddonFolder(addonDir);
  cStopSignal::Install();

  // The region: the de-emphasis asked for, else the one kept in the settings folder. Commands
  // that run on a folder of their own (play --freq, decode) use it too, and in North America
  // (75 µs) the RDS lines are told as RBDS.
  const std::string userFolder =
    hostOptions.configDir.empty() ? cRadioHost::DefaultConfigDir() : hostOptions.configDir;
  const int region = hostOptions.deemphasisUs != 0 ? hostOptions.deemphasisUs
                     : userFolder.empty()          ? 50
                                                   : cSettingsFile(userFolder).Deemphasis();
  cRdsReport::SetNorthAmerica(region == 75);

  // `fmradio --deemphasis 75` alone: the setting is stored, nothing else runs.
  const bool onlyDeemphasis = app.get_subcommands().empty() && hostOptions.deemphasisUs != 0;
  if (app.got_subcommand(demo) || (app.get_subcommands().empty() && !onlyDeemphasis))
  {
    if (hostOptions.speed >= 0.0)
      demoOptions.speed = hostOptions.speed;
    demoOptions.verbose = hostOptions.verbose;
    demoOptions.logFile = hostOptions.logFile;
    return cDemo::Run(console, demoOptions);
  }

  if (app.got_subcommand(decode))
  {
    decodeOptions.deemphasisUs = region;
    decodeOptions.verbose = hostOptions.verbose;
    decodeOptions.logFile = hostOptions.logFile;
    return cDecodeCommand::Run(console, decodeOptions);
  }

  if ((app.got_subcommand(play) && playOptions.raw) || (app.got_subcommand(add) && addOptions.raw))
  {
    if (isatty(STDOUT_FILENO))
    {
      console.Error("--raw writes binary audio: send standard output to a player or a file");
      return 2;
    }
    console.MessagesToStderr();
  }

  // A scan that only shows the band listens from a folder of its own and changes nothing.
  const bool changes = app.got_subcommand(add) || app.got_subcommand(del) ||
                       (app.got_subcommand(scan) && scanOptions.store) ||
                       hostOptions.deemphasisUs != 0;
  hostOptions.access = changes ? eSettingsChange : eSettingsRead;
  hostOptions.waiting = [&](const std::string& message) { console.Note(message); };
  hostOptions.notice = [&](const std::string& message) { console.Error(message); };
  std::string error;
  // A frequency listened to is a channel of a settings folder of this run alone.
  cRunFolder listenFolder;
  if (app.got_subcommand(play) && playOptions.frequencyMHz > 0.0)
  {
    if (!listenFolder.Create("fmradio-play", error))
    {
      console.Error(error);
      return 1;
    }
    hostOptions.deemphasisUs = region;
    hostOptions.configDir = listenFolder.Path();
    hostOptions.access = eSettingsPrivate;
  }
  cRadioHost host;
  if (!host.Start(hostOptions, error))
  {
    console.Error(error);
    // Stopped while waiting for another run's lock, say: as every stop by a signal.
    return cStopSignal::Requested() ? cStopSignal::ExitStatus() : 1;
  }
  if (onlyDeemphasis)
  {
    console.Message("De-emphasis " + std::to_string(hostOptions.deemphasisUs) + " µs, kept in " +
                    host.ConfigDir());
    return 0;
  }
  if (app.got_subcommand(list))
    return List(host, console, listJson);
  if (app.got_subcommand(add))
    return Add(host, console, addOptions);
  if (app.got_subcommand(del))
    return Delete(host, console, deleteId);
  if (app.got_subcommand(scan))
    return cScanCommand::Run(host, console, scanOptions);
  return cPlayCommand::Run(host, console, playOptions);
}

// Every command ends with status 1 when what it told could not all be written (its reader went
// away), whatever else it did: a script piping it on must be able to tell.
int Main(int argc, char** argv)
{
  cConsole console;
  const int status = RunCommand(argc, argv, console);
  if (status == 0 && console.WriteFailed())
  {
    console.Error(console.OutputClosedReason());
    return 1;
  }
  return status;
}
}  // namespace

// Whatever escapes (a library's exception, memory running out) ends the program with one line
// and a failure status instead of an abort.
int main(int argc, char** argv)
{
  try
  {
    return Main(argc, argv);
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "fmradio: %s\n", e.what());
  }
  catch (...)
  {
    std::fprintf(stderr, "fmradio: unexpected failure\n");
  }
  return 1;
}
