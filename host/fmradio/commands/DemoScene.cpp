/*
 * Renders a fixed table of three stations into I/Q recordings and describes them in a JSON scene
 * file for the replay device. Generate deletes the scene file, runs one worker thread for each
 * station and writes the scene file again once all recordings are in place, so its presence marks
 * a finished set. The workers share an atomic sample count, which the calling thread turns into
 * progress, and an atomic cancel flag, which they read before each chunk. IsComplete compares the
 * files on disk with the sizes that follow from the table.
 */
#include "DemoScene.h"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "fmgen/IqFile.h"
#include "fmgen/StationGenerator.h"
#include "OutputFile.h"
#include "RadioHost.h"

namespace VantrelFm
{
namespace
{
const double RECORDING_RATE = 1000000.0;
// Samples generated and written at a time. At the recording rate this is about 66 ms of signal,
// and it sets how often a worker looks at the cancel flag.
const size_t CHUNK = 65536;
// The scene file carries the version of the station table: a changed table makes a new scene.
const char* const SCENE_FILE = "scene-v1.json";

std::vector<sDemoStation> MakeStations()
{
  const double noNoise = std::numeric_limits<double>::infinity();
  std::vector<sDemoStation> stations(3);

  sDemoStation& stereo = stations[0];
  stereo.key = "stereo";
  stereo.title = "stereo station with RDS";
  stereo.frequencyHz = 95800000;
  stereo.stereo = true;
  stereo.leftToneHz = 1000.0;
  stereo.rightToneHz = 2500.0;
  stereo.toneAmplitude = 0.3;
  stereo.pi = 0xD3FE;
  stereo.ps = "VANTREL ";
  stereo.pty = 10;
  stereo.radioText = "Vantrel FM demo: 1 kHz left, 2.5 kHz right";
  stereo.clock = true;
  stereo.cnrDb = noNoise;
  // The play of 5 s is longer than the recording of 4 s, so it runs across the point where the
  // replay loops.
  stereo.seconds = 4.0;
  stereo.playSeconds = 5.0;

  sDemoStation& mono = stations[1];
  mono.key = "mono";
  mono.title = "mono station with RDS";
  mono.frequencyHz = 99900000;
  mono.stereo = false;
  mono.leftToneHz = 440.0;
  mono.rightToneHz = 440.0;
  mono.toneAmplitude = 0.4;
  mono.pi = 0xC201;
  mono.ps = "MONO 99 ";
  mono.pty = 3;
  mono.radioText = "Mono: 440 Hz on both channels";
  mono.cnrDb = noNoise;
  mono.seconds = 3.0;
  mono.playSeconds = 3.0;

  sDemoStation& weak = stations[2];
  weak.key = "weak";
  weak.title = "weak stereo station with RDS (carrier-to-noise ratio 20 dB, level -10 dB)";
  weak.frequencyHz = 104300000;
  weak.stereo = true;
  weak.leftToneHz = 600.0;
  weak.rightToneHz = 1500.0;
  weak.toneAmplitude = 0.3;
  weak.pi = 0xE123;
  weak.ps = "WEAK 104";
  weak.pty = 14;
  weak.radioText = "Low CNR: listen to the noise";
  // A finite ratio does two things: the generator adds noise, and Generate gives the station a
  // level of -10 dB in the scene file.
  weak.cnrDb = 20.0;
  weak.seconds = 3.0;
  weak.playSeconds = 4.0;
  return stations;
}

// Turns a table entry into the generator's settings. An infinite ratio is passed on as it is and
// means no noise.
fmgen::cStationConfig Config(const sDemoStation& station, uint64_t seed)
{
  fmgen::cStationConfig config;
  config.m_SampleRate = RECORDING_RATE;
  config.m_Stereo = station.stereo;
  config.m_LeftTones = {fmgen::cTone{station.leftToneHz, station.toneAmplitude, 0.0}};
  config.m_RightTones = {fmgen::cTone{station.rightToneHz, station.toneAmplitude, 0.0}};
  config.m_Rds = true;
  fmgen::cRdsStation& rds = config.m_RdsStation;
  rds.m_Pi = station.pi;
  rds.m_Ps = station.ps;
  rds.m_Pty = station.pty;
  rds.m_Music = station.pty != 3;
  rds.m_Di = station.stereo ? 0x1 : 0x0;
  rds.m_RadioTexts = {station.radioText};
  rds.m_HasClock = station.clock;
  rds.m_Clock.m_Year = 2024;
  rds.m_Clock.m_Month = 5;
  rds.m_Clock.m_Day = 1;
  rds.m_Clock.m_Hour = 12;
  // Counted in half hours, so 4 is an offset of two hours.
  rds.m_Clock.m_OffsetHalfHours = 4;
  // Station name and RadioText in turn, so that both arrive within a few seconds.
  config.m_RdsSchedule.m_Slots = {"0A", "2A", "0A", "2A"};
  config.m_Amplitude = 0.5;
  config.m_CnrDb = station.cnrDb;
  config.m_CnrBandwidthHz = 200000.0;
  config.m_Seed = seed;
  return config;
}

// False for a missing path and for anything that is not a regular file, such as a folder; size is
// then left unchanged.
bool FileSize(const std::string& path, uint64_t& size)
{
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

// The generator, the progress total and IsComplete all take the length from here, so they agree;
// 3.0 s gives 3,000,000 samples.
uint64_t Samples(const sDemoStation& station)
{
  return static_cast<uint64_t>(station.seconds * RECORDING_RATE);
}
// Writes one recording through a temporary file; the reason on failure, "" on success (or
// when cancelled, which leaves no file).
std::string MakeRecording(const sDemoStation& station, const std::string& file, uint64_t seed,
                          std::atomic<uint64_t>& done, const std::atomic<bool>& cancel)
{
  fmgen::cStationGenerator generator(Config(station, seed));
  if (!generator.IsValid())
    return station.key + ": " + generator.Error();
  // The recording gets its final name only by the rename at the end, so a partly written file is
  // not taken for a finished one.
  const std::string part = file + ".part";
  fmgen::cIqWriter writer;
  if (!writer.Open(part, fmgen::IQ_FORMAT_CU8))
    return "cannot write " + part;
  std::vector<std::complex<float>> chunk(CHUNK);
  bool written = true;
  // The last chunk is usually shorter: 3,000,000 samples are 45 full chunks and one of 50,880.
  for (uint64_t left = Samples(station); left > 0 && written && !cancel;)
  {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, CHUNK));
    generator.Generate(chunk.data(), n);
    written = writer.Write(chunk.data(), n);
    left -= n;
    done += n;
  }
  // Close stands first so that it runs even after a failed write; the other way round, && would
  // skip it.
  written = writer.Close() && written;
  // The rename is tried only when all was written and nobody cancelled. In the error text, written
  // still being true means that the rename failed, so the final name is given and not the
  // temporary one.
  if (!written || cancel || rename(part.c_str(), file.c_str()) != 0)
  {
    remove(part.c_str());
    if (!cancel)
      return "cannot write " + (written ? file : part);
  }
  return std::string();
}
}  // namespace

const std::vector<sDemoStation>& cDemoScene::Stations()
{
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<sDemoStation> stations = MakeStations();
  return stations;
}

std::string cDemoScene::DefaultFolder()
{
  return cRadioHost::UserFolder("XDG_CACHE_HOME", ".cache", "vantrel-fm/demo");
}

cDemoScene::cDemoScene(const std::string& folder)
  : m_Folder(folder)
{
}

std::string cDemoScene::SceneFile() const { return m_Folder + "/" + SCENE_FILE; }

std::string cDemoScene::RecordingFile(const sDemoStation& station) const
{
  return m_Folder + "/" + station.key + ".cu8";
}

bool cDemoScene::IsComplete() const
{
  uint64_t size = 0;
  if (!FileSize(SceneFile(), size))
    return false;
  for (const sDemoStation& station : Stations())
    if (!FileSize(RecordingFile(station), size) || size != 2 * Samples(station))
      return false;
  return true;
}

bool cDemoScene::Generate(const std::function<void(double)>& progress,
                          const std::function<bool()>& stop, std::string& error)
{
  // Removed first, so that IsComplete is false from here until the new set is finished.
  remove(SceneFile().c_str());
  const std::vector<sDemoStation>& stations = Stations();
  uint64_t total = 0;
  for (const sDemoStation& station : stations)
    total += Samples(station);

  std::atomic<uint64_t> done{0};
  std::atomic<bool> cancel{false};
  std::atomic<bool> failed{false};  // the texts are read only after the workers have ended
  // Sized before the threads start; each worker writes only its own element, so no lock is needed.
  std::vector<std::string> failures(stations.size());
  std::vector<std::thread> workers;
  for (size_t i = 0; i < stations.size(); ++i)
  {
    // The index is captured by value because the loop changes it while the thread runs. The rest
    // is captured by reference, so the threads must be joined before this function returns.
    workers.emplace_back([&, i] {
      failures[i] = MakeRecording(stations[i], RecordingFile(stations[i]), i + 1, done, cancel);
      if (!failures[i].empty())
        failed = true;
    });
  }
  bool running = true;
  while (running)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (stop && stop())
      cancel = true;
    if (progress)
      progress(static_cast<double>(done.load()) / static_cast<double>(total));
    // Ends as soon as all samples are counted, although a worker may still be closing or renaming
    // its file; the joins below wait for that.
    running = done.load() < total && !cancel && !failed;
  }
  // One failed recording makes the others useless, so the remaining workers are told to end before
  // they are joined.
  if (failed)
    cancel = true;
  for (std::thread& worker : workers)
    worker.join();
  // Looked at before cancel, because a failure sets cancel too and would otherwise be reported as
  // "stopped".
  for (const std::string& failure : failures)
  {
    if (!failure.empty())
    {
      error = failure;
      return false;
    }
  }
  if (cancel)
  {
    error = "stopped";
    return false;
  }

  nlohmann::ordered_json scene;
  scene["dongles"] = {"Generic RTL2832U OEM"};
  scene["stations"] = nlohmann::ordered_json::array();
  for (const sDemoStation& station : stations)
    scene["stations"].push_back({{"frequency", station.frequencyHz},
                                 {"file", station.key + ".cu8"},
                                 {"format", "cu8"},
                                 {"level_db", station.cnrDb < 100.0 ? -10.0 : 0.0}});
  scene["noise_floor_db"] = -60.0;
  scene["speed"] = 1;
  scene["seed"] = 1;
  cOutputFile out;
  if (!out.Open(SceneFile(), "the demo scene", error))
    return false;
  const std::string text = scene.dump(2) + "\n";
  FILE* stream = out.Stream();
  // Commit is reached only when the whole text was accepted by the stream. A failed fputs sets no
  // error text, so one is supplied below.
  if (!stream || fputs(text.c_str(), stream) < 0 || !out.Commit(error))
  {
    if (error.empty())
      error = "cannot write " + SceneFile();
    return false;
  }
  return true;
}
}  // namespace VantrelFm
