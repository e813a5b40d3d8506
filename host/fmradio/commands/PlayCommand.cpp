#include "PlayCommand.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "LivePlayer.h"
#include "RdsGroupWriter.h"
#include "RdsReport.h"
#include "StopSignal.h"

namespace VantrelFm
{
namespace
{
const nlohmann::ordered_json::error_handler_t REPLACE =
  nlohmann::ordered_json::error_handler_t::replace;

std::string Seconds(double time)
{
  char text[32];
  snprintf(text, sizeof(text), "[%6.1f s]", time);
  return text;
}

const char* EndReason(cLivePlayer::eEnd end)
{
  switch (end)
  {
    case cLivePlayer::eLimitReached:
      return "limit";
    case cLivePlayer::eStopRequested:
      return "stopped";
    case cLivePlayer::eWriteFailed:
      return "write failed";
    case cLivePlayer::eNoData:
      return "no data";
  }
  return "";
}
}  // namespace

std::string cPlayCommand::StatusLine(const sStatusReport& report)
{
  if (!report.answered)
    return Seconds(report.time) + " no signal status";
  std::string line = Seconds(report.time) + " " + report.text;
  if (!report.station.empty())
    line += "  [" + cRdsReport::Printable(report.station) + "]";
  return line;
}

nlohmann::ordered_json cPlayCommand::RdsJson(const sRdsEvent& event)
{
  nlohmann::ordered_json json;
  json["event"] = "rds";
  json["time"] = std::round(event.time * 1000.0) / 1000.0;
  json["element"] = cRdsReport::ElementName(event.element);
  json.update(cRdsReport::Json(event.info));
  return json;
}

int cPlayCommand::Run(cRadioHost& host, cConsole& console, const sPlayOptions& options)
{
  sChannelInfo channel;
  std::string error;
  if (options.frequencyMHz > 0.0)
  {
    uint32_t hz = 0;
    uint32_t id = 0;
    if (!cRadioHost::CheckFrequency(options.frequencyMHz * 1e6, hz, error) ||
        !host.AddChannel(hz, id, error) || !host.FindChannel(id, channel))
    {
      console.Error(error.empty() ? "cannot tune to the frequency" : error);
      return 1;
    }
  }
  else if (!host.FindChannel(options.channelId, channel))
  {
    console.Error("no channel with id " + std::to_string(options.channelId) +
                  " (fmradio list shows the channels)");
    return 1;
  }

  cAudioWriter writer;
  if (options.raw)
    writer.OpenRaw();
  else if (!options.outFile.empty() && !writer.OpenFile(options.outFile, error))
  {
    console.Error(error);
    return 1;
  }

  auto emit = [&](const nlohmann::ordered_json& json) {
    console.Message(json.dump(-1, ' ', false, REPLACE));
  };

  cLivePlayer player(host.Pvr(), host.Loader().Host());
  player.SetWriter(writer.IsOpen() ? &writer : nullptr);
  cAlsaOutput sound;
  if (options.sound)
  {
    if (sound.Open(options.device, error))
      player.SetSound(&sound);
    else if (options.deviceGiven)
    {
      // The device asked for is not there: nothing to play to.
      console.Error("no sound device " + options.device + " (" + error + ")");
      return 1;
    }
    else
      console.Error("no sound (" + error + "); playing on without it");
  }
  player.SetLimit(options.seconds);
  player.SetNoDataTimeout(options.noDataSeconds);
  const uint64_t mark = host.LogMark();
  cRdsGroupWriter groups;
  if (!options.rdsGroupsFile.empty() && !groups.Open(options.rdsGroupsFile, mark, error))
  {
    console.Error(error);
    return 1;
  }
  if (!player.Open(channel.record))
  {
    std::string reason = host.ErrorsSince(mark);
    console.Error("cannot open channel " + std::to_string(channel.id) +
                  (reason.empty() ? std::string() : ": " + reason));
    return 1;
  }
  if (options.json)
    emit({{"event", "open"},
          {"channel", channel.id},
          {"name", channel.name},
          {"frequency_mhz", channel.frequencyHz / 1e6}});
  else if (options.frequencyMHz > 0.0)
    console.Message("Playing " + cRadioHost::Megahertz(channel.frequencyHz) + " (not stored)" +
                    (options.outFile.empty() ? std::string() : " into " + options.outFile) +
                    " (Ctrl-C stops)");
  else
    console.Message(
      "Playing channel " + std::to_string(channel.id) + " \"" +
      cRdsReport::Printable(channel.name) + "\", " + cRadioHost::Megahertz(channel.frequencyHz) +
      (options.outFile.empty() ? std::string() : " into " + options.outFile) + " (Ctrl-C stops)");

  sStatusReport last;
  bool statusShown = false;
  cLivePlayer::sHandlers handlers;
  handlers.status = [&](const sStatusReport& report) {
    last = report;
    statusShown = true;
    if (options.json)
      emit(report.Json());
    else
      console.Message(StatusLine(report));
  };
  // Elements that the station repeats unchanged (open-data announcements, slow labels, the
  // clock) are told once, until they change.
  std::map<uint8_t, std::string> told;
  handlers.rds = [&](const sRdsEvent& event) {
    if (options.json)
    {
      emit(RdsJson(event));
      return;
    }
    const std::string text = cRdsReport::Describe(event.element, event.info);
    std::string& before = told[event.element];
    if (text == before)
      return;
    before = text;
    console.Message(Seconds(event.time) + " RDS " + text);
  };
  bool soundEndTold = false;
  handlers.progress = [&](double seconds) {
    groups.Take(host.Loader().Host());
    const std::string soundError = player.SoundError();
    if (!soundEndTold && !soundError.empty())
    {
      console.Error(soundError + "; playing on without sound");
      soundEndTold = true;
    }
    char text[160];
    const std::string ps = player.Rds().ps;
    snprintf(text, sizeof(text), "  %.1f s of audio%s%s%s%s", seconds,
             last.parsed ? (last.stereo ? "  stereo" : "  mono") : "", ps.empty() ? "" : "  ",
             cRdsReport::Printable(ps).c_str(), options.seconds > 0 ? "" : "  (Ctrl-C stops)");
    console.Progress(text);
  };

  const cLivePlayer::eEnd end = player.Run(handlers, cStopSignal::Requested);
  console.EndProgress();
  if (!statusShown)
    handlers.status(player.PollStatus());
  player.Close();
  sound.Close();
  const bool closed = writer.Close();
  std::string groupsError;
  const bool groupsClosed = groups.Close(host.Loader().Host(), groupsError);

  int status = end == cLivePlayer::eStopRequested ? cStopSignal::ExitStatus() : 0;
  std::string problem;
  if (!groupsClosed)
  {
    problem = groupsError;
    status = 1;
  }
  if (end == cLivePlayer::eWriteFailed)
  {
    // A closed pipe ends the play like any failed write: the audio did not all arrive, and a
    // script must be able to tell.
    problem =
      writer.PipeClosed() ? "standard output was closed by its reader" : player.WriteError();
    status = 1;
  }
  else if (end == cLivePlayer::eNoData)
  {
    problem = "the device delivered no audio";
    const std::string reason = host.ErrorsSince(mark);
    if (!reason.empty())
      problem += ": " + reason;
    status = 1;
  }
  if (!closed)
  {
    problem = writer.Error();
    status = 1;
  }

  if (options.json)
  {
    emit({{"event", "end"},
          {"reason", EndReason(end)},
          {"audio_seconds", player.AudioSeconds()},
          {"frames", player.Frames()},
          {"rds_frames", player.RdsFramesAccepted()},
          {"rds_frames_rejected", player.RdsFramesRejected()},
          {"sound_underruns", sound.Underruns()}});
  }
  else
  {
    char text[200];
    snprintf(text, sizeof(text), "Played %.1f s of audio (%s)", player.AudioSeconds(),
             end == cLivePlayer::eLimitReached    ? "limit reached"
             : end == cLivePlayer::eStopRequested ? "stopped"
                                                  : EndReason(end));
    std::string line = text;
    if (!options.outFile.empty())
      line += "; " + std::to_string(player.Frames()) + " frames written to " + options.outFile;
    if (sound.Underruns() > 0)
      line += "; the sound ran dry " + std::to_string(sound.Underruns()) + " times";
    console.Message(line);
  }
  if (!problem.empty())
    console.Error(problem);
  if (player.ReadStuck())
  {
    // The add-on's read waits for input that never comes; the stream cannot be closed while it
    // does, nor the add-on destroyed. Everything written is flushed and closed by now.
    console.Error("the add-on does not return from reading the stream; ending without closing it");
    fflush(stdout);
    fflush(stderr);
    _exit(status);
  }
  return status;
}
}  // namespace VantrelFm
