/*
 * Plays one channel to a file, to standard output or to a sound device, and reports signal status,
 * RDS and progress as text or as one JSON object per line. Run finds the channel, opens the
 * outputs, connects them to the player and then opens the stream. The player calls the handlers
 * back until a limit, a stop, a failed write or missing data ends the play. Finish closes
 * everything and derives the exit status from how each part ended. The handlers share the last
 * status, the RDS texts already told and the key reader, whose existence means that time shift is
 * on.
 */
#include "PlayCommand.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "LivePlayer.h"
#include "RdsGroupWriter.h"
#include "RdsReport.h"
#include "StopSignal.h"

namespace VantrelFm
{
namespace
{
// Station texts may hold bytes that are not valid UTF-8. With this handler the JSON library puts a
// replacement character in their place; its default is to throw.
const nlohmann::ordered_json::error_handler_t REPLACE =
  nlohmann::ordered_json::error_handler_t::replace;

// The fixed width keeps the lines aligned: 12.34 becomes "[  12.3 s]".
std::string Seconds(double time)
{
  char text[32];
  snprintf(text, sizeof(text), "[%6.1f s]", time);
  return text;
}

// These words also go into the JSON end event, so changing one changes what scripts read.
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
  // Rounded to whole milliseconds: 1.23456 becomes 1.235.
  json["time"] = std::round(event.time * 1000.0) / 1000.0;
  json["element"] = cRdsReport::ElementName(event.element);
  json.update(cRdsReport::Json(event.info));
  return json;
}

// The steps run in this order because each uses what the one before set up. A step that returns
// false has already told its error, so only the exit status is left to return.
int cPlayCommand::Run(cRadioHost& host, cConsole& console, const sPlayOptions& options)
{
  cPlayCommand play(host, console, options);
  if (!play.FindChannel() || !play.OpenWriter() || !play.SetUpPlayer() || !play.OpenStream())
    return play.m_Exit;
  play.Announce();
  return play.Finish(play.Play());
}

cPlayCommand::cPlayCommand(cRadioHost& host, cConsole& console, const sPlayOptions& options)
  : m_Host(host),
    m_Console(console),
    m_Options(options)
{
}

// A frequency above zero takes precedence over a channel id, and a channel is then added for it.
bool cPlayCommand::FindChannel()
{
  if (m_Options.frequencyMHz > 0.0)
  {
    std::string error;
    uint32_t hz = 0;
    uint32_t id = 0;
    // Each call fills what the next one needs, first hz and then id, so the order of the
    // conditions matters.
    if (!cRadioHost::CheckFrequency(m_Options.frequencyMHz * 1e6, hz, error) ||
        !m_Host.AddChannel(hz, id, error) || !m_Host.FindChannel(id, m_Channel))
    {
      m_Console.Error(error.empty() ? "cannot tune to the frequency" : error);
      return false;
    }
  }
  else if (!m_Host.FindChannel(m_Options.channelId, m_Channel))
  {
    m_Console.Error("no channel with id " + std::to_string(m_Options.channelId) +
                    " (fmradio list shows the channels)");
    return false;
  }
  return true;
}

// Raw output takes precedence over a file name. With neither, the writer stays closed and this
// still succeeds; SetUpPlayer then gives the player no writer.
bool cPlayCommand::OpenWriter()
{
  std::string error;
  if (m_Options.raw)
    m_Writer.OpenRaw();
  else if (!m_Options.outFile.empty() && !m_Writer.OpenFile(m_Options.outFile, error))
  {
    m_Console.Error(error);
    return false;
  }
  return true;
}

bool cPlayCommand::SetUpPlayer()
{
  m_Player = std::make_unique<cLivePlayer>(m_Host.Pvr(), m_Host.Loader().Host());
  m_Player->SetWriter(m_Writer.IsOpen() ? &m_Writer : nullptr);
  if (m_Options.sound)
  {
    std::string error;
    // A device named by the user must open, or the command ends. If the default one fails, that is
    // told and the play goes on without sound, which still serves to write a file or watch the
    // status.
    if (m_Sound.Open(m_Options.device, error))
      m_Player->SetSound(&m_Sound);
    else if (m_Options.deviceGiven)
    {
      // The device asked for is not there: nothing to play to.
      m_Console.Error("no sound device " + m_Options.device + " (" + error + ")");
      return false;
    }
    else
      m_Console.Error("no sound (" + error + "); playing on without it");
  }
  m_Player->SetLimit(m_Options.seconds);
  m_Player->SetNoDataTimeout(m_Options.noDataSeconds);
  return true;
}

bool cPlayCommand::OpenStream()
{
  // Taken before the stream is opened, so that the errors quoted here and in EndStatus cover the
  // opening too.
  m_Mark = m_Host.LogMark();
  std::string error;
  // The groups file is opened before the stream, so a bad path ends the command before anything is
  // played.
  if (!m_Options.rdsGroupsFile.empty() && !m_Groups.Open(m_Options.rdsGroupsFile, m_Mark, error))
  {
    m_Console.Error(error);
    return false;
  }
  if (!m_Player->Open(m_Channel.record))
  {
    std::string reason = m_Host.ErrorsSince(m_Mark);
    m_Console.Error("cannot open channel " + std::to_string(m_Channel.id) +
                    (reason.empty() ? std::string() : ": " + reason));
    return false;
  }
  return true;
}

void cPlayCommand::Announce()
{
  const std::string into = m_Options.outFile.empty() ? std::string() : " into " + m_Options.outFile;
  if (m_Options.json)
    Emit({{"event", "open"},
          {"channel", m_Channel.id},
          {"name", m_Channel.name},
          {"frequency_mhz", m_Channel.frequencyHz / 1e6}});
  else if (m_Options.frequencyMHz > 0.0)
    m_Console.Message("Playing " + cRadioHost::Megahertz(m_Channel.frequencyHz) + " (not stored)" +
                      into + " (Ctrl-C stops)");
  else
    m_Console.Message("Playing channel " + std::to_string(m_Channel.id) + " \"" +
                      cRdsReport::Printable(m_Channel.name) + "\", " +
                      cRadioHost::Megahertz(m_Channel.frequencyHz) + into + " (Ctrl-C stops)");
}

cLivePlayer::eEnd cPlayCommand::Play()
{
  cLivePlayer::sHandlers handlers;
  handlers.status = [this](const sStatusReport& report) { OnStatus(report); };
  handlers.rds = [this](const sRdsEvent& event) { OnRds(event); };
  handlers.progress = [this](double seconds) { OnProgress(seconds); };
  // Asked here and not earlier because the stream is open by now. From this point a non-null
  // m_Keys is what the other handlers test to decide whether to show the distance behind live.
  if (m_Options.timeshiftMinutes > 0 && m_Player->CanTimeshift())
  {
    m_Keys = std::make_unique<cTerminalKeys>();
    handlers.tick = [this] { OnKeys(); };
    if (!m_Options.json)
      m_Console.Message("Time shift: space pauses, Left/Right skip 10 s, End goes back to live");
  }
  return m_Player->Run(handlers,
                       [this] { return cStopSignal::Requested() || m_Console.OutputClosed(); });
}

// Less than a second behind counts as live and gives an empty text, unless paused; 12.4 s gives "
// 12 s behind live". The two leading spaces set it off from the text it is appended to.
std::string cPlayCommand::BehindText(bool paused, double secondsBehind)
{
  char text[64];
  if (paused)
    snprintf(text, sizeof(text), "  paused, %.0f s behind live", secondsBehind);
  else if (secondsBehind >= 1.0)
    snprintf(text, sizeof(text), "  %.0f s behind live", secondsBehind);
  else
    text[0] = '\0';
  return text;
}

// Returns the seconds to skip, negative for back, or one of the markers KEY_PAUSE and KEY_LIVE;
// 0.0 means that the key does nothing. The markers must therefore differ from 0 and from the skip
// lengths.
double cPlayCommand::KeyAction(int key)
{
  switch (key)
  {
    case ' ':
      return KEY_PAUSE;
    case cTerminalKeys::KEY_LEFT:
      return -10.0;
    case cTerminalKeys::KEY_RIGHT:
      return 10.0;
    case cTerminalKeys::KEY_END_KEY:
      return KEY_LIVE;
    default:
      return 0.0;
  }
}

void cPlayCommand::OnKeys()
{
  // Handles all keys that are waiting in one tick; a negative value ends the loop.
  for (int key = m_Keys->Next(0); key >= 0; key = m_Keys->Next(0))
  {
    const double action = KeyAction(key);
    if (action == KEY_PAUSE)
      m_Player->Pause(!m_Player->IsPaused());
    else if (action == KEY_LIVE)
    {
      // The pause is lifted first, so that End also resumes a paused play.
      m_Player->Pause(false);
      m_Player->GoLive();
    }
    else if (action != 0.0)
      m_Player->Skip(action);
    else
      continue;
    if (m_Options.json)
      Emit({{"event", "timeshift"},
            {"paused", m_Player->IsPaused()},
            {"behind_live_s", m_Player->SecondsBehindLive()}});
    else
    {
      // substr(2) removes the two leading spaces of BehindText, as the text stands alone here.
      const std::string behind = BehindText(m_Player->IsPaused(), m_Player->SecondsBehindLive());
      m_Console.Message(behind.empty() ? std::string("live") : behind.substr(2));
    }
  }
}

void cPlayCommand::OnStatus(const sStatusReport& report)
{
  // Kept for the progress line, which shows stereo or mono from it. The flag tells Finish that no
  // further poll is needed.
  m_Last = report;
  m_StatusShown = true;
  if (m_Options.json)
  {
    nlohmann::ordered_json json = report.Json();
    if (m_Keys)
      json["behind_live_s"] = m_Player->SecondsBehindLive();
    Emit(json);
  }
  else
  {
    // A North American station is also known by its call letters.
    const RdsStationInfo rds = m_Player->Rds();
    const std::string letters = rds.hasPI ? cRdsReport::CallLetters(rds.pi) : std::string();
    m_Console.Message(
      StatusLine(report) + (letters.empty() ? std::string() : "  " + letters) +
      (m_Keys ? BehindText(m_Player->IsPaused(), m_Player->SecondsBehindLive()) : std::string()));
  }
}

// JSON output gets every event. Text output gets a line only when the description of that element
// differs from the one told last, so repeated station data does not fill the screen.
void cPlayCommand::OnRds(const sRdsEvent& event)
{
  if (m_Options.json)
  {
    Emit(RdsJson(event));
    return;
  }
  const std::string text = cRdsReport::Describe(event.element, event.info);
  std::string& before = m_Told[event.element];
  if (text == before)
    return;
  // before is a reference into m_Told, so this assignment stores the text for the next comparison.
  before = text;
  m_Console.Message(Seconds(event.time) + " RDS " + text);
}

void cPlayCommand::OnProgress(double seconds)
{
  // Groups are collected on each progress call during the play; Close in Finish gets the host once
  // more at the end.
  m_Groups.Take(m_Host.Loader().Host());
  const std::string soundError = m_Player->SoundError();
  // The error text stays set once the sound has failed, so the flag keeps it from being told on
  // every call.
  if (!m_SoundEndTold && !soundError.empty())
  {
    m_Console.Error(soundError + "; playing on without sound");
    m_SoundEndTold = true;
  }
  char text[160];
  const std::string ps = m_Player->Rds().ps;
  const std::string behind =
    m_Keys ? BehindText(m_Player->IsPaused(), m_Player->SecondsBehindLive()) : std::string();
  // The temporary string from Printable lives until the end of this statement, so its c_str() is
  // valid for the call. A line that is too long is cut to the buffer.
  snprintf(text, sizeof(text), "  %.1f s of audio%s%s%s%s%s", seconds,
           m_Last.parsed ? (m_Last.stereo ? "  stereo" : "  mono") : "", ps.empty() ? "" : "  ",
           cRdsReport::Printable(ps).c_str(), behind.c_str(),
           m_Options.seconds > 0 ? "" : "  (Ctrl-C stops)");
  m_Console.Progress(text);
}

void cPlayCommand::Emit(const nlohmann::ordered_json& json)
{
  // An indent of -1 puts the whole object on one line, which lets a reader take the output line by
  // line.
  m_Console.Message(json.dump(-1, ' ', false, REPLACE));
}

int cPlayCommand::Finish(cLivePlayer::eEnd end)
{
  m_Console.EndProgress();
  // A play that ended before its first status still reports one; this has to happen while the
  // stream is open.
  if (!m_StatusShown)
    OnStatus(m_Player->PollStatus());
  // The player is closed before the sound and the writer, since it holds pointers to both.
  m_Player->Close();
  m_Sound.Close();
  // The result of closing is kept because a failure to finish the file must show in the exit
  // status, even when the play itself went well.
  const bool closed = m_Writer.Close();
  std::string groupsError;
  const bool groupsClosed = m_Groups.Close(m_Host.Loader().Host(), groupsError);
  std::string problem;
  const int status = EndStatus(end, closed, groupsClosed, groupsError, problem);
  TellEnd(end);
  if (!problem.empty())
    m_Console.Error(problem);
  if (m_Player->ReadStuck())
  {
    // The add-on's read waits for input that never comes; the stream cannot be closed while it
    // does, nor the add-on destroyed. Everything written is flushed and closed by now.
    m_Console.Error(
      "the add-on does not return from reading the stream; ending without closing it");
    // _exit neither runs destructors nor flushes the C streams, so both are flushed by hand.
    fflush(stdout);
    fflush(stderr);
    _exit(status);
  }
  return status;
}

int cPlayCommand::EndStatus(cLivePlayer::eEnd end, bool closed, bool groupsClosed,
                            const std::string& groupsError, std::string& problem) const
{
  // Starts from the stop signal's status, or 0 for other ends; each problem found below turns it
  // into 1. Later checks replace the text of earlier ones, so if the groups file failed and the
  // writer did not close, the writer's error is the one told.
  int status = end == cLivePlayer::eStopRequested ? cStopSignal::ExitStatus() : 0;
  if (m_Console.OutputClosed())
  {
    // The reader of the status lines has gone (`play 1 | head -3`): nobody is listening.
    problem = m_Console.OutputClosedReason();
    status = 1;
  }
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
      m_Writer.PipeClosed() ? "standard output was closed by its reader" : m_Player->WriteError();
    status = 1;
  }
  else if (end == cLivePlayer::eNoData)
  {
    problem = "the device delivered no audio";
    // Adds what was logged since before the stream was opened, which may say why no audio came.
    const std::string reason = m_Host.ErrorsSince(m_Mark);
    if (!reason.empty())
      problem += ": " + reason;
    status = 1;
  }
  if (!closed)
  {
    problem = m_Writer.Error();
    status = 1;
  }
  return status;
}

// Called after the player was closed, so the totals are final. JSON output carries the underrun
// count even when it is 0; the text mentions it only above 0.
void cPlayCommand::TellEnd(cLivePlayer::eEnd end)
{
  if (m_Options.json)
  {
    Emit({{"event", "end"},
          {"reason", EndReason(end)},
          {"audio_seconds", m_Player->AudioSeconds()},
          {"frames", m_Player->Frames()},
          {"rds_frames", m_Player->RdsFramesAccepted()},
          {"rds_frames_rejected", m_Player->RdsFramesRejected()},
          {"sound_underruns", m_Sound.Underruns()}});
    return;
  }
  char text[200];
  // The text form says "limit reached" where the JSON reason is "limit"; the remaining ends use
  // the same words in both.
  snprintf(text, sizeof(text), "Played %.1f s of audio (%s)", m_Player->AudioSeconds(),
           end == cLivePlayer::eLimitReached    ? "limit reached"
           : end == cLivePlayer::eStopRequested ? "stopped"
                                                : EndReason(end));
  std::string line = text;
  if (!m_Options.outFile.empty())
    line += "; " + std::to_string(m_Player->Frames()) + " frames written to " + m_Options.outFile;
  if (m_Sound.Underruns() > 0)
    line += "; the sound ran dry " + std::to_string(m_Sound.Underruns()) + " times";
  m_Console.Message(line);
}
}  // namespace VantrelFm
