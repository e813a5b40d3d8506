// The replay device's mixer: stations mixed into one dongle buffer of 65 536 samples at
// 1 000 000 samples/s, with noise and quantisation. The counter "air_s_per_s" is the real-time
// factor: seconds of air produced per second of work.

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "SceneMixer.h"

namespace
{

std::shared_ptr<cReplayScene> MakeScene(int stations)
{
  auto scene = std::make_shared<cReplayScene>();
  scene->m_Dongles.emplace_back();
  for (int s = 0; s < stations; ++s)
  {
    sReplayStation station;
    station.frequency = 99.8e6 + 150e3 * s;
    station.level = 0.3f;
    station.samples.resize(300000);  // 0.3 s of a 1 kHz tone
    for (size_t n = 0; n < station.samples.size(); ++n)
      station.samples[n] =
        std::polar(1.0f, static_cast<float>(std::fmod(2e-3 * M_PI * n, 2 * M_PI)));
    scene->m_Stations.push_back(std::move(station));
  }
  scene->m_NoiseRms = 0.01f;
  return scene;
}

void BM_SceneMixer(benchmark::State& state)
{
  const size_t samples = 65536;
  cSceneMixer mixer(MakeScene(static_cast<int>(state.range(0))));
  std::vector<uint8_t> out(2 * samples);
  for (auto _ : state)
  {
    mixer.Generate(out.data(), samples, 100.0e6, 1e6);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["air_s_per_s"] =
    benchmark::Counter(static_cast<double>(samples) / 1e6 * static_cast<double>(state.iterations()),
                       benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SceneMixer)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);
