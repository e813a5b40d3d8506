#include "DecodeCommand.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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
// A station's pilot locks within half a second, and its PI comes as often: a decode this long
// without either has no station in it.
const double CHECK_RATE_SECONDS = 0.75;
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
  // Less than a tenth shows in thousandths: a few frames are not "0.0".
  snprintf(text, sizeof(text), "%.*f",
           seconds > 0.0 && seconds < 0.05 ? 3
           : tenths                        ? 1
                                           : 0,
           seconds);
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

// The audio and RDS files must not be the recording, each other, a folder, or a link that
// leads out of its folder (OutputFile.h); false with the reason, before anything is written.
bool CheckDestinations(const std::string& recording, const std::string& audio,
                       const std::string& rds, const std::string& groups, std::string& error)
{
  const struct
  {
    const std::string& path;
    const char* what;
  } destinations[] = {{audio, "--out"}, {rds, "--rds"}, {groups, "--rds-groups"}};
  for (const auto& destination : destinations)
  {
    if (destination.path.empty() || destination.path == "-")
      continue;
    if (!cOutputFile::Check(destination.path, destination.what, error))
      return false;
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

}  // namespace

// How the audio sounded, packet by packet: with the pilot or without (the add-on's status read
// right after the packet, on the thread that read it, tells the block that made it), and of the
// audio with the pilot that whose channels were the same (the add-on blends a weak station to
// mono; the first moments after the pilot comes on, while stereo fades in, do not count).
class cDecodeCommand::cModeCount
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
int cDecodeCommand::Run(cConsole& console, const sDecodeOptions& options)
{
  cDecodeCommand decode(console, options);
  if (!decode.OpenRecording() || !decode.PickStation() || !decode.PrepareReplay() ||
      !decode.OpenOutputs() || !decode.StartHost() || !decode.OpenStream())
    return decode.m_Exit;
  return decode.Decode();
}

cDecodeCommand::cDecodeCommand(cConsole& console, const sDecodeOptions& options)
  : m_Console(console),
    m_Options(options),
    m_ToStdout(options.outFile == "-"),
    m_Feed(m_Recording),
    m_Modes(std::make_unique<cModeCount>())
{
}

cDecodeCommand::~cDecodeCommand() = default;

bool cDecodeCommand::Fail(const std::string& error, int status)
{
  m_Console.Error(error);
  m_Exit = status;
  return false;
}

bool cDecodeCommand::StoppedOr(const std::string& error)
{
  if (!cStopSignal::Requested())
    return Fail(error);
  m_Console.Note("Stopped; nothing decoded");
  m_Exit = cStopSignal::ExitStatus();
  return false;
}

std::string cDecodeCommand::InputName() const
{
  return m_Options.file == "-" ? std::string("standard input") : m_Options.file;
}

bool cDecodeCommand::FailWithFeed(const std::string& error)
{
  cReplayControl::SetFeed(nullptr, nullptr, 0.0);
  return Fail(error);
}

bool cDecodeCommand::OpenRecording()
{
  const bool input = m_Options.file == "-";
  const std::string name = input ? "standard input" : m_Options.file;
  // What is (not) at the path is told before anything is asked of the recording.
  struct stat found;
  if (!input && stat(m_Options.file.c_str(), &found) != 0)
    return Fail("cannot read " + name + ": " + strerror(errno));
  if (!input && S_ISDIR(found.st_mode))
    return Fail(name + " is a folder, not a recording");
  const cRecordingName named(input ? std::string() : m_Options.file);
  const std::string program =
    named.Program().empty() ? "file name" : named.Program() + " file name";

  cIqRecording::eFormat format = cIqRecording::eCu8;
  std::string formatSource;
  if (!m_Options.format.empty())
  {
    if (!cIqRecording::ParseFormat(m_Options.format, format))
      return Fail("unknown format \"" + m_Options.format + "\" (cu8, cs16, cf32 or wav)",
                  COMMAND_LINE);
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
    return Fail("cannot tell the format of " + name +
                  " from its name: give --format cu8, cs16, cf32 or wav",
                COMMAND_LINE);

  sChosen rate;
  if (format != cIqRecording::eWav)
  {
    if (m_Options.rateHz > 0.0)
      rate = {m_Options.rateHz, "--rate"};
    else if (named.RateHz() > 0.0)
      rate = {named.RateHz(), program};
    else if (input)
      rate = {PIPE_RATE, "assumed; give --rate"};
    else
      return Fail("give the sample rate of " + name + " with --rate", COMMAND_LINE);
  }
  std::string error;
  // A pipe is waited on in steps that a stop request ends, and only as long as the timeout.
  m_Recording.SetStopCheck(cStopSignal::Requested);
  m_Recording.SetSilenceLimit(m_Options.timeoutSeconds);
  if (!m_Recording.Open(m_Options.file, format, rate.value, error))
    return StoppedOr(error);
  if (format == cIqRecording::eWav)
  {
    rate = {m_Recording.Rate(), "WAV header"};
    if (m_Options.rateHz > 0.0 && std::fabs(m_Options.rateHz - m_Recording.Rate()) > 0.5)
    {
      char text[200];
      snprintf(text, sizeof(text), "--rate %.0f contradicts the header of %s: %.0f samples/s",
               m_Options.rateHz, name.c_str(), m_Recording.Rate());
      return Fail(text, COMMAND_LINE);
    }
  }

  sChosen centre;
  if (m_Options.centerMHz > 0.0)
    centre = {m_Options.centerMHz * 1e6, "--center"};
  else if (m_Recording.HeaderCenterHz() > 0.0)
    centre = {m_Recording.HeaderCenterHz(), "WAV header"};
  else if (named.CenterHz() > 0.0)
    centre = {named.CenterHz(), program};
  else
    return Fail("give the centre frequency of " + name + " with --center MHz", COMMAND_LINE);
  m_Center = centre.value;

  char text[400];
  snprintf(text, sizeof(text), "%s: %s (%s), %.0f samples/s (%s), centre %s (%s)", name.c_str(),
           cIqRecording::FormatName(format), formatSource.c_str(), rate.value, rate.source.c_str(),
           Hz(m_Center).c_str(), centre.source.c_str());
  m_Console.Note(text);
  if (input && m_Options.outFile.empty())
    return Fail("standard input has no name to name the audio after: give --out FILE (or - for "
                "raw float on standard output)",
                COMMAND_LINE);
  return true;
}

bool cDecodeCommand::PickStation()
{
  std::string error;
  const double rate = m_Recording.Rate();
  if (!m_Finder.Measure(m_Recording, m_Center, error))
    return StoppedOr(m_Options.file + ": " + error);
  if (cStopSignal::Requested())
    return StoppedOr(std::string());
  if (m_Recording.TimedOut() && m_Finder.Samples() == 0)
    return Fail(InputName() + " delivered nothing for " + Seconds(m_Options.timeoutSeconds, true) +
                " s: nothing decoded");
  cStationFinder::sStation found;
  if (m_Options.frequencyMHz > 0.0)
  {
    m_Station = m_Options.frequencyMHz * 1e6;
    if (m_Finder.Near(m_Station, SAME_STATION, found))
    {
      m_Why = "the carrier near " + Station(m_Station);
      m_Station = found.frequencyHz;
    }
    else
      m_Why = "as asked: no carrier found near it";
  }
  else if (m_Finder.Strongest(found))
  {
    m_Station = found.frequencyHz;
    m_Why = "the strongest carrier";
  }
  else
    return Fail("no station found in " +
                (m_Options.file == "-" ? std::string("standard input") : m_Options.file) + " (" +
                Hz(m_Center) + " ± " + Hz(rate / 2) + ")");
  if (std::fabs(m_Station - m_Center) > rate / 2 - EDGE_MARGIN)
  {
    char text[200];
    snprintf(
      text, sizeof(text),
      "%.3f MHz is not inside the recording (%.3f MHz ± %.3f MHz, less 0.1 MHz at the edges)",
      m_Station / 1e6, m_Center / 1e6, rate / 2e6);
    return Fail(text, m_Options.frequencyMHz > 0.0 ? COMMAND_LINE : 1);
  }
  // The add-on tunes in 0.1 MHz steps: the feed puts the carrier on the nearest one.
  if (!cRadioHost::CheckFrequency(std::round(m_Station / cRadioHost::STEP) * cRadioHost::STEP,
                                  m_Tuned, error))
    return Fail(error);
  return true;
}

bool cDecodeCommand::WholePeak(float& peak, std::string& error)
{
  std::vector<float> iq(2 * 65536);
  float largest = 0.0f;
  for (size_t got; (got = m_Recording.Read(iq.data(), 65536)) > 0;)
    for (size_t i = 0; i < 2 * got; ++i)
      largest = std::max(largest, std::fabs(iq[i]));
  if (!m_Recording.Error().empty() || !m_Recording.Rewind())
  {
    error = m_Recording.Error().empty() ? "cannot go back to the start of the recording"
                                        : m_Recording.Error();
    return false;
  }
  peak = largest;
  return true;
}

bool cDecodeCommand::PrepareReplay()
{
  // The recording is handed to the add-on through the dongle's 8 bits once more, after the
  // shift (and a change of rate): scaled so that its peak comes to 0.9 of full scale there, a
  // station recorded only a few bits deep keeps its resolution (the second quantisation's steps
  // fall far below the first's). A file's peak is taken over all of it, so that a level that
  // rises later (a tuner's gain step) is not clipped; a pipe's over its first second, and an
  // 8-bit one is left at its scale (what comes later is not known).
  float peak = m_Finder.Peak();
  std::string error;
  if (!m_Recording.IsStream() && !WholePeak(peak, error))
    return Fail(error);
  float gain = 1.0f;
  if (peak > 0.0f && !(m_Recording.IsStream() && m_Recording.Format() == cIqRecording::eCu8))
    gain = std::min(1000.0f, 0.9f / peak);
  if (!m_Feed.Start(gain, m_Station - m_Center, error))
    return Fail(error);
  m_Seconds = static_cast<double>(m_Feed.OutputSamples()) / cDecodeFeed::DEVICE_RATE;

  if (!m_Folder.Create("fmradio-decode", error))
    return Fail(error);
  m_Scene = m_Folder.Path() + "/scene.json";
  std::ofstream(m_Scene) << nlohmann::json{{"dongles", {"IQ recording"}}, {"speed", 0}}.dump();
  return true;
}

bool cDecodeCommand::OpenOutputs()
{
  m_OutFile = m_Options.outFile.empty() ? DefaultOutput(m_Options.file) : m_Options.outFile;
  std::string error;
  if (!CheckDestinations(m_Options.file, m_OutFile, m_Options.rdsFile, m_Options.rdsGroupsFile,
                         error))
    return Fail(error);
  // A name the user did not give never replaces a file that is there (another recording, say).
  struct stat existing;
  if (m_Options.outFile.empty() && lstat(m_OutFile.c_str(), &existing) == 0)
    return Fail(m_OutFile + " is there already: give the audio file with --out");
  // The RDS file first: a run that cannot start leaves the audio file as it was.
  // With the audio on standard output the RDS elements go only to a file.
  m_Rds = m_ToStdout ? nullptr : stdout;
  if (!m_Options.rdsFile.empty())
  {
    if (!m_RdsFile.Open(m_Options.rdsFile, "--rds", error))
      return Fail(error);
    m_Rds = m_RdsFile.Stream();
    if (!m_Rds)
      return Fail("cannot write " + m_Options.rdsFile + ": " + strerror(errno));
  }
  if (m_ToStdout)
  {
    m_Writer.OpenRaw();
    m_Console.MessagesToStderr();
  }
  else if (!m_Writer.OpenFile(m_OutFile, error,
                              m_Options.outFile.empty() ? "the audio file" : "--out"))
    return Fail(error);
  return true;
}

bool cDecodeCommand::StartHost()
{
  sHostOptions hostOptions;
  hostOptions.configDir = m_Folder.Path();
  hostOptions.scene = m_Scene;
  hostOptions.speed = 0.0;
  hostOptions.access = eSettingsPrivate;
  hostOptions.deemphasisUs = m_Options.deemphasisUs;
  hostOptions.verbose = m_Options.verbose;
  hostOptions.logFile = m_Options.logFile;
  std::string error;
  if (!m_Host.Start(hostOptions, error))
    return Fail(error);
  cReplayControl::SetFeed(cDecodeFeed::Fill, &m_Feed, m_Tuned);
  uint32_t id = 0;
  if (!m_Host.AddChannel(m_Tuned, id, error))
    return FailWithFeed(error);
  m_Host.FindChannel(id, m_Channel);

  char text[400];
  snprintf(text, sizeof(text), "Decoding%s%s at %s (%s) into %s",
           m_Seconds > 0.0 ? (" " + Seconds(m_Seconds, true)).c_str() : "",
           m_Seconds > 0.0 ? " s" : "", Station(m_Station).c_str(), m_Why.c_str(),
           m_ToStdout ? "standard output (raw float32 stereo, 48000 frames/s)" : m_OutFile.c_str());
  m_Console.Note(text);
  return true;
}

bool cDecodeCommand::OpenStream()
{
  m_Player = std::make_unique<cLivePlayer>(m_Host.Pvr(), m_Host.Loader().Host());
  cLivePlayer& player = *m_Player;
  player.SetWriter(&m_Writer);
  player.SetLimit(m_Seconds);
  player.SetLeadIn(m_Feed.LeadInFrames());
  m_Feed.SetEndHandler([&player](uint64_t samples) {
    player.SetLimit(static_cast<double>(samples) / cDecodeFeed::DEVICE_RATE);
  });
  player.SetAudioTap([&player, this](const float* samples, size_t frames) {
    const sStatusReport now = player.PollStatus();
    m_Modes->Add(samples, frames, now.parsed && now.stereo);
  });
  m_Mark = m_Host.LogMark();
  // The lead-in's audio is dropped (see there); its groups, if any, too.
  m_Groups.SetStart(static_cast<double>(m_Feed.LeadInFrames()) / cAudioWriter::SAMPLE_RATE);
  if (m_Seconds > 0.0)
    m_Groups.SetEnd(m_Seconds);
  std::string error;
  if (!m_Options.rdsGroupsFile.empty() && !m_Groups.Open(m_Options.rdsGroupsFile, m_Mark, error))
    return FailWithFeed(error);
  if (!player.Open(m_Channel.record))
    return FailWithFeed("the add-on cannot open the recording: " + m_Host.ErrorsSince(m_Mark));
  return true;
}

int cDecodeCommand::Decode()
{
  size_t rdsCount = 0;
  bool stereo = false;
  cLivePlayer::sHandlers handlers;
  handlers.status = [&](const sStatusReport& report) { stereo = report.parsed && report.stereo; };
  handlers.rds = [&](const sRdsEvent& event) {
    ++rdsCount;
    if (!m_Rds)
      return;
    const std::string line = cPlayCommand::RdsJson(event).dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (!m_RdsFailed && !m_Console.WriteLine(m_Rds, line))
      m_RdsFailed = true;
  };
  handlers.progress = [&](double audioSeconds) {
    m_Groups.Take(m_Host.Loader().Host());
    m_Console.Progress(Bar(m_Feed.Progress(), audioSeconds, m_Seconds, stereo,
                           cRdsReport::Printable(m_Player->Rds().ps)));
  };
  // The RDS elements are the decode's output as much as the audio: when they cannot be
  // written (`decode rec.cu8 | head -1`), it ends.
  const cLivePlayer::eEnd end = m_Player->Run(handlers, [this] {
    return cStopSignal::Requested() || m_RdsFailed || (m_Rds == stdout && m_Console.OutputClosed());
  });
  m_Console.EndProgress();
  m_Player->Close();
  cReplayControl::SetFeed(nullptr, nullptr, 0.0);
  m_Groups.Take(m_Host.Loader().Host());
  return Summarise(end, rdsCount);
}

bool cDecodeCommand::FinishFiles(bool keep)
{
  if (!keep)
  {
    m_Writer.Discard();
    m_RdsFile.Discard();
    m_Groups.Discard();
    return true;
  }
  bool ok = true;
  if (!m_Writer.Close())
  {
    m_Console.Error(m_Writer.Error());
    ok = false;
  }
  std::string error;
  if (m_Rds && m_Rds != stdout)
  {
    if (!m_RdsFile.Commit(error))
    {
      m_Console.Error("cannot write the RDS elements: " + error);
      ok = false;
    }
  }
  else if (m_Rds && (fflush(m_Rds) != 0 || ferror(m_Rds)))
  {
    m_Console.Error("cannot write the RDS elements");
    ok = false;
  }
  if (!m_Groups.Close(m_Host.Loader().Host(), error))
  {
    m_Console.Error(error);
    ok = false;
  }
  return ok;
}

int cDecodeCommand::Summarise(cLivePlayer::eEnd end, size_t rdsCount)
{
  int status = 0;
  const std::string ps = cRdsReport::Printable(m_Player->Rds().ps);
  const double decoded = m_Player->AudioSeconds();
  const bool tenths = decoded < SHORT_RECORDING;
  const bool stopped = end == cLivePlayer::eStopRequested || cStopSignal::Requested();
  const bool silent = m_Recording.TimedOut() && !stopped;
  char text[400];
  snprintf(text, sizeof(text),
           "Decoded %s s of audio (%s): pilot for %s of %s s, blended to mono for %s s of "
           "them, %zu RDS elements%s%s%s",
           Seconds(decoded, true).c_str(),
           stopped                             ? "stopped"
           : silent                            ? "the input went silent"
           : end == cLivePlayer::eLimitReached ? "the whole recording"
           : end == cLivePlayer::eWriteFailed  ? "write failed"
                                               : "no audio",
           Seconds(m_Modes->PilotSeconds(), tenths).c_str(), Seconds(decoded, tenths).c_str(),
           Seconds(m_Modes->MonoSeconds(), tenths).c_str(), rdsCount, ps.empty() ? "" : ", PS \"",
           ps.c_str(), ps.empty() ? "" : "\"");
  m_Console.Note(text);
  const std::string logged = m_Host.ErrorsSince(m_Mark);
  if (m_RdsFailed || (m_Rds == stdout && m_Console.OutputClosed()))
  {
    // The RDS elements could not all be written (`decode rec.cu8 | head -1`): the decode ended
    // there, and what it wrote is not the recording's.
    m_Console.Error(
      (m_RdsFailed && m_Rds != stdout
         ? std::string("cannot write the RDS elements")
         : m_Console.OutputClosedReason() + " before the RDS elements were all written") +
      " (the previous files are kept)");
    FinishFiles(false);
    return 1;
  }
  if (silent)
  {
    m_Console.Error(InputName() + " delivered nothing for " +
                    Seconds(m_Options.timeoutSeconds, true) + " s: kept what was decoded before");
    status = 1;
  }
  else if (end == cLivePlayer::eWriteFailed)
  {
    m_Console.Error(m_Player->WriteError() + " (the previous files are kept)");
    status = 1;
  }
  else if (end == cLivePlayer::eNoData && !stopped)
  {
    m_Console.Error("the add-on gave no audio" + (logged.empty() ? std::string() : ": " + logged));
    status = 1;
  }
  else if (end == cLivePlayer::eLimitReached && decoded >= CHECK_RATE_SECONDS &&
           m_Modes->PilotSeconds() == 0.0 && rdsCount == 0)
  {
    // A carrier, but nothing of a station in it: what a wrong rate or centre gives.
    char why[300];
    snprintf(why, sizeof(why),
             "no stereo pilot and no RDS in %s s: if a station was expected there, check --rate "
             "(%.0f samples/s used) and --center (%s used)",
             Seconds(decoded, true).c_str(), m_Recording.Rate(), Hz(m_Center).c_str());
    m_Console.Note(why);
  }
  else if (end == cLivePlayer::eLimitReached && m_Recording.Samples() > 0 &&
           static_cast<double>(m_Recording.Samples()) < m_Recording.Rate() * 0.05)
  {
    char why[200];
    snprintf(why, sizeof(why),
             "%s holds %llu samples (%.3f s): too short for a station's pilot or RDS",
             InputName().c_str(), static_cast<unsigned long long>(m_Recording.Samples()),
             static_cast<double>(m_Recording.Samples()) / m_Recording.Rate());
    m_Console.Note(why);
  }
  // A failed write leaves the previous files; else what was decoded replaces them.
  if (!FinishFiles(end != cLivePlayer::eWriteFailed))
    status = 1;
  if (stopped)
    return cStopSignal::ExitStatus();
  return status;
}
}  // namespace VantrelFm
