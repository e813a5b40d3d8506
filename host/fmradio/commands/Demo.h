#pragma once
// `fmradio demo`: the project's demonstration. Makes the demo scene (cDemoScene) if it is
// missing, adds a channel for each of its stations through the add-on's tuner dialog in a fresh
// demo settings folder, plays each station for a few seconds through the replay device (faster
// than real time) and tells for each: the signal status, stereo or mono, the RDS station name and
// RadioText, and the tone levels measured in each channel; then a summary. The exit status is 0
// when every station was received as its recording says it should be.

#include <chrono>
#include <string>
#include <vector>

#include "Console.h"
#include "DemoScene.h"
#include "LivePlayer.h"
#include "RadioHost.h"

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

private:
  struct sStationResult
  {
    sStatusReport status;
    RdsStationInfo rds;
    double levelDb[2][2] = {};  // [channel][tone: 0 left tone, 1 right tone]
    double toneToRestDb[2] = {};
    bool played = false;
    std::vector<std::string> failed;  // checks that did not hold
  };

  cDemo(cConsole& console, const sDemoOptions& options);

  // The steps of Run; each returns false when the demo cannot go on (exit status 1).
  //
  // The cache folder and the folder for the WAV files.
  bool MakeFolders();
  // The scene, generated when it is missing; its stations told.
  bool PrepareScene();
  // The add-on on a fresh settings folder, with the replay device playing the scene.
  bool StartHost();
  // A channel for each station, through the tuner dialog.
  bool AddChannels();
  // Plays station `i`, measures it and tells what was received.
  bool PlayStation(size_t i);
  // The summary; the exit status (0 when every station was received as expected).
  int Summarise();

  // What the recording says the receiver should find.
  static void Check(const sDemoStation& station, sStationResult& result);
  void Tell(const sDemoStation& station, const sChannelInfo& channel, const sStationResult& result);
  // Ctrl-C, or nobody reads what the demo tells any more.
  bool Stopping() const;
  bool Fail(const std::string& error);

  cConsole& m_Console;
  const sDemoOptions& m_Options;
  const std::chrono::steady_clock::time_point m_Start;
  const std::string m_Folder;
  const std::vector<sDemoStation>& m_Stations;
  cDemoScene m_Scene;
  cRadioHost m_Host;
  std::vector<sChannelInfo> m_Channels;
  std::vector<sStationResult> m_Results;
};
}  // namespace VantrelFm
