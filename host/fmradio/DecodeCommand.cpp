/*
 * Decodes one IQ recording into an audio file and lines of RDS JSON by running the add-on against
 * a replayed device. Run checks the recording and picks the station, starts a host in a run
 * folder, registers cDecodeFeed with the replay control and lets cLivePlayer send the audio to the
 * writer. The player's handlers share counters that end up in the closing summary. The feed is a
 * local of Run, so it is taken away again before Run returns.
 */
#include "DecodeCommand.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AudioWriter.h"
#include "DecodeFeed.h"
#include "IqRecording.h"
#include "LivePlayer.h"
#include "PlayCommand.h"
#include "RdsReport.h"
#include "RunFolder.h"
#include "StationFinder.h"
#include "StopSignal.h"
#include "replay/ReplayControl.h"

namespace VantrelFm
{
namespace
{
const double EDGE_MARGIN = 100000.0;  // a station needs this much of the recorded band round it
const int BAR_WIDTH = 30;

std::string DefaultOutput(const std::string& recording)
{
  const size_t slash = recording.find_last_of('/');
  const size_t dot = recording.find_last_of('.');
  // A dot counts when it stands after the last slash: a/rec.cu8 gives a/rec.wav, while run.1/rec
  // has its dot in the folder and gives run.1/rec.wav.
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                             ? recording.substr(0, dot)
                             : recording;
  return stem + ".wav";
}

std::string Bar(double fraction, double seconds, double total, bool stereo, const std::string& ps)
{
  // Above 1 the number of dashes would turn negative, and its cast to size_t would ask for a huge
  // string. 0.5 fills 15 of the 30 places.
  fraction = std::min(1.0, std::max(0.0, fraction));
  const int filled = static_cast<int>(fraction * BAR_WIDTH);
  char text[200];
  snprintf(text, sizeof(text), "[%s%s] %3d%%  %.1f of %.1f s%s%s%s",
           std::string(static_cast<size_t>(filled), '#').c_str(),
           std::string(static_cast<size_t>(BAR_WIDTH - filled), '-').c_str(),
           static_cast<int>(fraction * 100.0), seconds, total, stereo ? "  stereo" : "",
           ps.empty() ? "" : "  ", ps.c_str());
  return text;
}
}  // namespace

int cDecodeCommand::Run(cConsole& console, const sDecodeOptions& options)
{
  std::string error;
  cIqRecording recording;
  if (!recording.Open(options.file, options.format, options.rateHz, error))
  {
    console.Error(error);
    return 1;
  }
  if (!(options.centerMHz > 0.0))
  {
    console.Error("give the centre frequency of the recording with --center MHz");
    return 1;
  }
  const double center = options.centerMHz * 1e6;
  const double rate = recording.Rate();
  const double seconds = static_cast<double>(recording.Samples()) / rate;

  cStationFinder finder;
  if (!finder.Measure(recording, center, error))
  {
    console.Error(options.file + ": " + error);
    return 1;
  }
  double station = options.frequencyMHz * 1e6;
  if (!(station > 0.0))
  {
    cStationFinder::sChannel strongest;
    if (!finder.Strongest(strongest))
    {
      console.Error("the recording (" + std::to_string(center / 1e6) + " MHz ± " +
                    std::to_string(rate / 2e6) + " MHz) covers no FM broadcast channel");
      return 1;
    }
    station = strongest.frequencyHz;
  }
  // 1 000 000 samples/s allow 400 kHz either side of the centre; below 200 000 the limit is
  // negative and refuses every station.
  if (std::fabs(station - center) > rate / 2 - EDGE_MARGIN)
  {
    char text[200];
    snprintf(
      text, sizeof(text),
      "%.3f MHz is not inside the recording (%.3f MHz ± %.3f MHz, less 0.1 MHz at the edges)",
      station / 1e6, center / 1e6, rate / 2e6);
    console.Error(text);
    return 1;
  }
  // The add-on tunes in 0.1 MHz steps: a station between them is placed on the nearest one.
  uint32_t tuned = 0;
  // The rounding applies to the tuned frequency alone. The feed's shift uses the exact station, so
  // 98.13 MHz is brought to 0 Hz while the add-on tunes to 98.1.
  if (!cRadioHost::CheckFrequency(std::round(station / cRadioHost::STEP) * cRadioHost::STEP, tuned,
                                  error))
  {
    console.Error(error);
    return 1;
  }

  // Recordings of other programs are scaled so that the dongle's 8 bits hold them well.
  float gain = 1.0f;
  // Brings the peak to 0.9: a peak of 0.09 gives gain 10, 1.8 gives 0.5, and 0.0001 would give
  // 9000 but stops at 1000. A peak of 0 keeps gain 1, with no division.
  if (recording.Format() != cIqRecording::eCu8 && finder.Peak() > 0.0f)
    gain = std::min(1000.0f, 0.9f / finder.Peak());
  cDecodeFeed feed(recording);
  if (!feed.Start(gain, station - center, error))
  {
    console.Error(error);
    return 1;
  }

  cRunFolder folder;
  if (!folder.Create("decode", error))
  {
    console.Error(error);
    return 1;
  }
  const std::string scene = folder.Path() + "/scene.json";
  // The temporary stream ends with this statement, so the scene is written and closed before the
  // host starts with it.
  std::ofstream(scene) << nlohmann::json{{"dongles", {"IQ recording"}}, {"speed", 0}}.dump();

  const std::string outFile =
    options.outFile.empty() ? DefaultOutput(options.file) : options.outFile;
  cAudioWriter writer;
  if (!writer.OpenFile(outFile, error))
  {
    console.Error(error);
    return 1;
  }
  FILE* rds = stdout;
  // Owns just a file opened here; stdout is borrowed through rds and stays open.
  std::unique_ptr<FILE, int (*)(FILE*)> rdsFile(nullptr, fclose);
  if (!options.rdsFile.empty())
  {
    rdsFile.reset(fopen(options.rdsFile.c_str(), "w"));
    if (!rdsFile)
    {
      console.Error("cannot write " + options.rdsFile + ": " + strerror(errno));
      return 1;
    }
    rds = rdsFile.get();
  }

  sHostOptions hostOptions;
  hostOptions.configDir = folder.Path();
  hostOptions.scene = scene;
  hostOptions.speed = 0.0;
  hostOptions.access = eSettingsPrivate;
  hostOptions.verbose = options.verbose;
  hostOptions.logFile = options.logFile;
  cRadioHost host;
  if (!host.Start(hostOptions, error))
  {
    console.Error(error);
    return 1;
  }
  // From here on each return clears the feed first, because the callback holds a pointer to a
  // local. The channel is added at the same tuned frequency.
  cReplayControl::SetFeed(cDecodeFeed::Fill, &feed, tuned);
  uint32_t id = 0;
  if (!host.AddChannel(tuned, id, error))
  {
    cReplayControl::SetFeed(nullptr, nullptr, 0.0);
    console.Error(error);
    return 1;
  }
  sChannelInfo channel;
  host.FindChannel(id, channel);

  char text[200];
  snprintf(text, sizeof(text),
           "Decoding %.1f s of %s at %.1f MHz (%.0f samples/s around %.3f MHz) into %s", seconds,
           options.file.c_str(), station / 1e6, rate, center / 1e6, outFile.c_str());
  console.Note(text);

  cLivePlayer player(host.Pvr(), host.Loader().Host());
  player.SetWriter(&writer);
  // The feed gives silence after the recording's end, so this limit is what ends a complete run;
  // other endings give status 1.
  player.SetLimit(seconds);
  const uint64_t mark = host.LogMark();
  if (!player.Open(channel.record))
  {
    cReplayControl::SetFeed(nullptr, nullptr, 0.0);
    console.Error("the add-on cannot open the recording: " + host.ErrorsSince(mark));
    return 1;
  }
  size_t statusCount = 0;
  size_t stereoCount = 0;
  size_t rdsCount = 0;
  bool stereo = false;
  cLivePlayer::sHandlers handlers;
  handlers.status = [&](const sStatusReport& report) {
    ++statusCount;
    // A report that could not be parsed counts as mono. The summary prints these counts as
    // seconds, taking one report for one second.
    stereo = report.parsed && report.stereo;
    stereoCount += stereo ? 1 : 0;
  };
  handlers.rds = [&](const sRdsEvent& event) {
    ++rdsCount;
    // Indent -1 keeps the event on one line. By default dump throws on text that is not valid
    // UTF-8; replace puts U+FFFD there instead.
    const std::string line = cPlayCommand::RdsJson(event).dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    fprintf(rds, "%s\n", line.c_str());
  };
  handlers.progress = [&](double audioSeconds) {
    console.Progress(
      Bar(feed.Progress(), audioSeconds, seconds, stereo, cRdsReport::Printable(player.Rds().ps)));
  };
  const cLivePlayer::eEnd end = player.Run(handlers, cStopSignal::Requested);
  console.EndProgress();
  player.Close();
  cReplayControl::SetFeed(nullptr, nullptr, 0.0);
  const bool closed = writer.Close();
  // Flushed before ferror is asked: on a full disk fprintf can succeed into the buffer, and the
  // failure shows first here.
  fflush(rds);

  int status = 0;
  const std::string ps = cRdsReport::Printable(player.Rds().ps);
  snprintf(text, sizeof(text),
           "Decoded %.1f s of audio (%s): stereo for %zu of %zu s, %zu RDS elements%s%s%s",
           player.AudioSeconds(),
           end == cLivePlayer::eLimitReached    ? "the whole recording"
           : end == cLivePlayer::eStopRequested ? "stopped"
           : end == cLivePlayer::eWriteFailed   ? "write failed"
                                                : "no audio",
           stereoCount, statusCount, rdsCount, ps.empty() ? "" : ", PS \"", ps.c_str(),
           ps.empty() ? "" : "\"");
  console.Note(text);
  const std::string logged = host.ErrorsSince(mark);
  // A requested stop also gives status 1, but prints no error, as the summary already says
  // "stopped".
  if (end != cLivePlayer::eLimitReached)
  {
    status = 1;
    if (end == cLivePlayer::eWriteFailed)
      console.Error(player.WriteError());
    else if (end == cLivePlayer::eNoData)
      console.Error("the add-on gave no audio" + (logged.empty() ? std::string() : ": " + logged));
  }
  if (!closed)
  {
    console.Error(writer.Error());
    status = 1;
  }
  if (ferror(rds))
  {
    console.Error("cannot write the RDS elements");
    status = 1;
  }
  return status;
}
}  // namespace VantrelFm
