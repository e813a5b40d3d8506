#include "TestScene.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "replay/ReplayControl.h"

cTestScene::cTestScene()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-scene-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary folder");
  m_Dir = pattern;
  m_Json = {{"dongles", nlohmann::json::array()}, {"stations", nlohmann::json::array()}, {"speed", 0}};
}

cTestScene::~cTestScene()
{
  std::error_code ignored;
  std::filesystem::remove_all(m_Dir, ignored);
}

std::string cTestScene::WriteCf32(const std::string& name, const std::vector<std::complex<float>>& samples)
{
  std::string path = m_Dir + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(samples[0])));
  return path;
}

std::string cTestScene::WriteCu8(const std::string& name, const std::vector<uint8_t>& bytes)
{
  std::string path = m_Dir + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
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
    double phase = std::fmod(2.0 * M_PI * frequency * static_cast<double>(n) / 1e6, 2.0 * M_PI);
    tone[n] = std::complex<float>(std::polar(static_cast<double>(amplitude), phase));
  }
  return tone;
}
