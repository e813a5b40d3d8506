/*
 * Assembles a scene as JSON, with recordings written to the scene's own folder, and hands it over
 * as text in Load(). Stations or dongles added afterwards need another Load(), and the recordings
 * in the folder vanish with the object.
 */
#include "TestScene.h"

#include <cmath>

#include "replay/ReplayControl.h"

cTestScene::cTestScene()
{
  m_Json = {
    {"dongles", nlohmann::json::array()}, {"stations", nlohmann::json::array()}, {"speed", 0}};
}

std::string cTestScene::WriteCf32(const std::string& name,
                                  const std::vector<std::complex<float>>& samples)
{
  // Copies the samples' memory as it is: real and imaginary floats in turn, in the machine's byte
  // order.
  m_Folder.Write(name, std::string(reinterpret_cast<const char*>(samples.data()),
                                   samples.size() * sizeof(samples[0])));
  return m_Folder.File(name);
}

std::string cTestScene::WriteCu8(const std::string& name, const std::vector<uint8_t>& bytes)
{
  m_Folder.Write(name, std::string(bytes.begin(), bytes.end()));
  return m_Folder.File(name);
}

cTestScene& cTestScene::AddDongle(const std::string& name)
{
  m_Json["dongles"].push_back(name);
  return *this;
}

cTestScene& cTestScene::AddStation(double frequency, const std::string& file, double levelDb)
{
  m_Json["stations"].push_back({{"frequency", frequency}, {"file", file}, {"level_db", levelDb}});
  return *this;
}

bool cTestScene::Load(std::string* error)
{
  return cReplayControl::LoadSceneJson(m_Json.dump(), error);
}

std::vector<std::complex<float>> cTestScene::Tone(double frequency, size_t samples, float amplitude)
{
  std::vector<std::complex<float>> tone(samples);
  for (size_t n = 0; n < samples; ++n)
  {
    // The 1e6 is the sample rate, so 250 kHz advances a quarter turn per sample; fmod keeps the
    // angle within one turn.
    double phase = std::fmod(2.0 * M_PI * frequency * static_cast<double>(n) / 1e6, 2.0 * M_PI);
    tone[n] = std::complex<float>(std::polar(static_cast<double>(amplitude), phase));
  }
  return tone;
}
