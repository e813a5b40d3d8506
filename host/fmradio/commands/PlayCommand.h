#pragma once
// `fmradio play ID`: plays a stored channel, writes the audio to a WAV/FLAC file or raw to
// standard output, and tells the signal status (each second of audio) and the RDS elements as
// they arrive, for people or as one JSON object a line.

#include <string>

#include "Console.h"
#include "LivePlayer.h"
#include "RadioHost.h"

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
  // {"event":"rds", "time", "element", and what is known of the station}.
  static nlohmann::ordered_json RdsJson(const sRdsEvent& event);
};
}  // namespace VantrelFm
