#pragma once
// `fmradio demo`: the project's demonstration. Makes the demo scene (cDemoScene) if it is
// missing, adds a channel for each of its stations through the add-on's tuner dialog in a fresh
// demo settings folder, plays each station for a few seconds through the replay device (faster
// than real time) and tells for each: the signal status, stereo or mono, the RDS station name and
// RadioText, and the tone levels measured in each channel; then a summary. The exit status is 0
// when every station was received as its recording says it should be.

#include <string>

#include "Console.h"

namespace VantrelFm
{
struct sDemoOptions
{
  std::string cacheDir;  // scene and settings; default cDemoScene::DefaultFolder()
  std::string wavDir;    // when set, each station's audio is written there as WAV
  double speed = 4.0;    // replay pacing, times real time
  bool verbose = false;
  std::string logFile;
};

class cDemo
{
public:
  static int Run(cConsole& console, const sDemoOptions& options);
};
}  // namespace VantrelFm
