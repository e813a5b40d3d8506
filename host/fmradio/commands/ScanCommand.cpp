#include "ScanCommand.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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

// The first signal status that tells a measurement of the frequency tuned (a carrier-to-noise
// estimate); not answered on a stop or when none comes.
sStatusReport WaitForMeasurement(const cLivePlayer& player, const std::function<bool()>& stop)
{
  const auto deadline = std::chrono::steady_clock::now() + WALL_LIMIT;
  while (!stop() && std::chrono::steady_clock::now() < deadline)
  {
    sStatusReport report = player.PollStatus();
    if (report.answered && report.parsed && report.cnrDb > -100.0)
      return report;
    std::this_thread::sleep_for(POLL_PERIOD);
  }
  return sStatusReport();
}

// Waits until `seconds` more of audio have played (or a stop, or the audio stops coming).
bool WaitForAudio(const cLivePlayer& player, double seconds, const std::function<bool()>& stop,
                  const std::function<bool()>& until = nullptr)
{
  const double target = player.AudioSeconds() + seconds;
  const auto deadline = std::chrono::steady_clock::now() + WALL_LIMIT;
  while (player.AudioSeconds() < target)
  {
    if (stop() || std::chrono::steady_clock::now() > deadline)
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
  cScanCommand scan(host, console, options);
  if (!scan.CheckRange())
    return scan.m_Exit;
  scan.ReadStoredChannels();
  if (!scan.CheckAskable() || !scan.StartListening() || !scan.WalkInDialog())
    return cStopSignal::Requested() ? cStopSignal::ExitStatus() : scan.m_Exit;
  if (console.OutputClosed())
  {
    // The reader of the steps or stations has gone (`scan --json | head -2`): the walk ended
    // there, and a part of the band is no scan to store.
    console.Error(console.OutputClosedReason() + "; the channels are unchanged");
    return 1;
  }
  const int signals = cStopSignal::Count();
  const bool replace = scan.ConfirmReplace();
  if (cStopSignal::Count() != signals)
  {
    // A signal at the question: it is the answer.
    console.Note("Stopped; the channels are unchanged");
    return cStopSignal::ExitStatus();
  }
  return replace ? scan.StoreStations() : scan.EndStatus();
}

cScanCommand::cScanCommand(cRadioHost& host, cConsole& console, const sScanOptions& options)
  : m_Host(host),
    m_Console(console),
    m_Options(options),
    m_Store(host.ConfigDir()),
    m_Stop([this] { return cStopSignal::Requested() || m_Console.OutputClosed(); })
{
}

bool cScanCommand::CheckRange()
{
  std::string error;
  if (!cRadioHost::CheckFrequency(m_Options.fromMHz * 1e6, m_From, error) ||
      !cRadioHost::CheckFrequency(m_Options.toMHz * 1e6, m_To, error))
  {
    m_Console.Error(error);
    m_Exit = 2;
    return false;
  }
  if (m_From > m_To)
  {
    m_Console.Error("--from must not lie above --to");
    m_Exit = 2;  // as every option that does not fit
    return false;
  }
  return true;
}

void cScanCommand::ReadStoredChannels()
{
  m_Stored = m_Host.Channels();
  m_Mark = m_Host.LogMark();
}

bool cScanCommand::CheckAskable()
{
  const size_t replaced = m_Store.CountInside(m_From, m_To);
  if (m_Options.store && !m_Options.yes && replaced > 0 && !isatty(STDIN_FILENO))
  {
    m_Console.Error(std::to_string(replaced) +
                    " channels are stored in the part to walk: give --yes to replace them with "
                    "the stations found (or --no-store)");
    m_Exit = 1;
    return false;
  }
  return true;
}

bool cScanCommand::StartListening()
{
  m_Exit = 1;
  std::string error;
  if (m_Stored.empty())
  {
    if (!m_Store.ListenFromOwnChannel(m_Host, error))
    {
      m_Console.Error(error);
      return false;
    }
    m_Stored = m_Host.Channels();
  }
  m_Listen = m_Stored.front();
  m_Player = std::make_unique<cLivePlayer>(m_Host.Pvr(), m_Host.Loader().Host());
  if (!m_Player->Open(m_Listen.record))
  {
    m_Console.Error("cannot play channel " + std::to_string(m_Listen.id) +
                    " for the scan: " + m_Host.ErrorsSince(m_Mark));
    return false;
  }
  m_Player->Start();
  if (!m_Options.json)
    m_Console.Note("Scanning " + cRadioHost::Megahertz(m_From) + " to " +
                   cRadioHost::Megahertz(m_To) + " (Ctrl-C stops)");
  return true;
}

bool cScanCommand::WalkInDialog()
{
  const PVR_ERROR result =
    m_Host.RunAddDialog({sWindowStep::Drive([this](cHostWindow& window) { WalkBand(window); })});
  m_Console.EndProgress();
  m_Player->Close();
  if (result != PVR_ERROR_NO_ERROR)
  {
    m_Console.Error("the tuner dialog failed (result " + std::to_string(result) + ")");
    m_Exit = cStopSignal::Requested() ? cStopSignal::ExitStatus() : 1;
    return false;
  }
  if (!m_Options.json)
    m_Console.Message(std::to_string(m_Stations.size()) +
                      (m_Stations.size() == 1 ? " station found" : " stations found") +
                      (m_Stopped ? " before the stop" : ""));
  return true;
}

void cScanCommand::WalkBand(cHostWindow& window)
{
  // The dialog starts at the playing channel's frequency.
  const uint32_t start = static_cast<uint32_t>(std::lround(m_Listen.frequencyHz));
  const bool onTrack = ClickTo(window, start, m_From);
  for (uint32_t f = m_From; onTrack && f <= m_To && !m_Stop(); f += cRadioHost::STEP)
  {
    if (f != m_From && !ClickTo(window, f - cRadioHost::STEP, f))
      break;
    if (!ReadStep(window, f))
      break;
  }
  m_Stopped = cStopSignal::Requested();
  window.Click(TunerControls::CANCEL);
}

bool cScanCommand::ReadStep(cHostWindow& window, uint32_t stepHz)
{
  const sStatusReport report = WaitForMeasurement(*m_Player, m_Stop);
  if (!report.answered)
    return false;
  if (!m_WalkedAny)
    m_WalkedFrom = stepHz;
  m_WalkedTo = stepHz;
  m_WalkedAny = true;
  const bool answered = report.parsed;
  const double carrierHz = report.tunerMHz * 1e6;
  const bool station = answered && report.cnrDb >= STATION_CNR_DB &&
                       std::fabs(carrierHz - stepHz) <= CENTRE_TOLERANCE_HZ;
  const uint32_t centre =
    static_cast<uint32_t>(std::lround(carrierHz / cRadioHost::FINE_STEP) * cRadioHost::FINE_STEP);
  // A station seen from the step before (it lay between the two) is not found again.
  const bool known =
    station && !m_Stations.empty() &&
    std::fabs(static_cast<double>(m_Stations.back().frequencyHz) - centre) <= SAME_CARRIER_HZ;
  bool found = false;
  if (station && !known && !VisitStation(window, stepHz, centre, report.cnrDb, found))
    return false;
  TellStep(stepHz, report, found);
  return true;
}

bool cScanCommand::VisitStation(cHostWindow& window, uint32_t stepHz, uint32_t carrierHz,
                                double cnrDb, bool& found)
{
  sStation heard;
  heard.frequencyHz = carrierHz;
  heard.cnrDb = cnrDb;
  if (ClickTo(window, stepHz, carrierHz))
  {
    auto named = [&] {
      const std::string name = Shown(window, TunerControls::NAME_LABEL);
      return !name.empty() && name != "-";
    };
    WaitForAudio(*m_Player, NAME_SECONDS, m_Stop, named);
    if (named())
      heard.name = Shown(window, TunerControls::NAME_LABEL);
    WaitForAudio(*m_Player, STEREO_SECONDS, m_Stop);
    const sStatusReport again = m_Player->PollStatus();
    heard.stereo = again.answered && again.parsed && again.stereo;
    // Measured on the carrier, as play measures it (from a step beside it the station lies
    // partly outside the channel and reads worse).
    if (again.answered && again.parsed && again.cnrDb > -100.0)
      heard.cnrDb = again.cnrDb;
  }
  if (m_Stop())
    return false;
  // The same programme found at the step before (its name) is one station, too; the same name
  // further away is another transmitter of it.
  found = m_Stations.empty() || heard.name.empty() || m_Stations.back().name != heard.name ||
          m_LastFoundAt + cRadioHost::STEP != stepHz;
  if (found)
  {
    m_Stations.push_back(heard);
    m_LastFoundAt = stepHz;
  }
  return ClickTo(window, carrierHz, stepHz);
}

void cScanCommand::TellStep(uint32_t stepHz, const sStatusReport& report, bool found)
{
  if (m_Options.json)
  {
    nlohmann::ordered_json json{{"event", "level"},
                                {"frequency_mhz", std::round(stepHz / 1e4) / 100.0},
                                {"if_db", std::isfinite(report.ifDb) ? report.ifDb : -100.0},
                                {"cnr_db", report.cnrDb},
                                {"stereo", found && m_Stations.back().stereo},
                                {"station", found}};
    if (found)
    {
      json["carrier_mhz"] = std::round(m_Stations.back().frequencyHz / 1e4) / 100.0;
      json["carrier_cnr_db"] = m_Stations.back().cnrDb;
      if (!m_Stations.back().name.empty())
        json["name"] = m_Stations.back().name;
    }
    m_Console.Message(json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return;
  }
  if (found)
  {
    const sStation& last = m_Stations.back();
    char text[64];
    snprintf(text, sizeof(text), "%10s  CNR %4.1f dB  ",
             cRadioHost::Megahertz(last.frequencyHz).c_str(), last.cnrDb);
    m_Console.Message(std::string(text) +
                      (last.name.empty() ? std::string("(no name)")
                                         : "\"" + cRdsReport::Printable(last.name) + "\"") +
                      (last.stereo ? " stereo" : " mono"));
  }
  char text[80];
  snprintf(text, sizeof(text), "  %s  IF %6.1f dB  CNR %5.1f dB",
           cRadioHost::Megahertz(stepHz).c_str(), report.ifDb, report.cnrDb);
  m_Console.Progress(text);
}

bool cScanCommand::ClickTo(cHostWindow& window, uint32_t fromHz, uint32_t toHz)
{
  for (int click : cRadioHost::ClicksBetween(fromHz, toHz))
    window.Click(click);
  return Shown(window, TunerControls::FREQUENCY_LABEL) == cRadioHost::FrequencyLabel(toHz);
}

std::string cScanCommand::Shown(const cHostWindow& window, int control) const
{
  return m_Host.Loader().Host().Label(control, window.Index());
}

bool cScanCommand::ConfirmReplace()
{
  // Storing: the stations replace the channels of the part walked, in one save.
  if (!m_WalkedAny)
    m_WalkedFrom = m_WalkedTo = m_From;
  m_Host.Stop();
  // (Counted in the user's file: with nothing stored there, none, whatever the scan listened to.)
  const size_t existing = m_Store.CountInside(m_WalkedFrom, m_WalkedTo);
  bool replace = m_Options.store && !m_Stations.empty();
  if (replace && m_Stopped)
  {
    // Stopped: what was found is kept, and stored only when the person at the terminal says so.
    // A signal while asked ends the wait (and the program, as stopped).
    cStopSignal::Rearm();
    replace =
      isatty(STDIN_FILENO) != 0 &&
      Ask("Scan stopped: store the " + std::to_string(m_Stations.size()) +
          (m_Stations.size() == 1 ? " station" : " stations") + " found" +
          (existing > 0 ? " in place of the " + std::to_string(existing) + " stored channels"
                        : std::string()) +
          "? [y/N] ");
    if (!replace)
      m_Console.Note("The stored channels are kept");
  }
  else if (replace && existing > 0 && !m_Options.yes)
  {
    replace = Ask("Replace the " + std::to_string(existing) + " stored channels from " +
                  cRadioHost::Megahertz(m_WalkedFrom) + " to " + cRadioHost::Megahertz(m_WalkedTo) +
                  " with the " + std::to_string(m_Stations.size()) + " stations found? [y/N] ");
    if (!replace)
      m_Console.Note("The stored channels are kept");
  }
  return replace;
}

bool cScanCommand::Ask(const std::string& question)
{
  // A signal ends the wait for the answer whenever it comes, also before the wait began.
  const int signals = cStopSignal::Count();
  m_Console.Note(question);
  std::string answer;
  if (!m_Console.ReadAnswer(answer, [signals] { return cStopSignal::Count() != signals; }))
    return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int cScanCommand::StoreStations()
{
  std::vector<sScanStation> found;
  found.reserve(m_Stations.size());
  for (const sStation& station : m_Stations)
    found.push_back(sScanStation{station.frequencyHz, station.name});
  std::vector<sStoredChannel> added;
  std::string error;
  if (!m_Store.Replace(m_WalkedFrom, m_WalkedTo, found, added, error))
  {
    m_Console.Error("the stations found were not stored (the channels are unchanged): " + error);
    return 1;
  }
  for (const sStoredChannel& channel : added)
  {
    if (m_Options.json)
      m_Console.Message(nlohmann::ordered_json{
        {"event", "stored"},
        {"id", channel.uniqueId},
        {"frequency_mhz", std::round(channel.frequencyHz / 1e4) / 100.0},
        {"name",
         channel.name}}.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    else
      m_Console.Message("Stored channel " + std::to_string(channel.uniqueId) + " \"" +
                        cRdsReport::Printable(channel.name) + "\" at " +
                        cRadioHost::Megahertz(channel.frequencyHz));
  }
  return EndStatus();
}

// A stop by a signal, during the walk or at the question, tells it in the exit status.
int cScanCommand::EndStatus() const
{
  return cStopSignal::Requested() ? cStopSignal::ExitStatus() : 0;
}
}  // namespace VantrelFm
