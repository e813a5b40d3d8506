/*
 * Turns station descriptions into recordings on disk and measures tones in received audio. A
 * description becomes a generator configuration, the samples go to a cu8 file and the path is
 * remembered by key, so later scenes reuse the file. SettingsXml() takes its frequencies from the
 * same descriptions, which keeps the stored channels tuned to the stations placed in a scene.
 */
#include "support/LiveStations.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "fmgen/IqFile.h"
#include "fmgen/StationGenerator.h"
#include "support/ChannelRecord.h"
#include "support/StoredChannels.h"
#include "support/TestScene.h"
#include "support/TempFolder.h"

namespace
{
// Guards the folder and the map. Recording() holds it during generation too, so two threads asking
// for one station cannot both write its file.
std::mutex g_Lock;
std::unique_ptr<cTempFolder> g_Folder;  // removed when the program ends
// Keyed by the station's key alone: two descriptions with the same key share the first one's
// recording, whatever their other fields.
std::map<std::string, std::string> g_Recordings;

fmgen::cStationConfig Config(const sLiveStation& station)
{
  fmgen::cStationConfig config;
  if (station.leftTone > 0.0)
    config.m_LeftTones.push_back(fmgen::cTone{station.leftTone, 0.4, 0.0});
  if (station.rightTone > 0.0)
    config.m_RightTones.push_back(fmgen::cTone{station.rightTone, 0.4, 0.0});
  config.m_Stereo = station.stereo;
  config.m_Rds = station.rds;
  config.m_RdsStation.m_Pi = station.pi;
  config.m_RdsStation.m_Ps = station.ps;
  config.m_RdsStation.m_RadioTexts = {station.radioText};
  return config;
}
}  // namespace

const sLiveStation& cLiveStations::Alpha()
{
  static const sLiveStation station{
    "alpha", 94.0e6, 1000.0, 2500.0, true, true, 0xA101, "ALPHA FM", "Alpha tones 1k 2k5"};
  return station;
}

const sLiveStation& cLiveStations::Beta()
{
  static const sLiveStation station{
    "beta", 99.9e6, 1500.0, 3000.0, true, true, 0xB202, "BETA 999", "Beta plays 1k5 and 3k"};
  return station;
}

const sLiveStation& cLiveStations::Gamma()
{
  static const sLiveStation station{"gamma", 104.5e6, 2000.0, 2000.0, false, false, 0xC303, "", ""};
  return station;
}

std::string cLiveStations::Recording(const sLiveStation& station)
{
  std::lock_guard<std::mutex> lock(g_Lock);
  auto known = g_Recordings.find(station.key);
  if (known != g_Recordings.end())
    return known->second;
  if (!g_Folder)
    g_Folder.reset(new cTempFolder);

  fmgen::cStationGenerator generator(Config(station));
  if (!generator.IsValid())
    throw std::runtime_error("station generator: " + generator.Error());
  const std::vector<std::complex<float>> samples = generator.Generate(LOOP_SAMPLES);
  std::string path = g_Folder->File(std::string(station.key) + ".cu8");
  if (!fmgen::cIqFile::WriteAll(path, fmgen::IQ_FORMAT_CU8, samples))
    throw std::runtime_error("cannot write " + path);
  // Entered only after the file is written, so a failed attempt throws and the next request tries
  // again.
  g_Recordings[station.key] = path;
  return path;
}

void cLiveStations::AddTo(cTestScene& scene, const sLiveStation& station, double levelDb)
{
  scene.AddStation(station.frequency, Recording(station), levelDb);
}

std::string cLiveStations::SettingsXml(int deviceIndex)
{
  const std::vector<TestSettings::sStoredChannel> stored = {
    {CHANNEL_ALPHA, Alpha().frequency, "Alpha", ""},
    {CHANNEL_BETA, Beta().frequency, "Beta", ""},
    {CHANNEL_GAMMA, Gamma().frequency, "Gamma", ""},
    {CHANNEL_SILENT, 89.1e6, "Silent", ""},
    {CHANNEL_OUT_OF_BAND, 120.0e6, "Too high", ""}};
  // The 6 is the next unique id, one above the highest channel id in the list.
  return TestSettings::SettingsWithChannels(stored, 6, deviceIndex);
}

PVR_CHANNEL cLiveStations::ChannelRecord(uint32_t uniqueId)
{
  // The leading :: is needed to reach the global function, because the plain name would find this
  // member.
  return ::ChannelRecord(uniqueId, ("channel " + std::to_string(uniqueId)).c_str(), uniqueId);
}

// Frame n of a channel sits at index 2 * n + channel. A range running past the end is shortened:
// with 1000 frames of audio, first 900 and frames 200 measure the last 100. When nothing is left
// the result is 0.
double cLiveStations::ToneAmplitude(const std::vector<float>& interleaved, int channel,
                                    double frequency, size_t first, size_t frames)
{
  const size_t available = interleaved.size() / 2;
  if (first >= available)
    return 0.0;
  if (first + frames > available)
    frames = available - first;
  if (frames == 0)
    return 0.0;
  // Correlation with a complex exponential, with a Hann window against leakage.
  double re = 0.0;
  double im = 0.0;
  double weight = 0.0;
  for (size_t n = 0; n < frames; ++n)
  {
    const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(n) / frames);
    const double phase = 2.0 * M_PI * frequency * static_cast<double>(n) / 48000.0;
    const double x = interleaved[2 * (first + n) + static_cast<size_t>(channel)];
    re += window * x * std::cos(phase);
    im -= window * x * std::sin(phase);
    weight += window;
  }
  // A tone of amplitude A correlates to about A / 2 times the summed window, so doubling and
  // dividing by the weight gives back A, whatever the length.
  return 2.0 * std::sqrt(re * re + im * im) / weight;
}
