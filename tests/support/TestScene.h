#pragma once
// A replay scene built by a test: recordings written to a private temporary folder, the scene
// JSON assembled in memory and loaded into the replay device (which must be the librtlsdr of the
// test process; see replay/ReplayControl.h).

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TempFolder.h"

class cTestScene
{
public:
  // An empty scene (no dongles, no stations, no noise) paced as fast as possible.
  cTestScene();

  const std::string& Dir() const { return m_Folder.Path(); }
  nlohmann::json& Json() { return m_Json; }

  // Writes a recording into the folder and returns its path.
  std::string WriteCf32(const std::string& name, const std::vector<std::complex<float>>& samples);
  std::string WriteCu8(const std::string& name, const std::vector<uint8_t>& bytes);

  cTestScene& AddDongle(const std::string& name = "Generic RTL2832U OEM");
  cTestScene& AddStation(double frequency, const std::string& file, double levelDb = 0.0);

  // Loads the scene into the replay device; false with the reason in `error`.
  bool Load(std::string* error = nullptr);

  // exp(i·2π·frequency·n / 1 000 000) · amplitude for n below `samples`.
  static std::vector<std::complex<float>> Tone(double frequency, size_t samples, float amplitude);

private:
  cTempFolder m_Folder;
  nlohmann::json m_Json;
};
