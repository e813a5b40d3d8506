#pragma once
// `fmradio decode FILE`: decodes an IQ recording (IqRecording.h) through the add-on as if a
// dongle received it: the replay device plays the recording, once and as fast as the add-on
// takes it (nothing dropped), tuned to the station asked for or the strongest one in it. The
// audio goes to a WAV or FLAC file, the RDS elements as one JSON object a line (with the time in
// the recording) to standard output or a file; a progress bar shows on a terminal. The run has
// a settings folder of its own, so the user's channels are not touched; the same recording
// gives the same output every time.

#include <string>

#include "Console.h"
#include "RadioHost.h"

namespace VantrelFm
{
struct sDecodeOptions
{
  std::string file;
  std::string format;         // "" from the file name
  double rateHz = 0.0;        // 0: from the WAV header
  double centerMHz = 0.0;     // the recording's centre frequency
  double frequencyMHz = 0.0;  // 0: the strongest station
  std::string outFile;        // "" : the recording's name with .wav
  std::string rdsFile;        // "" : standard output
  std::string rdsGroupsFile;  // "" : none (RdsGroupWriter.h)
  bool verbose = false;
  std::string logFile;
};

class cDecodeCommand
{
public:
  // 0 when the whole recording was decoded, 1 on a failure or a stop.
  static int Run(cConsole& console, const sDecodeOptions& options);
};
}  // namespace VantrelFm
