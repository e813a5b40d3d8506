// Speed of the signal generator: seconds of signal per second of CPU (real-time factor).
#include <benchmark/benchmark.h>

#include "fmgen/RdsModulator.h"
#include "fmgen/StationGenerator.h"

namespace
{

void BM_FmgenStation(benchmark::State& state)
{
  fmgen::cStationConfig c;
  c.m_LeftTones = {{1000, 0.5, 0}};
  c.m_RightTones = {{3000, 0.5, 0}};
  c.m_RdsStation.m_RadioTexts = {"Benchmark"};
  // Argument 0 gives an infinite ratio and argument 1 gives 40 dB; the two runs differ in this
  // setting alone.
  c.m_CnrDb = state.range(0) ? 40.0 : std::numeric_limits<double>::infinity();
  fmgen::cStationGenerator gen(c);
  std::vector<std::complex<float>> buf(65536);
  // The generator and buffer are built before the loop, so their setup is not timed.
  for (auto _ : state)
  {
    gen.Generate(buf.data(), buf.size());
    benchmark::DoNotOptimize(buf.data());
  }
  // The cast comes first so the product is a double: ten iterations make 655 360 samples, which
  // the sample rate turns into seconds.
  const double seconds = static_cast<double>(state.iterations()) * buf.size() / c.m_SampleRate;
  state.counters["realtime_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}
BENCHMARK(BM_FmgenStation)->Arg(0)->Arg(1);

void BM_FmgenRdsMultiplex(benchmark::State& state)
{
  fmgen::cRdsStation st;
  st.m_RadioTexts = {"Benchmark"};
  fmgen::cRdsModulatorConfig c;
  c.m_PilotDeviationHz = 6750.0;
  c.m_SnrDb = 20.0;
  // The encoder is built from st here, so the radio text has to be set before this line.
  fmgen::cRdsModulator mod(c, fmgen::cRdsEncoder(st));
  std::vector<float> buf(65536);
  for (auto _ : state)
  {
    mod.Generate(buf.data(), buf.size());
    benchmark::DoNotOptimize(buf.data());
  }
  const double seconds = static_cast<double>(state.iterations()) * buf.size() / c.m_SampleRate;
  // kIsRate divides by the measured time, so 20 s of signal made in 2 s reports 10.
  state.counters["realtime_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FmgenRdsMultiplex);

}  // namespace
