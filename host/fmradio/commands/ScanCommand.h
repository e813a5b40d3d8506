#pragma once
// `fmradio scan`: walks the band in 0.1 MHz steps through the add-on's tuner dialog while a
// channel plays (the dialog retunes the dongle), and at each step reads the signal status
// (level, stereo) and the RDS name the dialog shows. A station is a run of steps with stereo or
// an RDS name; its middle step is where it is stored. The stations found replace the stored
// channels (after a question when there are any, or with --yes), each added through the dialog
// and named after its RDS name. Draws the band on the terminal (a level bar per step, the
// stations marked), or tells the figures as one JSON object a line.

#include <string>

#include "Console.h"
#include "RadioHost.h"

namespace VantrelFm
{
struct sScanOptions
{
  bool yes = false;       // replace the stored channels without asking
  bool json = false;      // the figures as JSON lines
  bool store = true;      // false: only show the band
  double fromMHz = 87.5;  // the part of the band walked
  double toMHz = 108.0;
};

class cScanCommand
{
public:
  static int Run(cRadioHost& host, cConsole& console, const sScanOptions& options);
};
}  // namespace VantrelFm
