#include "ScanCommand.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "LivePlayer.h"
#include "RdsReport.h"
#include "ScanStore.h"
#include "StopSignal.h"
#include "TunerControls.h"

namespace VantrelFm
{
using VantrelHost::cHostWindow;
using VantrelHost::sWindowStep;

namespace
{
// Seconds of audio after a step before the level is read, and how long a step that may hold a
// station (stereo, or a level well above the quietest) is listened to for the pilot and the name.
// Both count from the click, and the add-on may still hold up to half a second of input from the
// frequency before.
const double SETTLE_SECONDS = 0.8;
const double LISTEN_SECONDS = 1.6;
const double CANDIDATE_DB = 10.0;  // above the quietest level of the band
const int BAR_WIDTH = 40;
const auto WALL_LIMIT = std::chrono::seconds(10);  // for audio that does not come

struct sStep
{
  uint32_t frequencyHz = 0;
  bool answered = false;
  double ifDb = -100.0;
  bool stereo = false;
  std::string name;  // RDS name the dialog showed
  bool station = false;
};

struct sStation
{
  uint32_t frequencyHz = 0;
  std::string name;
  bool stereo = false;
};

std::string Megahertz(uint32_t hz)
{
  char text[32];
  snprintf(text, sizeof(text), "%5.1f MHz", hz / 1e6);
  return text;
}

// Waits until `seconds` more of audio have played (or a stop, or the audio stops coming).
bool WaitForAudio(const cLivePlayer& player, double seconds,
                  const std::function<bool()>& until = nullptr)
{
  const double target = player.AudioSeconds() + seconds;
  const auto deadline = std::chrono::steady_clock::now() + WALL_LIMIT;
  while (player.AudioSeconds() < target)
  {
    if (cStopSignal::Requested() || std::chrono::steady_clock::now() > deadline)
      return false;
    if (until && until())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
}  // namespace

int cScanCommand::Run(cRadioHost& host, cConsole& console, const sScanOptions& options)
{
  std::string error;
  uint32_t from = 0;
  uint32_t to = 0;
  if (!cRadioHost::CheckFrequency(options.fromMHz * 1e6, from, error) ||
      !cRadioHost::CheckFrequency(options.toMHz * 1e6, to, error))
  {
    console.Error(error);
    return 1;
  }
  if (from > to)
  {
    console.Error("--from must not lie above --to");
    return 2;  // as every option that does not fit
  }
  std::vector<sChannelInfo> stored = host.Channels();
  const uint64_t mark = host.LogMark();
  cScanStore store(host.ConfigDir());
  // Nobody to ask: said before the scan, not after it.
  const size_t replaced = store.CountInside(from, to);
  if (options.store && !options.yes && replaced > 0 && !isatty(STDIN_FILENO))
  {
    console.Error(std::to_string(replaced) +
                  " channels are stored in the part to walk: give --yes to replace them with the "
                  "stations found (or --no-store)");
    return 1;
  }

  // The dialog measures only while a channel plays: the first stored one, or one made for the
  // scan at the bottom of the band.
  bool helper = false;
  if (stored.empty())
  {
    if (!store.ListenFromOwnChannel(host, error))
    {
      console.Error(error);
      return 1;
    }
    helper = true;
    stored = host.Channels();
  }
  const sChannelInfo listen = stored.front();
  cLivePlayer player(host.Pvr(), host.Loader().Host());
  if (!player.Open(listen.record))
  {
    console.Error("cannot play channel " + std::to_string(listen.id) +
                  " for the scan: " + host.ErrorsSince(mark));
    return 1;
  }
  player.Start();
  if (!options.json)
    console.Note("Scanning " + Megahertz(from) + " to " + Megahertz(to) + " (Ctrl-C stops)");

  std::vector<sStep> steps;
  VantrelHost::cHostRecorder& recorder = host.Loader().Host();
  auto walk = [&](cHostWindow& window) {
    // The dialog starts at the playing channel's frequency: down (or up) to where the walk starts.
    const uint32_t start = static_cast<uint32_t>(std::lround(listen.frequencyHz));
    const int MHZ_STEPS = 10;
    const uint32_t apart = (start > from ? start - from : from - start) / cRadioHost::STEP;
    for (uint32_t i = 0; i < apart / MHZ_STEPS; ++i)
      window.Click(start > from ? TunerControls::DOWN_1MHZ : TunerControls::UP_1MHZ);
    for (uint32_t i = 0; i < apart % MHZ_STEPS; ++i)
      window.Click(start > from ? TunerControls::DOWN_100KHZ : TunerControls::UP_100KHZ);
    for (uint32_t f = from; f <= to; f += cRadioHost::STEP)
    {
      if (f != from)
        window.Click(TunerControls::UP_100KHZ);
      sStep step;
      step.frequencyHz = f;
      if (recorder.Label(TunerControls::FREQUENCY_LABEL, window.Index()) !=
          cRadioHost::FrequencyLabel(f))
        break;
      if (!WaitForAudio(player, SETTLE_SECONDS))
        break;
      sStatusReport report = player.PollStatus();
      step.answered = report.answered && report.parsed;
      step.ifDb = std::isfinite(report.ifDb) ? report.ifDb : -100.0;
      step.stereo = step.answered && report.stereo;
      steps.push_back(step);
      if (options.json)
        continue;
      char text[80];
      snprintf(text, sizeof(text), "  %s  %6.1f dB", Megahertz(f).c_str(), step.ifDb);
      console.Progress(text);
    }
    // Steps that may hold a station are listened to again, longer.
    double quietest = 0.0;
    for (const sStep& step : steps)
      quietest = std::min(quietest, step.ifDb);
    for (size_t i = 0; i < steps.size() && !cStopSignal::Requested(); ++i)
    {
      sStep& step = steps[i];
      if (!step.stereo && step.ifDb < quietest + CANDIDATE_DB)
        continue;
      // Back to the step (the dialog wraps from the top of the band to the bottom).
      while (recorder.Label(TunerControls::FREQUENCY_LABEL, window.Index()) !=
               cRadioHost::FrequencyLabel(step.frequencyHz) &&
             !cStopSignal::Requested())
        window.Click(TunerControls::UP_100KHZ);
      auto named = [&] {
        const std::string name = recorder.Label(TunerControls::NAME_LABEL, window.Index());
        return !name.empty() && name != "-";
      };
      WaitForAudio(player, LISTEN_SECONDS, named);
      const sStatusReport report = player.PollStatus();
      step.stereo = report.answered && report.parsed && report.stereo;
      if (named())
        step.name = recorder.Label(TunerControls::NAME_LABEL, window.Index());
      step.station = step.stereo || !step.name.empty();
      if (!options.json)
        console.Progress("  " + Megahertz(step.frequencyHz) + (step.station ? "  station" : ""));
    }
    window.Click(TunerControls::CANCEL);
  };
  const PVR_ERROR result = host.RunAddDialog({sWindowStep::Drive(walk)});
  console.EndProgress();
  player.Close();
  if (result != PVR_ERROR_NO_ERROR)
  {
    console.Error("the tuner dialog failed (result " + std::to_string(result) + ")");
    return 1;
  }
  if (cStopSignal::Requested())
  {
    console.Message("Scan stopped; the channels are unchanged");
    return 1;
  }

  // A station shows at a few neighbouring steps: one station per run, at its middle.
  std::vector<sStation> stations;
  for (size_t i = 0; i < steps.size();)
  {
    if (!steps[i].station)
    {
      ++i;
      continue;
    }
    size_t end = i;
    sStation station;
    while (end < steps.size() && steps[end].station)
    {
      if (station.name.empty())
        station.name = steps[end].name;
      station.stereo = station.stereo || steps[end].stereo;
      ++end;
    }
    station.frequencyHz = steps[i + (end - 1 - i) / 2].frequencyHz;
    stations.push_back(station);
    i = end;
  }

  // The band.
  double lowest = 0.0;
  double highest = -200.0;
  for (const sStep& step : steps)
  {
    lowest = std::min(lowest, step.ifDb);
    highest = std::max(highest, step.ifDb);
  }
  auto stationAt = [&](uint32_t frequency) -> const sStation* {
    for (const sStation& station : stations)
      if (station.frequencyHz == frequency)
        return &station;
    return nullptr;
  };
  for (const sStep& step : steps)
  {
    const sStation* station = stationAt(step.frequencyHz);
    if (options.json)
    {
      nlohmann::ordered_json json{{"event", "level"},
                                  {"frequency_mhz", std::round(step.frequencyHz / 1e5) / 10.0},
                                  {"if_db", step.ifDb},
                                  {"stereo", step.stereo},
                                  {"station", station != nullptr}};
      if (!step.name.empty())
        json["name"] = step.name;
      console.Message(json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
      continue;
    }
    const double span = highest > lowest ? highest - lowest : 1.0;
    const int filled = static_cast<int>(std::lround((step.ifDb - lowest) / span * BAR_WIDTH));
    std::string bar(static_cast<size_t>(std::max(0, std::min(BAR_WIDTH, filled))), '#');
    bar.resize(BAR_WIDTH, '.');
    char text[96];
    snprintf(text, sizeof(text), "%s %s %6.1f dB", Megahertz(step.frequencyHz).c_str(), bar.c_str(),
             step.ifDb);
    std::string line = text;
    if (station)
      line += "  <- " +
              (station->name.empty() ? std::string("(no name)")
                                     : "\"" + cRdsReport::Printable(station->name) + "\"") +
              (station->stereo ? " stereo" : " mono");
    console.Message(line);
  }
  if (!options.json)
    console.Message(std::to_string(stations.size()) + " stations found");

  // Storing: the stations replace the channels of the part walked, in one save.
  const uint32_t walkedFrom = steps.empty() ? from : steps.front().frequencyHz;
  const uint32_t walkedTo = steps.empty() ? from : steps.back().frequencyHz;
  host.Stop();
  const size_t existing = helper ? 0 : store.CountInside(walkedFrom, walkedTo);
  bool replace = options.store && !stations.empty();
  if (replace && existing > 0 && !options.yes)
  {
    console.Note("Replace the " + std::to_string(existing) + " stored channels from " +
                 Megahertz(walkedFrom) + " to " + Megahertz(walkedTo) + " with the " +
                 std::to_string(stations.size()) + " stations found? [y/N] ");
    std::string answer;
    std::getline(std::cin, answer);
    replace = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    if (!replace)
      console.Note("The stored channels are kept");
  }
  if (replace && cStopSignal::Requested())
  {
    console.Message("Scan stopped; the channels are unchanged");
    return 1;
  }
  if (!replace)
    return 0;
  std::vector<sScanStation> found;
  found.reserve(stations.size());
  for (const sStation& station : stations)
    found.push_back(sScanStation{station.frequencyHz, station.name});
  std::vector<sStoredChannel> added;
  if (!store.Replace(walkedFrom, walkedTo, found, added, error))
  {
    console.Error("the stations found were not stored (the channels are unchanged): " + error);
    return 1;
  }
  for (const sStoredChannel& channel : added)
  {
    if (options.json)
      console.Message(nlohmann::ordered_json{
        {"event", "stored"},
        {"id", channel.uniqueId},
        {"frequency_mhz", std::round(channel.frequencyHz / 1e5) / 10.0},
        {"name",
         channel.name}}.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    else
      console.Message("Stored channel " + std::to_string(channel.uniqueId) + " \"" +
                      cRdsReport::Printable(channel.name) + "\" at " +
                      Megahertz(static_cast<uint32_t>(channel.frequencyHz)));
  }
  return 0;
}
}  // namespace VantrelFm
