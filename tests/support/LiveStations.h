#pragma once
// Stations on the air for end-to-end tests of live reception: FM stereo (or mono) recordings
// made with the station generator, one tone per audio channel and RDS with a PS and a
// RadioText of their own, written once per test program into a private folder and placed in
// replay scenes. A recording lasts 1.664 s and loops without a seam in the pilot, the
// subcarrier, the tones or the RDS group stream (1.664 s = 31 616 pilot periods = 19 groups).

#include <cstdint>
#include <string>
#include <vector>

#include "OmbixPvrTypes.h"

class cTestScene;

struct sLiveStation
{
  const char* key;   // names the recording
  double frequency;  // carrier, Hz
  double leftTone;   // Hz (0: silent)
  double rightTone;  // Hz (0: silent)
  bool stereo;
  bool rds;
  uint16_t pi;
  const char* ps;         // 8 characters
  const char* radioText;  // at most 23 characters, so that it fits the loop
};

class cLiveStations
{
public:
  // Samples per loop of every recording.
  static const size_t LOOP_SAMPLES = 1664000;

  // The stations of these tests.
  static const sLiveStation& Alpha();  // 94.0 MHz, stereo, 1 kHz left, 2.5 kHz right
  static const sLiveStation& Beta();   // 99.9 MHz, stereo, 1.5 kHz left, 3 kHz right
  static const sLiveStation& Gamma();  // 104.5 MHz, mono 2 kHz, no RDS

  // Path of a station's recording (cu8), generated at the first request.
  static std::string Recording(const sLiveStation& station);
  // Adds the station to a scene.
  static void AddTo(cTestScene& scene, const sLiveStation& station, double levelDb = 0.0);

  // Stored channels of SettingsXml(): unique ids (channel numbers are the same).
  static const uint32_t CHANNEL_ALPHA = 1;
  static const uint32_t CHANNEL_BETA = 2;
  static const uint32_t CHANNEL_GAMMA = 3;
  static const uint32_t CHANNEL_SILENT = 4;       // 89.1 MHz, nothing on the air there
  static const uint32_t CHANNEL_OUT_OF_BAND = 5;  // 120 MHz, refused
  // A settings file with those channels and the given device index.
  static std::string SettingsXml(int deviceIndex);
  // The host's record of a stored channel.
  static PVR_CHANNEL ChannelRecord(uint32_t uniqueId);

  // Amplitude of the tone at `frequency` in one channel (0 left, 1 right) of interleaved
  // stereo audio at 48 kHz, over `frames` frames from frame `first`.
  static double ToneAmplitude(const std::vector<float>& interleaved, int channel, double frequency,
                              size_t first, size_t frames);
};
