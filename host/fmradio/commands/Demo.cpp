/*
 * Plays the generated demo stations through the add-on and checks what was received against the
 * station table. Run takes the steps in a fixed order, since each needs what the one before left
 * in the object: the folder, the scene file, the running host, the channel list. m_Stations,
 * m_Channels and m_Results are parallel, so one index means the same station in all three.
 * PlayStation fills a result, Check adds the expectations that did not hold, and Tell prints it.
 * Summarise goes through the results again for the closing table and the exit status.
 */
#include "Demo.h"

#include <chrono>
#include <algorithm>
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
// A level difference in dB between a channel's tone and the rest of its audio; 15 dB is a power
// ratio of about 32 to 1.
const double MIN_TONE_TO_REST_DB = 15.0;

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time during the demo does not distort the
// durations.
double Since(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes doubles only, so the format may hold floating-point conversions and nothing else; counts
// are cast and printed with %.0f. Arguments the format does not use are ignored. The result is cut
// at 199 characters, which is why texts of unknown length, such as titles and errors, are joined
// on outside.
std::string Format(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
  char text[200];
  snprintf(text, sizeof(text), format, a, b, c, d);
  return text;
}

}  // namespace

// A stop request ends the loop between stations but still leads to the summary, while a step that
// returns false ends the demo at once with status 1 and no summary.
int cDemo::Run(cConsole& console, const sDemoOptions& options)
{
  cDemo demo(console, options);
  if (!demo.MakeFolders() || !demo.PrepareScene() || !demo.StartHost() || !demo.AddChannels())
    return 1;
  for (size_t i = 0; i < demo.m_Stations.size() && !demo.Stopping(); ++i)
    if (!demo.PlayStation(i))
      return 1;
  return demo.Summarise();
}

// Members are initialised in the order of their declaration, so m_Folder must stay declared before
// m_Scene and m_Stations before m_Results. The console and the options are held by reference and
// must outlive the object.
cDemo::cDemo(cConsole& console, const sDemoOptions& options)
  : m_Console(console),
    m_Options(options),
    m_Start(Clock::now()),
    m_Folder(options.cacheDir.empty() ? cDemoScene::DefaultFolder() : options.cacheDir),
    m_Stations(cDemoScene::Stations()),
    m_Scene(m_Folder),
    m_Results(m_Stations.size())
{
}

bool cDemo::Stopping() const { return cStopSignal::Requested() || m_Console.OutputClosed(); }

// Always returns false, so that a step can report its error and give up in one return statement.
bool cDemo::Fail(const std::string& error)
{
  m_Console.Error(error);
  return false;
}

bool cDemo::MakeFolders()
{
  std::string error;
  // Must come before the folder is used: with an empty name, the settings path built later would
  // be "/config", at the root of the file system.
  if (m_Folder.empty())
    return Fail("no cache folder: HOME is not set; give one with --cache DIR");
  if (!cRadioHost::MakeFolders(m_Folder, error) ||
      (!m_Options.wavDir.empty() && !cRadioHost::MakeFolders(m_Options.wavDir, error)))
    return Fail(error);
  return true;
}

bool cDemo::PrepareScene()
{
  // A complete scene from an earlier run is used as it is, so only the first run pays for
  // generating the recordings.
  if (m_Scene.IsComplete())
  {
    m_Console.Message("Demo scene: " + m_Scene.SceneFile());
  }
  else
  {
    m_Console.Message("Generating the demo scene in " + m_Folder + " (once) ...");
    const Clock::time_point begin = Clock::now();
    std::string error;
    const bool made = m_Scene.Generate(
      [this](double fraction) {
        m_Console.Progress(Format("  generating stations: %3.0f %%", 100.0 * fraction));
      },
      cStopSignal::Requested, error);
    // The progress line is ended whether or not the scene was made, before the error or the
    // closing message is written.
    m_Console.EndProgress();
    if (!made)
      return Fail("cannot generate the demo scene: " + error);
    m_Console.Message(Format("  %.0f stations generated in %.1f s",
                             static_cast<double>(m_Stations.size()), Since(begin)));
  }
  // Told for a reused scene as well as a new one; 95800000 Hz is shown as 95.8 MHz.
  for (const sDemoStation& station : m_Stations)
    m_Console.Message(Format("  %5.1f MHz  ", station.frequencyHz / 1e6) + station.title);
  return true;
}

bool cDemo::StartHost()
{
  const std::string config = m_Folder + "/config";
  std::string error;
  if (!cRadioHost::MakeFolders(config, error))
    return Fail(error);
  // Deletes the settings an earlier demo left, and must do so before the host starts on this
  // folder. On the first run there is no file; remove then fails, and its result is ignored on
  // purpose.
  remove(cSettingsFile(config).Path().c_str());
  sHostOptions hostOptions;
  hostOptions.configDir = config;
  hostOptions.scene = m_Scene.SceneFile();
  hostOptions.speed = m_Options.speed;
  hostOptions.verbose = m_Options.verbose;
  hostOptions.logFile = m_Options.logFile;
  if (!m_Host.Start(hostOptions, error))
    return Fail(error);
  m_Console.Message("Add-on loaded with the replay device; settings in " + config);
  return true;
}

bool cDemo::AddChannels()
{
  for (const sDemoStation& station : m_Stations)
  {
    uint32_t id = 0;
    sChannelInfo channel;
    std::string error;
    // The channel is looked up again after it was added because PlayStation needs its record to
    // open the stream.
    if (!m_Host.AddChannel(station.frequencyHz, id, error) || !m_Host.FindChannel(id, channel))
      return Fail(Format("cannot add %.1f MHz: ", station.frequencyHz / 1e6) + error);
    m_Console.Message("  added channel " + std::to_string(id) + " \"" + channel.name +
                      "\" through the tuner dialog");
    // Appended in the order of the stations, which keeps the index of a channel equal to that of
    // its station.
    m_Channels.push_back(channel);
  }
  return true;
}

// Returns false only when the WAV file or the channel cannot be opened. Missing audio or a failed
// write is reported and leaves the station marked as not played, and the demo goes on with the
// next one.
bool cDemo::PlayStation(size_t i)
{
  const sDemoStation& station = m_Stations[i];
  const sChannelInfo& channel = m_Channels[i];
  sStationResult& result = m_Results[i];
  // A mono station has one tone on both channels.
  const size_t tones = station.stereo ? 2 : 1;
  std::vector<double> frequencies = {station.leftToneHz, station.rightToneHz};
  // Drops the second, equal tone of a mono station, so the meter gets 440 Hz once and not twice.
  frequencies.resize(tones);
  // The settling time is turned into a count of samples: 1.0 s is SAMPLE_RATE of them, left out at
  // the start.
  cToneMeter meter(cAudioWriter::SAMPLE_RATE, frequencies,
                   static_cast<uint64_t>(SETTLE_SECONDS * cAudioWriter::SAMPLE_RATE));
  cAudioWriter writer;
  std::string error;
  if (!m_Options.wavDir.empty() &&
      !writer.OpenFile(m_Options.wavDir + "/demo-" + station.key + ".wav", error))
    return Fail(error);

  cLivePlayer player(m_Host.Pvr(), m_Host.Loader().Host());
  // Without a WAV folder the writer was never opened and the player gets a null pointer; the audio
  // is then only measured.
  player.SetWriter(writer.IsOpen() ? &writer : nullptr);
  player.SetToneMeter(&meter);
  player.SetLimit(station.playSeconds);
  // Taken before the channel is opened, so that ErrorsSince also covers messages logged while
  // opening fails.
  const size_t mark = m_Host.LogMark();
  if (!player.Open(channel.record))
    return Fail("cannot open channel " + std::to_string(channel.id) + ": " +
                m_Host.ErrorsSince(mark));
  cLivePlayer::sHandlers handlers;
  // Unanswered reports are skipped, so the result keeps the last status that did arrive.
  handlers.status = [&result](const sStatusReport& report) {
    if (report.answered)
      result.status = report;
  };
  handlers.progress = [&](double seconds) {
    m_Console.Progress(Format("  playing %.1f MHz: %.1f s of %.1f s", station.frequencyHz / 1e6,
                              seconds, station.playSeconds));
  };
  // Blocks until the play ends. Only reaching the limit of playSeconds counts as played; a stop, a
  // failed write or missing data does not.
  const cLivePlayer::eEnd end = player.Run(handlers, [this] { return Stopping(); });
  m_Console.EndProgress();
  result.played = end == cLivePlayer::eLimitReached;
  if (end == cLivePlayer::eNoData)
    m_Console.Error("no audio from channel " + std::to_string(channel.id) + ": " +
                    m_Host.ErrorsSince(mark));
  if (end == cLivePlayer::eWriteFailed)
    m_Console.Error(player.WriteError());
  // The RDS data is fetched before the player is closed, and the player is closed before the
  // writer it holds a pointer to.
  result.rds = player.Rds();
  player.Close();
  writer.Close();

  // A mono station has only tone 0, so its level is stored under both tone indexes. Tell reads
  // levelDb[c][c], which for the right channel is index 1 and would otherwise stay 0.
  for (int c = 0; c < 2; ++c)
  {
    for (size_t t = 0; t < 2; ++t)
      result.levelDb[c][t] = meter.LevelDb(t < tones ? t : 0, c);
    // On a stereo station each channel is judged by its own tone, left by tone 0 and right by tone
    // 1; on a mono station both use tone 0.
    result.toneToRestDb[c] = meter.ToneToRestDb(tones == 2 ? static_cast<size_t>(c) : 0, c);
  }
  Check(station, result);
  Tell(station, channel, result);
  return true;
}

// A station that was not reached because of a stop keeps its default result with played false, so
// it does not count as good.
int cDemo::Summarise()
{
  size_t good = 0;
  for (const sStationResult& result : m_Results)
    good += result.played && result.failed.empty() ? 1 : 0;
  m_Console.Message("");
  std::string summary = Format("Summary: %.0f of %.0f stations received as expected",
                               static_cast<double>(good), static_cast<double>(m_Stations.size()));
  for (size_t i = 0; i < m_Stations.size(); ++i)
  {
    const sStationResult& r = m_Results[i];
    // The words for the mode are padded to six characters so that the columns line up.
    summary += "\n  " + Format("%5.1f MHz  ", m_Stations[i].frequencyHz / 1e6) +
               (r.status.parsed ? (r.status.stereo ? "stereo" : "mono  ") : "?     ") + "  PS " +
               (r.rds.hasPS ? "\"" + cRdsReport::Printable(r.rds.ps) + "\"" : std::string("-")) +
               Format("  tone/rest %.1f / %.1f dB", r.toneToRestDb[0], r.toneToRestDb[1]);
    // Separation is a channel's own tone less the other side's tone in that same channel: with -12
    // dB and -50 dB in the left channel it is 38 dB.
    if (m_Stations[i].stereo)
      summary += Format("  separation %.1f / %.1f dB", r.levelDb[0][0] - r.levelDb[0][1],
                        r.levelDb[1][1] - r.levelDb[1][0]);
  }
  summary += Format("\n  %.1f s in all", Since(m_Start));
  if (!m_Options.wavDir.empty())
    summary += "; audio in " + m_Options.wavDir;
  m_Console.Message(summary);
  // A stop request gives status 1 even if it came after the last station and every check held.
  if (cStopSignal::Requested())
  {
    m_Console.Error("stopped");
    return 1;
  }
  return good == m_Stations.size() ? 0 : 1;
}

// Collects all the checks that fail instead of ending at the first, so the verdict can name each
// of them. An empty list is what marks a station as received as expected.
void cDemo::Check(const sDemoStation& station, sStationResult& result)
{
  auto expect = [&result](bool holds, const std::string& what) {
    if (!holds)
      result.failed.push_back(what);
  };
  // Cuts the padding from the name as sent: in "MONO 99 " the last character that is not a space
  // has index 6, so 7 characters remain. The decoded name is compared without trailing spaces.
  const std::string ps = station.ps.substr(0, station.ps.find_last_not_of(' ') + 1);
  expect(result.played, "audio played");
  expect(result.status.parsed, "signal status");
  expect(result.status.stereo == station.stereo, station.stereo ? "stereo" : "mono");
  expect(result.rds.hasPS && result.rds.ps == ps, "PS");
  expect(result.rds.hasRadioText && result.rds.radioText == station.radioText, "RadioText");
  if (station.stereo)
  {
    // An infinite ratio means a recording without noise, which must reach 30 dB; the weak station
    // at 20 dB needs only 0.5 dB.
    const double least = std::isinf(station.cnrDb) ? MIN_SEPARATION_DB : MIN_WEAK_SEPARATION_DB;
    expect(result.levelDb[0][0] - result.levelDb[0][1] >= least, "separation left");
    expect(result.levelDb[1][1] - result.levelDb[1][0] >= least, "separation right");
  }
  // Compares the level of the one tone in the left channel with that in the right; the sign of the
  // difference does not matter.
  if (!station.stereo)
    expect(std::fabs(result.levelDb[0][0] - result.levelDb[1][0]) <= MAX_MONO_DIFFERENCE_DB,
           "equal channels");
  // Even the weak station carries its tones well above the noise.
  expect(result.toneToRestDb[0] > MIN_TONE_TO_REST_DB &&
           result.toneToRestDb[1] > MIN_TONE_TO_REST_DB,
         "tones above the noise");
}

void cDemo::Tell(const sDemoStation& station, const sChannelInfo& channel,
                 const sStationResult& result)
{
  m_Console.Message("");
  m_Console.Message("Channel " + std::to_string(channel.id) + " \"" + channel.name +
                    "\": " + station.title);
  m_Console.Message("  status  " + (result.status.answered ? result.status.text : "(none)"));
  std::string rds;
  const RdsStationInfo& info = result.rds;
  if (info.hasPI)
    rds += "PI " + cRdsReport::PiText(info.pi) + "  ";
  if (info.hasPS)
    rds += "PS \"" + cRdsReport::Printable(info.ps) + "\"  ";
  // A negative programme type stands for none received; 0 is printed like any other value.
  if (info.pty >= 0)
    rds += "PTY " + std::to_string(info.pty) + " (" + cRdsReport::PtyName(info.pty) + ")";
  m_Console.Message("  RDS     " + (rds.empty() ? std::string("nothing decoded") : rds));
  if (info.hasRadioText)
    m_Console.Message("  RT      \"" + cRdsReport::Printable(info.radioText) + "\"");
  if (info.hasClock)
    m_Console.Message("  clock   " + cRdsReport::ClockText(info.clock));
  const char* side[2] = {"left ", "right"};
  const double tone[2] = {station.leftToneHz, station.rightToneHz};
  for (int c = 0; c < 2; ++c)
  {
    std::string line = std::string(c == 0 ? "  audio   " : "          ") + side[c] +
                       Format("  %6.0f Hz %6.1f dBFS", tone[c], result.levelDb[c][c]);
    // tone[1 - c] is the tone of the other side: for a station with 1000 Hz left and 2500 Hz
    // right, the left row shows 2500 Hz here.
    if (station.stereo)
      line += Format("   %6.0f Hz %6.1f dBFS   separation %5.1f dB", tone[1 - c],
                     result.levelDb[c][1 - c], result.levelDb[c][c] - result.levelDb[c][1 - c]);
    line += Format("   tone/rest %5.1f dB", result.toneToRestDb[c]);
    m_Console.Message(line);
  }
  std::string verdict = "as expected";
  std::string why;
  // Prepared for stereo stations with added noise, but printed only when all checks held, as it
  // explains a good result and not a failed one.
  if (station.stereo && !std::isinf(station.cnrDb))
  {
    // "Stereo" with a separation of a dB or two: why that is right.
    const double cnr = result.status.cnrDb > -100.0 ? result.status.cnrDb : station.cnrDb;
    // The ratio shown is the one the receiver reported if it is above -100 dB, otherwise the one
    // from the station table.
    why =
      Format("the pilot is received (Stereo), but at a carrier-to-noise ratio of %.0f dB", cnr) +
      " full stereo would bring the strong noise of the difference channel into both "
      "channels: the decoder blends toward mono, which keeps the noise near that of mono";
  }
  if (!result.failed.empty())
  {
    verdict = "NOT as expected:";
    for (const std::string& what : result.failed)
      verdict += " " + what;
  }
  m_Console.Message("  result  " + verdict);
  if (!why.empty() && result.failed.empty())
    m_Console.Message("  why     " + why);
}
}  // namespace VantrelFm
