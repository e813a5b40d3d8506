#pragma once
// `fmradio decode FILE`: decodes an IQ recording (IqRecording.h) through the add-on as if a
// dongle received it: the replay device plays the recording, once and as fast as the add-on
// takes it (nothing dropped), tuned to the carrier of the station asked for or of the strongest
// one in it. Format, rate and centre come from the options, the WAV header or the file name
// (RecordingName.h), and the first line says which and whence. The audio goes to a WAV or FLAC
// file (or raw float to standard output), the RDS elements as one JSON object a line (with the
// time in the recording) to standard output or a file; a progress bar shows on a terminal. The
// run has a settings folder of its own, so the user's channels are not touched; the same
// recording gives the same output every time.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "AudioWriter.h"
#include "Console.h"
#include "DecodeFeed.h"
#include "IqRecording.h"
#include "LivePlayer.h"
#include "OutputFile.h"
#include "RadioHost.h"
#include "RdsGroupWriter.h"
#include "RunFolder.h"
#include "StationFinder.h"

namespace VantrelFm
{
struct sDecodeOptions
{
  std::string file;           // "-": standard input
  std::string format;         // "" from the file name
  double rateHz = 0.0;        // 0: from the WAV header or the file name
  double centerMHz = 0.0;     // the recording's centre frequency; 0: from the header or name
  double frequencyMHz = 0.0;  // 0: the strongest station
  std::string outFile;        // "" : the recording's name with .wav; "-": raw to standard output
  std::string rdsFile;        // "" : standard output
  std::string rdsGroupsFile;  // "" : none (RdsGroupWriter.h)
  // A pipe that delivers nothing for this long ends the decode with what came before it.
  double timeoutSeconds = cIqRecording::DEFAULT_SILENCE;
  bool verbose = false;
  std::string logFile;
  int deemphasisUs = 0;  // 50 or 75 µs for this decode; 0: the default 50
};

class cDecodeCommand
{
public:
  // 0 when the whole recording was decoded, 1 on a failure, when a pipe went silent or when no
  // station was found, 2 when the options do not fit the recording, 128 + the signal when a
  // signal stopped it.
  static int Run(cConsole& console, const sDecodeOptions& options);

private:
  class cModeCount;

  cDecodeCommand(cConsole& console, const sDecodeOptions& options);
  ~cDecodeCommand();

  // The steps of Run. Each returns false with the exit status in m_Exit when the command ends
  // there.
  //
  // Opens the recording with the format, rate and centre taken from the options, the WAV header
  // or the file name, in that order; the first line tells them.
  bool OpenRecording();
  // The station to decode: the carrier near the frequency asked for, or the strongest; the
  // frequency the add-on tunes to for it.
  bool PickStation();
  // The feed that plays the recording to the replay device, and the run's folder with its scene.
  bool PrepareReplay();
  // The largest |I| or |Q| of a whole file (read through, then rewound); false with the reason.
  bool WholePeak(float& peak, std::string& error);
  // The RDS file, then the audio file (a run that cannot start leaves the audio file as it was).
  bool OpenOutputs();
  // The add-on on the run's folder, a channel at the station added through its dialog.
  bool StartHost();
  // The player and the RDS groups file set up, the stream opened.
  bool OpenStream();
  // Plays the recording through to its end, then closes the stream and the files; the exit
  // status after the summary.
  int Decode();
  // The last line, and the errors that make the exit status 1.
  int Summarise(cLivePlayer::eEnd end, size_t rdsCount);

  // Tells the error; false with `status` in m_Exit.
  bool Fail(const std::string& error, int status = 1);
  // The same once the feed is set: it is taken away from the replay device first.
  bool FailWithFeed(const std::string& error);
  // A stop request ends the command with 128 + the signal, else Fail(error).
  bool StoppedOr(const std::string& error);
  // The recording as messages name it.
  std::string InputName() const;
  // Puts the files in place (or leaves the previous ones when `keep` is false); false with the
  // reasons told.
  bool FinishFiles(bool keep);

  cConsole& m_Console;
  const sDecodeOptions& m_Options;
  int m_Exit = 0;
  bool m_ToStdout = false;

  cIqRecording m_Recording;
  double m_Center = 0.0;
  cStationFinder m_Finder;
  double m_Station = 0.0;
  std::string m_Why;  // how the station was chosen
  uint32_t m_Tuned = 0;
  cDecodeFeed m_Feed;
  double m_Seconds = 0.0;  // of the recording; 0 while unknown (a pipe)
  cRunFolder m_Folder;
  std::string m_Scene;
  std::string m_OutFile;
  FILE* m_Rds = nullptr;  // where the RDS elements go; null: nowhere
  cOutputFile m_RdsFile;
  bool m_RdsFailed = false;  // an RDS line could not be written: the decode ends
  cAudioWriter m_Writer;
  // The add-on goes before the files and the feed it plays from, the player before the add-on.
  cRadioHost m_Host;
  sChannelInfo m_Channel;
  std::unique_ptr<cLivePlayer> m_Player;
  std::unique_ptr<cModeCount> m_Modes;
  uint64_t m_Mark = 0;
  cRdsGroupWriter m_Groups;
};
}  // namespace VantrelFm
