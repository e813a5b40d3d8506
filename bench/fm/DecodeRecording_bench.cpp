// Speed of `fmradio decode` on a 60 s recording at the rates recordings come in (1, 2.048, 2.4
// and 3.2 MS/s, cu8, a stereo station with RDS between two 0.1 MHz steps): the station found in
// the first second, the feed's shift and change of rate, the replay's mixer placing the feed
// 250 kHz below the dongle's centre and quantising it to 8 bits, the add-on's conversion and FM
// decoder, block by block as the device hands them over. Not measured: the threads between
// them and the audio file. Counters: "rt_factor", seconds of recording per CPU second, and
// "cost_vs_1MSps", the CPU time over that of the same 60 s at 1 MS/s (run first).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <ctime>
#include <complex>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DecodeFeed.h"
#include "FmDecode.h"
#include "IqRecording.h"
#include "RtlSdrSource.h"
#include "SceneMixer.h"
#include "StationFinder.h"
#include "fmgen/IqFile.h"
#include "fmgen/StationGenerator.h"

using VantrelFm::cDecodeFeed;
using VantrelFm::cIqRecording;
using VantrelFm::cStationFinder;

namespace
{
constexpr double SECONDS = 60.0;
constexpr double PIECE_SECONDS = 5.0;  // generated once, written twelve times over
constexpr double CENTER = 99.5e6;
constexpr double STATION = 99.75e6;
constexpr size_t BLOCK = cDecodeFeed::DEVICE_BLOCK;

double s_CostAt1MSps = 0.0;  // CPU seconds of one decode at 1 MS/s

// A 60 s cu8 recording at `rate`; removed when the benchmark ends.
std::string Recording(double rate)
{
  const char* base = getenv("TMPDIR");
  std::string path = std::string(base && base[0] == '/' ? base : "/tmp") +
                     "/vantrel-decode-bench-" + std::to_string(getpid()) + "-" +
                     std::to_string(static_cast<long>(rate)) + ".cu8";
  fmgen::cStationConfig config;
  config.m_SampleRate = rate;
  config.m_FrequencyOffsetHz = STATION - CENTER;
  config.m_LeftTones = {fmgen::cTone{1000.0, 0.3, 0.0}};
  config.m_RightTones = {fmgen::cTone{2500.0, 0.3, 0.0}};
  config.m_RdsStation.m_RadioTexts = {"Benchmark station"};
  config.m_CnrDb = 40.0;
  config.m_CnrBandwidthHz = 200000.0;
  fmgen::cStationGenerator generator(config);
  const std::vector<std::complex<float>> iq = generator.GenerateSeconds(PIECE_SECONDS);
  std::vector<uint8_t> bytes;
  fmgen::cIqFile::Encode(iq.data(), iq.size(), fmgen::IQ_FORMAT_CU8, bytes);
  std::ofstream file(path, std::ios::binary);
  for (int i = 0; i < static_cast<int>(SECONDS / PIECE_SECONDS); ++i)
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  return path;
}

double CpuSeconds()
{
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One decode of the whole recording; the number of audio floats made.
size_t Decode(const std::string& path, double rate)
{
  cIqRecording recording;
  std::string error;
  if (!recording.Open(path, cIqRecording::eCu8, rate, error))
    return 0;
  cStationFinder finder;
  cStationFinder::sStation station;
  if (!finder.Measure(recording, CENTER, error) || !finder.Strongest(station))
    return 0;
  cDecodeFeed feed(recording);
  if (!feed.Start(1.0f, station.frequencyHz - CENTER, error))
    return 0;
  auto scene = std::make_shared<cReplayScene>();
  scene->m_Dongles.emplace_back();
  cSceneMixer mixer(scene);
  const double tuned = std::round(station.frequencyHz / 1e5) * 1e5;
  sReplayFeed replayFeed;
  replayFeed.fill = cDecodeFeed::Fill;
  replayFeed.context = &feed;
  replayFeed.frequency = tuned;
  cFmDecoder decoder(nullptr, 1000000.0, -250000.0, 48000.0, 15000.0, 4, false);
  std::vector<uint8_t> bytes(2 * BLOCK);
  std::vector<ComplexType> block(BLOCK);
  std::vector<float> audio(2 * 4096);
  size_t floats = 0;
  while (!feed.Ended())
  {
    mixer.Generate(bytes.data(), BLOCK, tuned + 250000.0, 1000000.0, &replayFeed);
    cRtlSdrSource::ConvertSamples(bytes.data(), block.data(), BLOCK);
    floats += decoder.ProcessStream(block.data(), BLOCK, audio.data());
  }
  return floats;
}

void BM_DecodeRecording(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0)) * 1000.0;
  const std::string path = Recording(rate);
  double cpu = 0.0;
  for (auto _ : state)
  {
    const double start = CpuSeconds();
    benchmark::DoNotOptimize(Decode(path, rate));
    cpu += CpuSeconds() - start;
  }
  std::remove(path.c_str());
  const double perDecode = cpu / static_cast<double>(state.iterations());
  if (state.range(0) == 1000)
    s_CostAt1MSps = perDecode;
  state.counters["rt_factor"] = SECONDS / perDecode;
  if (s_CostAt1MSps > 0.0)
    state.counters["cost_vs_1MSps"] = perDecode / s_CostAt1MSps;
}
BENCHMARK(BM_DecodeRecording)
  ->ArgName("kSps")
  ->Arg(1000)
  ->Arg(2048)
  ->Arg(2400)
  ->Arg(3200)
  ->Unit(benchmark::kMillisecond)
  ->Iterations(3);
}  // namespace
