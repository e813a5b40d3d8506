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
// After a step the add-on tells nothing measured until a block of the new frequency has been
// decoded (it drops what it had queued, and the block right after the retune): the status is
// polled this often until it does.
const auto POLL_PERIOD = std::chrono::milliseconds(3);
// At a station: how long to wait for its RDS name at most, and the audio before its stereo flag
// is read again (the pilot loop takes seven good blocks).
const double NAME_SECONDS = 5.0;
const double STEREO_SECONDS = 0.6;
// A station: a carrier this far above the noise (dB, in the IF band), within the decoder's
// tolerance of the step (half a step and the measurement's spread). Noise alone reads about
// 3 dB.
const double STATION_CNR_DB = 10.0;
const double CENTRE_TOLERANCE_HZ = 55000.0;
// Steps whose carriers lie this close are one station.
const double SAME_CARRIER_HZ = 30000.0;
const auto WALL_LIMIT = std::chrono::seconds(10);  // for audio that does not come

struct sStation
{
  uint32_t frequencyHz = 0;  // the measured carrier on the 10 kHz raster
  std::string name;
  bool stereo = false;
  double cnrDb = 0.0;
};

// The first signal status that tells a measurement of the frequency tuned (a carrier-to-noise
// estimate); not answered on a stop or when none comes.
sStatusReport WaitForMeasurement(const cLivePlayer& player)
{
  const auto deadline = std::chrono::steady_clock::now() + WALL_LIMIT;
  while (!cStopSignal::Requested() && std::chrono::steady_clock::now() < deadline)
  {
    sStatusReport report = player.PollStatus();
    if (report.answered && report.parsed && report.cnrDb > -100.0)
      return report;
    std::this_thread::sleep_for(POLL_PERIOD);
  }
  return sStatusReport();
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
    return 2;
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
  if (stored.empty())
  {
    if (!store.ListenFromOwnChannel(host, error))
    {
      console.Error(error);
      return 1;
    }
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
    console.Note("Scanning " + cRadioHost::Megahertz(from) + " to " + cRadioHost::Megahertz(to) +
                 " (Ctrl-C stops)");

  std::vector<sStation> stations;
  uint32_t lastFoundAt = 0;  // the step at which the last station was found
  // The part of the band walked: its first and last step measured (a stop ends it early).
  uint32_t walkedFrom = 0;
  uint32_t walkedTo = 0;
  bool walkedAny = false;
  bool stopped = false;
  VantrelHost::cHostRecorder& recorder = host.Loader().Host();
  auto walk = [&](cHostWindow& window) {
    auto shown = [&] { return recorder.Label(TunerControls::FREQUENCY_LABEL, window.Index()); };
    auto clickTo = [&](uint32_t fromHz, uint32_t toHz) {
      for (int click : cRadioHost::ClicksBetween(fromHz, toHz))
        window.Click(click);
      return shown() == cRadioHost::FrequencyLabel(toHz);
    };
    // The dialog starts at the playing channel's frequency.
    const uint32_t start = static_cast<uint32_t>(std::lround(listen.frequencyHz));
    bool onTrack = clickTo(start, from);
    for (uint32_t f = from; onTrack && f <= to; f += cRadioHost::STEP)
    {
      if (f != from && !clickTo(f - cRadioHost::STEP, f))
        break;
      const sStatusReport report = WaitForMeasurement(player);
      if (!report.answered)
        break;
      if (!walkedAny)
        walkedFrom = f;
      walkedTo = f;
      walkedAny = true;
      const bool answered = report.parsed;
      const double carrierHz = report.tunerMHz * 1e6;
      const bool station = answered && report.cnrDb >= STATION_CNR_DB &&
                           std::fabs(carrierHz - f) <= CENTRE_TOLERANCE_HZ;
      const uint32_t centre = static_cast<uint32_t>(std::lround(carrierHz / cRadioHost::FINE_STEP) *
                                                    cRadioHost::FINE_STEP);
      // A station seen from the step before (it lay between the two) is not found again.
      const bool known =
        station && !stations.empty() &&
        std::fabs(static_cast<double>(stations.back().frequencyHz) - centre) <= SAME_CARRIER_HZ;
      bool found = false;
      if (station && !known)
      {
        // On the carrier, for the name and the pilot; then back to the step.
        sStation heard;
        heard.frequencyHz = centre;
        heard.cnrDb = report.cnrDb;
        if (clickTo(f, centre))
        {
          auto named = [&] {
            const std::string name = recorder.Label(TunerControls::NAME_LABEL, window.Index());
            return !name.empty() && name != "-";
          };
          WaitForAudio(player, NAME_SECONDS, named);
          if (named())
            heard.name = recorder.Label(TunerControls::NAME_LABEL, window.Index());
          WaitForAudio(player, STEREO_SECONDS);
          const sStatusReport again = player.PollStatus();
          heard.stereo = again.answered && again.parsed && again.stereo;
        }
        if (cStopSignal::Requested())
          break;
        // The same programme found at the step before (its name) is one station, too; the same
        // name further away is another transmitter of it.
        found = stations.empty() || heard.name.empty() || stations.back().name != heard.name ||
                lastFoundAt + cRadioHost::STEP != f;
        if (found)
        {
          stations.push_back(heard);
          lastFoundAt = f;
        }
        if (!clickTo(centre, f))
          break;
      }
      if (options.json)
      {
        nlohmann::ordered_json json{{"event", "level"},
                                    {"frequency_mhz", std::round(f / 1e4) / 100.0},
                                    {"if_db", std::isfinite(report.ifDb) ? report.ifDb : -100.0},
                                    {"cnr_db", report.cnrDb},
                                    {"stereo", found && stations.back().stereo},
                                    {"station", found}};
        if (found)
        {
          json["carrier_mhz"] = std::round(stations.back().frequencyHz / 1e4) / 100.0;
          if (!stations.back().name.empty())
            json["name"] = stations.back().name;
        }
        console.Message(
          json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        continue;
      }
      if (found)
      {
        const sStation& last = stations.back();
        char text[64];
        snprintf(text, sizeof(text), "%10s  CNR %4.1f dB  ",
                 cRadioHost::Megahertz(last.frequencyHz).c_str(), last.cnrDb);
        console.Message(std::string(text) +
                        (last.name.empty() ? std::string("(no name)")
                                           : "\"" + cRdsReport::Printable(last.name) + "\"") +
                        (last.stereo ? " stereo" : " mono"));
      }
      char text[80];
      snprintf(text, sizeof(text), "  %s  IF %6.1f dB  CNR %5.1f dB",
               cRadioHost::Megahertz(f).c_str(), report.ifDb, report.cnrDb);
      console.Progress(text);
    }
    stopped = cStopSignal::Requested();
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
  if (!options.json)
    console.Message(std::to_string(stations.size()) +
                    (stations.size() == 1 ? " station found" : " stations found") +
                    (stopped ? " before the stop" : ""));

  // Storing: the stations replace the channels of the part walked, in one save.
  if (!walkedAny)
    walkedFrom = walkedTo = from;
  host.Stop();
  // (Counted in the user's file: with nothing stored there, none, whatever the scan listened to.)
  const size_t existing = store.CountInside(walkedFrom, walkedTo);
  bool replace = options.store && !stations.empty();
  if (replace && stopped)
  {
    // Stopped: what was found is kept, and stored only when the person at the terminal says so.
    replace = isatty(STDIN_FILENO) != 0;
    if (replace)
    {
      console.Note("Scan stopped: store the " + std::to_string(stations.size()) +
                   (stations.size() == 1 ? " station" : " stations") + " found" +
                   (existing > 0
                      ? " in place of the " + std::to_string(existing) + " stored channels"
                      : std::string()) +
                   "? [y/N] ");
      std::string answer;
      std::getline(std::cin, answer);
      replace = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    }
    if (!replace)
      console.Note("The stored channels are kept");
  }
  else if (replace && existing > 0 && !options.yes)
  {
    console.Note("Replace the " + std::to_string(existing) + " stored channels from " +
                 cRadioHost::Megahertz(walkedFrom) + " to " + cRadioHost::Megahertz(walkedTo) +
                 " with the " + std::to_string(stations.size()) + " stations found? [y/N] ");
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
    return stopped ? cStopSignal::ExitStatus() : 0;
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
        {"frequency_mhz", std::round(channel.frequencyHz / 1e4) / 100.0},
        {"name",
         channel.name}}.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    else
      console.Message("Stored channel " + std::to_string(channel.uniqueId) + " \"" +
                      cRdsReport::Printable(channel.name) + "\" at " +
                      cRadioHost::Megahertz(channel.frequencyHz));
  }
  return stopped ? cStopSignal::ExitStatus() : 0;
}
}  // namespace VantrelFm
