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

#include <string>

#include "Console.h"
#include "RadioHost.h"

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
  bool verbose = false;
  std::string logFile;
};

class cDecodeCommand
{
public:
  // 0 when the whole recording was decoded, 1 on a failure, a stop or when no station was
  // found, 2 when the options do not fit the recording.
  static int Run(cConsole& console, const sDecodeOptions& options);
};
}  // namespace VantrelFm
