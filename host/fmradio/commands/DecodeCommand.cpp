#include "DecodeCommand.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "AudioWriter.h"
#include "DecodeFeed.h"
#include "IqRecording.h"
#include "LivePlayer.h"
#include "PlayCommand.h"
#include "RdsGroupWriter.h"
#include "RecordingName.h"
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
// An asked-for frequency is the station whose carrier lies this close to it.
const double SAME_STATION = 50000.0;
// The rate a pipe is taken to have when nothing tells it.
const double PIPE_RATE = 1000000.0;
// Recordings shorter than this are summed up in tenths of a second.
const double SHORT_RECORDING = 60.0;
// A step whose left-right difference stays this far (power ratio) below the sum is mono.
const double MONO_DIFFERENCE = 1e-4;
// Seconds of audio after the pilot came on before mono audio counts as blended.
const double PILOT_SETTLED = 0.2;

const int COMMAND_LINE = 2;  // the exit status for options that do not fit

// Where a value came from, for the first line.
struct sChosen
{
  double value = 0.0;
  std::string source;
};

std::string Hz(double hz)
{
  char text[32];
  snprintf(text, sizeof(text), "%.3f MHz", hz / 1e6);
  return text;
}

// The station's frequency as a listener reads it: to 10 kHz.
std::string Station(double hz)
{
  char text[32];
  snprintf(text, sizeof(text), "%.2f MHz", std::round(hz / 1e4) / 1e2);
  return text;
}

// Seconds as the summary tells them.
std::string Seconds(double seconds, bool tenths)
{
  char text[32];
  snprintf(text, sizeof(text), tenths ? "%.1f" : "%.0f", seconds);
  return text;
}

// Whether two paths lead to the same file (device and inode: also through links); false when
// either is not there.
bool SameFile(const std::string& a, const std::string& b)
{
  struct stat first;
  struct stat second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The recording's name with .wav; a WAV recording's own name gets ".audio.wav" instead.
std::string DefaultOutput(const std::string& recording)
{
  const size_t slash = recording.find_last_of('/');
  const size_t dot = recording.find_last_of('.');
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                             ? recording.substr(0, dot)
                             : recording;
  const std::string name = stem + ".wav";
  return name == recording || SameFile(name, recording) ? stem + ".audio.wav" : name;
}

// The audio and RDS files must not be the recording, each other, or a folder; false with the
// reason, before anything is written.
bool CheckDestinations(const std::string& recording, const std::string& audio,
                       const std::string& rds, std::string& error)
{
  const struct
  {
    const std::string& path;
    const char* what;
  } destinations[] = {{audio, "--out"}, {rds, "--rds"}};
  for (const auto& destination : destinations)
  {
    if (destination.path.empty())
      continue;
    struct stat info;
    if (stat(destination.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    {
      error = std::string(destination.what) + " " + destination.path + " is a folder: give a file";
      return false;
    }
    if (SameFile(destination.path, recording))
    {
      error = std::string(destination.what) + " " + destination.path +
              " is the recording itself: give another file";
      return false;
    }
  }
  if (!rds.empty() && (rds == audio || SameFile(rds, audio)))
  {
    error = "--rds and --out name the same file " + rds;
    return false;
  }
  return true;
}

std::string Bar(double fraction, double seconds, double total, bool stereo, const std::string& ps)
{
  if (fraction < 0.0)
  {
    // A pipe: how long it is, nobody knows.
    char text[200];
    snprintf(text, sizeof(text), "%.1f s%s%s%s", seconds, stereo ? "  stereo" : "",
             ps.empty() ? "" : "  ", ps.c_str());
    return text;
  }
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

// Opens the recording with the format, rate and centre taken from the options, the WAV header
// or the file name, in that order; the first line tells them. 0, or the exit status.
int OpenRecording(cConsole& console, const sDecodeOptions& options, cIqRecording& recording,
                  double& center)
{
  const bool input = options.file == "-";
  const std::string name = input ? "standard input" : options.file;
  const cRecordingName named(input ? std::string() : options.file);
  const std::string program =
    named.Program().empty() ? "file name" : named.Program() + " file name";

  cIqRecording::eFormat format = cIqRecording::eCu8;
  std::string formatSource;
  if (!options.format.empty())
  {
    if (!cIqRecording::ParseFormat(options.format, format))
    {
      console.Error("unknown format \"" + options.format + "\" (cu8, cs16, cf32 or wav)");
      return COMMAND_LINE;
    }
    formatSource = "--format";
  }
  else if (input)
    formatSource = "standard input: what rtl_sdr writes";
  else if (!named.Format().empty())
  {
    cIqRecording::ParseFormat(named.Format(), format);
    formatSource = named.Program() == "gqrx" ? program : "file ending";
  }
  else
  {
    console.Error("cannot tell the format of " + name +
                  " from its name: give --format cu8, cs16, cf32 or wav");
    return COMMAND_LINE;
  }

  sChosen rate;
  if (format != cIqRecording::eWav)
  {
    if (options.rateHz > 0.0)
      rate = {options.rateHz, "--rate"};
    else if (named.RateHz() > 0.0)
      rate = {named.RateHz(), program};
    else if (input)
      rate = {PIPE_RATE, "assumed; give --rate"};
    else
    {
      console.Error("give the sample rate of " + name + " with --rate");
      return COMMAND_LINE;
    }
  }
  std::string error;
  if (!recording.Open(options.file, format, rate.value, error))
  {
    console.Error(error);
    return 1;
  }
  if (format == cIqRecording::eWav)
  {
    rate = {recording.Rate(), "WAV header"};
    if (options.rateHz > 0.0 && std::fabs(options.rateHz - recording.Rate()) > 0.5)
    {
      char text[200];
      snprintf(text, sizeof(text), "--rate %.0f contradicts the header of %s: %.0f samples/s",
               options.rateHz, name.c_str(), recording.Rate());
      console.Error(text);
      return COMMAND_LINE;
    }
  }

  sChosen centre;
  if (options.centerMHz > 0.0)
    centre = {options.centerMHz * 1e6, "--center"};
  else if (recording.HeaderCenterHz() > 0.0)
    centre = {recording.HeaderCenterHz(), "WAV header"};
  else if (named.CenterHz() > 0.0)
    centre = {named.CenterHz(), program};
  else
  {
    console.Error("give the centre frequency of " + name + " with --center MHz");
    return COMMAND_LINE;
  }
  center = centre.value;

  char text[400];
  snprintf(text, sizeof(text), "%s: %s (%s), %.0f samples/s (%s), centre %s (%s)", name.c_str(),
           cIqRecording::FormatName(format), formatSource.c_str(), rate.value, rate.source.c_str(),
           Hz(center).c_str(), centre.source.c_str());
  console.Note(text);
  return 0;
}

// The station to decode: the carrier near the frequency asked for, or the strongest. 0, or the
// exit status.
int PickStation(cConsole& console, const sDecodeOptions& options, cIqRecording& recording,
                double center, cStationFinder& finder, double& station, std::string& why)
{
  std::string error;
  const double rate = recording.Rate();
  if (!finder.Measure(recording, center, error))
  {
    console.Error(options.file + ": " + error);
    return 1;
  }
  cStationFinder::sStation found;
  if (options.frequencyMHz > 0.0)
  {
    station = options.frequencyMHz * 1e6;
    if (finder.Near(station, SAME_STATION, found))
    {
      why = "the carrier near " + Station(station);
      station = found.frequencyHz;
    }
    else
      why = "as asked: no carrier found near it";
  }
  else if (finder.Strongest(found))
  {
    station = found.frequencyHz;
    why = "the strongest carrier";
  }
  else
  {
    console.Error("no station found in " +
                  (options.file == "-" ? std::string("standard input") : options.file) + " (" +
                  Hz(center) + " ± " + Hz(rate / 2) + ")");
    return 1;
  }
  if (std::fabs(station - center) > rate / 2 - EDGE_MARGIN)
  {
    char text[200];
    snprintf(
      text, sizeof(text),
      "%.3f MHz is not inside the recording (%.3f MHz ± %.3f MHz, less 0.1 MHz at the edges)",
      station / 1e6, center / 1e6, rate / 2e6);
    console.Error(text);
    return options.frequencyMHz > 0.0 ? COMMAND_LINE : 1;
  }
  return 0;
}

// How the audio sounded, packet by packet: with the pilot or without (the add-on's status read
// right after the packet, on the thread that read it, tells the block that made it), and of the
// audio with the pilot that whose channels were the same (the add-on blends a weak station to
// mono; the first moments after the pilot comes on, while stereo fades in, do not count).
class cModeCount
{
public:
  // Demux thread.
  void Add(const float* samples, size_t frames, bool pilot)
  {
    double sum = 0.0, difference = 0.0;
    for (size_t i = 0; i < frames; ++i)
    {
      const double l = samples[2 * i], r = samples[2 * i + 1];
      sum += (l + r) * (l + r);
      difference += (l - r) * (l - r);
    }
    const double seconds = static_cast<double>(frames) / cAudioWriter::SAMPLE_RATE;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_PilotRun = pilot ? m_PilotRun + seconds : 0.0;
    if (!pilot)
      return;
    m_Pilot += seconds;
    if (m_PilotRun - seconds >= PILOT_SETTLED && sum > 0.0 && difference <= MONO_DIFFERENCE * sum)
      m_Mono += seconds;
  }
  double PilotSeconds() const
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Pilot;
  }
  double MonoSeconds() const
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Mono;
  }

private:
  mutable std::mutex m_Lock;
  double m_PilotRun = 0.0;  // seconds since the pilot came on
  double m_Pilot = 0.0;
  double m_Mono = 0.0;
};
}  // namespace

int cDecodeCommand::Run(cConsole& console, const sDecodeOptions& options)
{
  std::string error;
  cIqRecording recording;
  double center = 0.0;
  if (const int status = OpenRecording(console, options, recording, center))
    return status;
  const bool toStdout = options.outFile == "-";
  if (options.file == "-" && options.outFile.empty())
  {
    console.Error("standard input has no name to name the audio after: give --out FILE (or - "
                  "for raw float on standard output)");
    return COMMAND_LINE;
  }

  cStationFinder finder;
  double station = 0.0;
  std::string why;
  if (const int status = PickStation(console, options, recording, center, finder, station, why))
    return status;
  // The add-on tunes in 0.1 MHz steps: the feed puts the carrier on the nearest one.
  uint32_t tuned = 0;
  if (!cRadioHost::CheckFrequency(std::round(station / cRadioHost::STEP) * cRadioHost::STEP, tuned,
                                  error))
  {
    console.Error(error);
    return 1;
  }

  // Recordings of other programs are scaled so that the dongle's 8 bits hold them well.
  float gain = 1.0f;
  if (recording.Format() != cIqRecording::eCu8 && finder.Peak() > 0.0f)
    gain = std::min(1000.0f, 0.9f / finder.Peak());
  cDecodeFeed feed(recording);
  if (!feed.Start(gain, station - center, error))
  {
    console.Error(error);
    return 1;
  }
  const double seconds = static_cast<double>(feed.OutputSamples()) / cDecodeFeed::DEVICE_RATE;

  cRunFolder folder;
  if (!folder.Create("fmradio-decode", error))
  {
    console.Error(error);
    return 1;
  }
  const std::string scene = folder.Path() + "/scene.json";
  std::ofstream(scene) << nlohmann::json{{"dongles", {"IQ recording"}}, {"speed", 0}}.dump();

  const std::string outFile =
    options.outFile.empty() ? DefaultOutput(options.file) : options.outFile;
  if (!CheckDestinations(options.file, outFile, options.rdsFile, error))
  {
    console.Error(error);
    return 1;
  }
  // A name the user did not give never replaces a file that is there (another recording, say).
  struct stat existing;
  if (options.outFile.empty() && lstat(outFile.c_str(), &existing) == 0)
  {
    console.Error(outFile + " is there already: give the audio file with --out");
    return 1;
  }
  // The RDS file first: a run that cannot start leaves the audio file as it was.
  // With the audio on standard output the RDS elements go only to a file.
  FILE* rds = toStdout ? nullptr : stdout;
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
  cAudioWriter writer;
  if (toStdout)
  {
    writer.OpenRaw();
    console.MessagesToStderr();
  }
  else if (!writer.OpenFile(outFile, error))
  {
    console.Error(error);
    return 1;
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

  char text[400];
  snprintf(text, sizeof(text), "Decoding%s%s at %s (%s) into %s",
           seconds > 0.0 ? (" " + Seconds(seconds, true)).c_str() : "", seconds > 0.0 ? " s" : "",
           Station(station).c_str(), why.c_str(),
           toStdout ? "standard output (raw float32 stereo, 48000 frames/s)" : outFile.c_str());
  console.Note(text);

  cLivePlayer player(host.Pvr(), host.Loader().Host());
  player.SetWriter(&writer);
  player.SetLimit(seconds);
  player.SetLeadIn(feed.LeadInFrames());
  feed.SetEndHandler([&player](uint64_t samples) {
    player.SetLimit(static_cast<double>(samples) / cDecodeFeed::DEVICE_RATE);
  });
  cModeCount modes;
  player.SetAudioTap([&](const float* samples, size_t frames) {
    const sStatusReport now = player.PollStatus();
    modes.Add(samples, frames, now.parsed && now.stereo);
  });
  const uint64_t mark = host.LogMark();
  cRdsGroupWriter groups;
  // The lead-in's audio is dropped (see there); its groups, if any, too.
  groups.SetStart(static_cast<double>(feed.LeadInFrames()) / cAudioWriter::SAMPLE_RATE);
  if (!options.rdsGroupsFile.empty() && !groups.Open(options.rdsGroupsFile, mark, error))
  {
    cReplayControl::SetFeed(nullptr, nullptr, 0.0);
    console.Error(error);
    return 1;
  }
  if (!player.Open(channel.record))
  {
    cReplayControl::SetFeed(nullptr, nullptr, 0.0);
    console.Error("the add-on cannot open the recording: " + host.ErrorsSince(mark));
    return 1;
  }
  size_t rdsCount = 0;
  bool stereo = false;
  cLivePlayer::sHandlers handlers;
  handlers.status = [&](const sStatusReport& report) { stereo = report.parsed && report.stereo; };
  handlers.rds = [&](const sRdsEvent& event) {
    ++rdsCount;
    if (!rds)
      return;
    const std::string line = cPlayCommand::RdsJson(event).dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    fprintf(rds, "%s\n", line.c_str());
  };
  handlers.progress = [&](double audioSeconds) {
    groups.Take(host.Loader().Host());
    console.Progress(
      Bar(feed.Progress(), audioSeconds, seconds, stereo, cRdsReport::Printable(player.Rds().ps)));
  };
  const cLivePlayer::eEnd end = player.Run(handlers, cStopSignal::Requested);
  console.EndProgress();
  player.Close();
  cReplayControl::SetFeed(nullptr, nullptr, 0.0);
  const bool closed = writer.Close();
  if (rds)
    fflush(rds);
  std::string groupsError;
  const bool groupsClosed = groups.Close(host.Loader().Host(), groupsError);

  int status = 0;
  const std::string ps = cRdsReport::Printable(player.Rds().ps);
  const double decoded = player.AudioSeconds();
  const bool tenths = decoded < SHORT_RECORDING;
  snprintf(text, sizeof(text),
           "Decoded %.1f s of audio (%s): pilot for %s of %s s, blended to mono for %s s of "
           "them, %zu RDS elements%s%s%s",
           decoded,
           end == cLivePlayer::eLimitReached    ? "the whole recording"
           : end == cLivePlayer::eStopRequested ? "stopped"
           : end == cLivePlayer::eWriteFailed   ? "write failed"
                                                : "no audio",
           Seconds(modes.PilotSeconds(), tenths).c_str(), Seconds(decoded, tenths).c_str(),
           Seconds(modes.MonoSeconds(), tenths).c_str(), rdsCount, ps.empty() ? "" : ", PS \"",
           ps.c_str(), ps.empty() ? "" : "\"");
  console.Note(text);
  const std::string logged = host.ErrorsSince(mark);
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
  if (!groupsClosed)
  {
    console.Error(groupsError);
    status = 1;
  }
  if (rds && ferror(rds))
  {
    console.Error("cannot write the RDS elements");
    status = 1;
  }
  return status;
}
}  // namespace VantrelFm
