#pragma once
// A scene for the replay device: the dongles on the bus, the stations on the air (each a looped
// complex-baseband recording at 1 000 000 samples/s placed at its carrier frequency, with its
// echoes), the noise floor, the dongle's front end, the pacing and the faults to inject. Parsed
// once from JSON; immutable afterwards and shared by every device handle opened while it is
// loaded.

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fmgen/FrontEnd.h"

// One injected failure of a library call: the call succeeds `after` times, then returns `code`
// `times` times (for ever when `times` is negative), then succeeds again.
struct sReplayFaultRule
{
  int code = -1;
  int64_t after = 0;
  int64_t times = -1;

  // True when call number `call` (counted from 0) fails.
  bool Fails(uint64_t call) const
  {
    if (call < static_cast<uint64_t>(after))
      return false;
    return times < 0 || call - static_cast<uint64_t>(after) < static_cast<uint64_t>(times);
  }
};

struct sReplayNamedFault
{
  std::string function;  // e.g. "rtlsdr_set_agc_mode"
  sReplayFaultRule rule;
};

struct sReplayFaults
{
  bool openFails = false;
  sReplayFaultRule open;                    // rtlsdr_open
  std::vector<sReplayNamedFault> settings;  // configuration calls by name
  bool streamFails = false;
  sReplayFaultRule stream;          // rtlsdr_read_async attempts
  uint64_t streamAfterBuffers = 0;  // buffers delivered before a failing attempt returns
  uint64_t shortEvery = 0;          // every K-th buffer of an attempt has the wrong length
  int64_t shortLength = -1;         // its length in bytes; -1: half the requested length

  // The fault rule for a configuration call, or null.
  const sReplayFaultRule* Setting(const char* function) const;
};

struct sReplayDongle
{
  std::string name = "Generic RTL2832U OEM";
  std::string manufacturer = "Realtek";
  std::string product = "RTL2838UHIDIR";
  std::string serial;
  uint32_t minFrequency = 24000000;  // tuning range of the tuner, Hz
  uint32_t maxFrequency = 1766000000;
  sReplayFaults faults;
};

struct sReplayStation
{
  double frequency = 0.0;                    // carrier, Hz
  float level = 1.0f;                        // linear amplitude factor applied to the recording
  std::vector<std::complex<float>> samples;  // complex baseband at RECORDING_RATE, looped
};

class cReplayScene
{
public:
  static constexpr double RECORDING_RATE = 1000000.0;
  // Largest scene file and recording file read (a recording is held in memory as complex float,
  // up to 4 times its size on disk).
  static constexpr uint64_t MAX_SCENE_BYTES = 16ull << 20;
  static constexpr uint64_t MAX_RECORDING_BYTES = 512ull << 20;

  // Parses a scene. Relative recording paths are taken relative to `baseDir` (empty: the
  // working directory). Returns null and sets `error` when the scene is malformed or a
  // recording cannot be read.
  static std::shared_ptr<const cReplayScene> Parse(const std::string& json,
                                                   const std::string& baseDir, std::string& error);
  // Reads and parses a scene file; recordings are relative to the file's folder.
  static std::shared_ptr<const cReplayScene> Load(const std::string& path, std::string& error);

  std::vector<sReplayDongle> m_Dongles;
  std::vector<sReplayStation> m_Stations;
  float m_NoiseRms = 0.0f;  // RMS of the complex noise relative to full scale; 0: no noise
  double m_Speed = 1.0;     // 1 real time, 0 as fast as possible, N: N times real time
  uint64_t m_Seed = 1;      // noise generator seed
  // What the dongle's front end does after the noise floor (AGC steps, IQ imbalance, DC leak,
  // fewer bits), when the scene has "front_end".
  bool m_HasFrontEnd = false;
  fmgen::cFrontEndConfig m_FrontEnd;
};
