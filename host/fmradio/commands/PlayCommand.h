#pragma once
// `fmradio play ID`: plays a stored channel, writes the audio to a WAV/FLAC file or raw to
// standard output, and tells the signal status (each second of audio) and the RDS elements as
// they arrive, for people or as one JSON object a line.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "AlsaOutput.h"
#include "AudioWriter.h"
#include "Console.h"
#include "LivePlayer.h"
#include "RadioHost.h"
#include "RdsGroupWriter.h"
#include "TerminalKeys.h"

namespace VantrelFm
{
struct sPlayOptions
{
  uint32_t channelId = 0;
  double frequencyMHz = 0.0;  // instead of a channel: a frequency listened to, not stored
  std::string outFile;        // .wav or .flac
  bool raw = false;           // float32 stereo interleaved to standard output
  bool json = false;
  bool sound = true;               // through the sound card
  std::string device = "default";  // ALSA device name
  bool deviceGiven = false;        // asked for on the command line: its absence is an error
  double seconds = 0.0;            // 0: until Ctrl-C
  double noDataSeconds = 10.0;     // ends without audio for this long
  std::string rdsGroupsFile;       // "" : none (RdsGroupWriter.h)
  // The add-on's time-shift buffer (minutes, 0: none). With one, keys typed on standard input
  // pause and move the play: space, Left / Right (10 s), End (live).
  int timeshiftMinutes = 0;
};

class cPlayCommand
{
public:
  // Exit status: 0 when the play ended as asked (limit, the audio pipe closed), 128 + the signal
  // after a stop request (130 for Ctrl-C), 1 on a failure. With a frequency instead of a channel,
  // the channel is added first (the host runs on a settings folder of its own then).
  static int Run(cRadioHost& host, cConsole& console, const sPlayOptions& options);
  // A status line for people: "[  3.0 s] Freq.=... [VANTREL]".
  static std::string StatusLine(const sStatusReport& report);
  // What a time-shifted play is doing, for the status and progress lines: "" when live.
  static std::string BehindText(bool paused, double secondsBehind);
  // What a key does to a time-shifted play: the seconds to skip (0 for none), or one of these.
  static constexpr double KEY_PAUSE = 1e9;
  static constexpr double KEY_LIVE = 2e9;
  static double KeyAction(int key);
  // {"event":"rds", "time", "element", and what is known of the station}.
  static nlohmann::ordered_json RdsJson(const sRdsEvent& event);

private:
  cPlayCommand(cRadioHost& host, cConsole& console, const sPlayOptions& options);

  // The steps of Run. Those that can end the command return false with the exit status in
  // m_Exit.
  //
  // The stored channel asked for, or one added at the frequency asked for.
  bool FindChannel();
  // The audio file or standard output.
  bool OpenWriter();
  // The player with its writer, the sound card (when there is one) and its limits.
  bool SetUpPlayer();
  // The RDS groups file, then the stream.
  bool OpenStream();
  // The first line: what plays.
  void Announce();
  // Plays until the limit, a stop, a failed write or no more audio.
  cLivePlayer::eEnd Play();
  // Closes the stream and the outputs and tells how the play ended; the exit status.
  int Finish(cLivePlayer::eEnd end);
  // The exit status of the play, and the problem to tell ("" for none).
  int EndStatus(cLivePlayer::eEnd end, bool closed, bool groupsClosed,
                const std::string& groupsError, std::string& problem) const;
  void TellEnd(cLivePlayer::eEnd end);

  // The player's handlers, on the thread that runs Play.
  void OnStatus(const sStatusReport& report);
  void OnRds(const sRdsEvent& event);
  void OnProgress(double seconds);
  // Keys of a time-shifted play.
  void OnKeys();
  void Emit(const nlohmann::ordered_json& json);

  cRadioHost& m_Host;
  cConsole& m_Console;
  const sPlayOptions& m_Options;
  int m_Exit = 1;
  sChannelInfo m_Channel;
  cAudioWriter m_Writer;
  std::unique_ptr<cLivePlayer> m_Player;
  cAlsaOutput m_Sound;
  uint64_t m_Mark = 0;
  cRdsGroupWriter m_Groups;

  sStatusReport m_Last;
  bool m_StatusShown = false;
  // Elements that the station repeats unchanged (open-data announcements, slow labels, the
  // clock) are told once, until they change: what was told last of each.
  std::map<uint8_t, std::string> m_Told;
  bool m_SoundEndTold = false;
  std::unique_ptr<cTerminalKeys> m_Keys;
};
}  // namespace VantrelFm
