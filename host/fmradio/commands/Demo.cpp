#include "Demo.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "AudioWriter.h"
#include "DemoScene.h"
#include "LivePlayer.h"
#include "PlayCommand.h"
#include "RadioHost.h"
#include "RdsReport.h"
#include "SettingsFile.h"
#include "StopSignal.h"
#include "ToneMeter.h"

namespace VantrelFm
{
namespace
{
// Audio before this is not measured: the decoder's filters and the pilot loop settle.
const double SETTLE_SECONDS = 1.0;
// Least separation of left and right on a clean stereo station (the decoder gives well over
// 40 dB), and on the weak one, which the decoder blends toward mono to keep its noise near that
// of mono (each channel still carries its own tone louder); the greatest difference of the two
// channels of a mono station.
const double MIN_SEPARATION_DB = 30.0;
const double MIN_WEAK_SEPARATION_DB = 0.5;
const double MAX_MONO_DIFFERENCE_DB = 1.0;
const double MIN_TONE_TO_REST_DB = 15.0;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Format(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
  char text[200];
  snprintf(text, sizeof(text), format, a, b, c, d);
  return text;
}

struct sStationResult
{
  sStatusReport status;
  RdsStationInfo rds;
  double levelDb[2][2] = {};  // [channel][tone: 0 left tone, 1 right tone]
  double toneToRestDb[2] = {};
  bool played = false;
  std::vector<std::string> failed;  // checks that did not hold
};

// What the recording says the receiver should find.
void Check(const sDemoStation& station, sStationResult& result)
{
  auto expect = [&result](bool holds, const std::string& what) {
    if (!holds)
      result.failed.push_back(what);
  };
  const std::string ps = station.ps.substr(0, station.ps.find_last_not_of(' ') + 1);
  expect(result.played, "audio played");
  expect(result.status.parsed, "signal status");
  expect(result.status.stereo == station.stereo, station.stereo ? "stereo" : "mono");
  expect(result.rds.hasPS && result.rds.ps == ps, "PS");
  expect(result.rds.hasRadioText && result.rds.radioText == station.radioText, "RadioText");
  if (station.stereo)
  {
    const double least = std::isinf(station.cnrDb) ? MIN_SEPARATION_DB : MIN_WEAK_SEPARATION_DB;
    expect(result.levelDb[0][0] - result.levelDb[0][1] >= least, "separation left");
    expect(result.levelDb[1][1] - result.levelDb[1][0] >= least, "separation right");
  }
  if (!station.stereo)
    expect(std::fabs(result.levelDb[0][0] - result.levelDb[1][0]) <= MAX_MONO_DIFFERENCE_DB,
           "equal channels");
  // Even the weak station carries its tones well above the noise.
  expect(result.toneToRestDb[0] > MIN_TONE_TO_REST_DB &&
           result.toneToRestDb[1] > MIN_TONE_TO_REST_DB,
         "tones above the noise");
}

void Tell(cConsole& console, const sDemoStation& station, const sChannelInfo& channel,
          const sStationResult& result)
{
  console.Message("");
  console.Message("Channel " + std::to_string(channel.id) + " \"" + channel.name +
                  "\": " + station.title);
  console.Message("  status  " + (result.status.answered ? result.status.text : "(none)"));
  std::string rds;
  const RdsStationInfo& info = result.rds;
  if (info.hasPI)
    rds += "PI " + cRdsReport::PiText(info.pi) + "  ";
  if (info.hasPS)
    rds += "PS \"" + cRdsReport::Printable(info.ps) + "\"  ";
  if (info.pty >= 0)
    rds += "PTY " + std::to_string(info.pty) + " (" + cRdsReport::PtyName(info.pty) + ")";
  console.Message("  RDS     " + (rds.empty() ? std::string("nothing decoded") : rds));
  if (info.hasRadioText)
    console.Message("  RT      \"" + cRdsReport::Printable(info.radioText) + "\"");
  if (info.hasClock)
    console.Message("  clock   " + cRdsReport::ClockText(info.clock));
  const char* side[2] = {"left ", "right"};
  const double tone[2] = {station.leftToneHz, station.rightToneHz};
  for (int c = 0; c < 2; ++c)
  {
    std::string line = std::string(c == 0 ? "  audio   " : "          ") + side[c] +
                       Format("  %6.0f Hz %6.1f dBFS", tone[c], result.levelDb[c][c]);
    if (station.stereo)
      line += Format("   %6.0f Hz %6.1f dBFS   separation %5.1f dB", tone[1 - c],
                     result.levelDb[c][1 - c], result.levelDb[c][c] - result.levelDb[c][1 - c]);
    line += Format("   tone/rest %5.1f dB", result.toneToRestDb[c]);
    console.Message(line);
  }
  std::string verdict = "as expected";
  if (!result.failed.empty())
  {
    verdict = "NOT as expected:";
    for (const std::string& what : result.failed)
      verdict += " " + what;
  }
  console.Message("  result  " + verdict);
}
}  // namespace

int cDemo::Run(cConsole& console, const sDemoOptions& options)
{
  const Clock::time_point start = Clock::now();
  const std::string folder =
    options.cacheDir.empty() ? cDemoScene::DefaultFolder() : options.cacheDir;
  std::string error;
  if (folder.empty())
  {
    console.Error("no cache folder: HOME is not set; give one with --cache DIR");
    return 1;
  }
  if (!cRadioHost::MakeFolders(folder, error) ||
      (!options.wavDir.empty() && !cRadioHost::MakeFolders(options.wavDir, error)))
  {
    console.Error(error);
    return 1;
  }

  // ---- the scene ----
  cDemoScene scene(folder);
  const std::vector<sDemoStation>& stations = cDemoScene::Stations();
  if (scene.IsComplete())
  {
    console.Message("Demo scene: " + scene.SceneFile());
  }
  else
  {
    console.Message("Generating the demo scene in " + folder + " (once) ...");
    const Clock::time_point begin = Clock::now();
    const bool made = scene.Generate(
      [&console](double fraction) {
        console.Progress(Format("  generating stations: %3.0f %%", 100.0 * fraction));
      },
      cStopSignal::Requested, error);
    console.EndProgress();
    if (!made)
    {
      console.Error("cannot generate the demo scene: " + error);
      return 1;
    }
    console.Message(Format("  %.0f stations generated in %.1f s",
                           static_cast<double>(stations.size()), Since(begin)));
  }
  for (const sDemoStation& station : stations)
    console.Message(Format("  %5.1f MHz  ", station.frequencyHz / 1e6) + station.title);

  // ---- the channels, through the tuner dialog ----
  const std::string config = folder + "/config";
  if (!cRadioHost::MakeFolders(config, error))
  {
    console.Error(error);
    return 1;
  }
  remove(cSettingsFile(config).Path().c_str());
  cRadioHost host;
  sHostOptions hostOptions;
  hostOptions.configDir = config;
  hostOptions.scene = scene.SceneFile();
  hostOptions.speed = options.speed;
  hostOptions.verbose = options.verbose;
  hostOptions.logFile = options.logFile;
  if (!host.Start(hostOptions, error))
  {
    console.Error(error);
    return 1;
  }
  console.Message("Add-on loaded with the replay device; settings in " + config);

  std::vector<sChannelInfo> channels;
  for (const sDemoStation& station : stations)
  {
    uint32_t id = 0;
    sChannelInfo channel;
    if (!host.AddChannel(station.frequencyHz, id, error) || !host.FindChannel(id, channel))
    {
      console.Error(Format("cannot add %.1f MHz: ", station.frequencyHz / 1e6) + error);
      return 1;
    }
    console.Message("  added channel " + std::to_string(id) + " \"" + channel.name +
                    "\" through the tuner dialog");
    channels.push_back(channel);
  }

  // ---- each station ----
  std::vector<sStationResult> results(stations.size());
  for (size_t i = 0; i < stations.size() && !cStopSignal::Requested(); ++i)
  {
    const sDemoStation& station = stations[i];
    sStationResult& result = results[i];
    // A mono station has one tone on both channels.
    const size_t tones = station.stereo ? 2 : 1;
    std::vector<double> frequencies = {station.leftToneHz, station.rightToneHz};
    frequencies.resize(tones);
    cToneMeter meter(cAudioWriter::SAMPLE_RATE, frequencies,
                     static_cast<uint64_t>(SETTLE_SECONDS * cAudioWriter::SAMPLE_RATE));
    cAudioWriter writer;
    if (!options.wavDir.empty())
    {
      const std::string file = options.wavDir + "/demo-" + station.key + ".wav";
      if (!writer.OpenFile(file, error))
      {
        console.Error(error);
        return 1;
      }
    }

    cLivePlayer player(host.Pvr(), host.Loader().Host());
    player.SetWriter(writer.IsOpen() ? &writer : nullptr);
    player.SetToneMeter(&meter);
    player.SetLimit(station.playSeconds);
    const size_t mark = host.LogMark();
    if (!player.Open(channels[i].record))
    {
      console.Error("cannot open channel " + std::to_string(channels[i].id) + ": " +
                    host.ErrorsSince(mark));
      return 1;
    }
    cLivePlayer::sHandlers handlers;
    handlers.status = [&result](const sStatusReport& report) {
      if (report.answered)
        result.status = report;
    };
    handlers.progress = [&](double seconds) {
      console.Progress(Format("  playing %.1f MHz: %.1f s of %.1f s", station.frequencyHz / 1e6,
                              seconds, station.playSeconds));
    };
    const cLivePlayer::eEnd end = player.Run(handlers, cStopSignal::Requested);
    console.EndProgress();
    result.played = end == cLivePlayer::eLimitReached;
    if (end == cLivePlayer::eNoData)
      console.Error("no audio from channel " + std::to_string(channels[i].id) + ": " +
                    host.ErrorsSince(mark));
    if (end == cLivePlayer::eWriteFailed)
      console.Error(player.WriteError());
    result.rds = player.Rds();
    player.Close();
    writer.Close();

    for (int c = 0; c < 2; ++c)
    {
      for (size_t t = 0; t < 2; ++t)
        result.levelDb[c][t] = meter.LevelDb(t < tones ? t : 0, c);
      result.toneToRestDb[c] = meter.ToneToRestDb(tones == 2 ? static_cast<size_t>(c) : 0, c);
    }
    Check(station, result);
    Tell(console, station, channels[i], result);
  }

  // ---- summary ----
  size_t good = 0;
  for (const sStationResult& result : results)
    good += result.played && result.failed.empty() ? 1 : 0;
  console.Message("");
  std::string summary = Format("Summary: %.0f of %.0f stations received as expected",
                               static_cast<double>(good), static_cast<double>(stations.size()));
  for (size_t i = 0; i < stations.size(); ++i)
  {
    const sStationResult& r = results[i];
    summary += "\n  " + Format("%5.1f MHz  ", stations[i].frequencyHz / 1e6) +
               (r.status.parsed ? (r.status.stereo ? "stereo" : "mono  ") : "?     ") + "  PS " +
               (r.rds.hasPS ? "\"" + cRdsReport::Printable(r.rds.ps) + "\"" : std::string("-")) +
               Format("  tone/rest %.1f / %.1f dB", r.toneToRestDb[0], r.toneToRestDb[1]);
    if (stations[i].stereo)
      summary += Format("  separation %.1f / %.1f dB", r.levelDb[0][0] - r.levelDb[0][1],
                        r.levelDb[1][1] - r.levelDb[1][0]);
  }
  summary += Format("\n  %.1f s in all", Since(start));
  if (!options.wavDir.empty())
    summary += "; audio in " + options.wavDir;
  console.Message(summary);
  if (cStopSignal::Requested())
  {
    console.Error("stopped");
    return 1;
  }
  return good == stations.size() ? 0 : 1;
}
}  // namespace VantrelFm
