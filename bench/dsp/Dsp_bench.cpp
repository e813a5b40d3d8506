// Throughput of the signal-processing classes at the sizes the decoder uses. Each benchmark
// reports input samples per second (items_per_second), nanoseconds per input sample
// (ns_per_sample) and how many times faster than real time it runs at the rate the receiver
// feeds it (x_realtime).

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "DownsampleFilter.h"
#include "FineTuner.h"
#include "FirFilter.h"
#include "FreqShift.h"
#include "IirFilter.h"
#include "support/RandomSignals.h"

namespace
{
using dsptest::RandomComplex;
using dsptest::RandomReal;

// Wall time of the timed loop, for the per-sample figure.
class cLoopClock
{
public:
  cLoopClock()
    : m_Start(std::chrono::steady_clock::now())
  {
  }
  double Seconds() const
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
  }

private:
  std::chrono::steady_clock::time_point m_Start;
};

void Report(benchmark::State& state, const cLoopClock& clock, size_t samplesPerIteration,
            double sampleRate)
{
  const double seconds = clock.Seconds();
  const double n =
    static_cast<double>(state.iterations()) * static_cast<double>(samplesPerIteration);
  state.SetItemsProcessed(static_cast<int64_t>(n));
  state.counters["ns_per_sample"] = n > 0 ? seconds * 1e9 / n : 0.0;
  state.counters["x_realtime"] = benchmark::Counter(n / sampleRate, benchmark::Counter::kIsRate);
}
}  // namespace

// IF decimator: 65 536 complex samples at 1 MHz, by 4, 32 taps.
static void BM_DecimateComplex_65536_by4_32taps(benchmark::State& state)
{
  cDownsampleFilter f(32, 0.1, 4.0, true);
  const std::vector<ComplexType> in = RandomComplex(65536, 1);
  std::vector<ComplexType> out(65536 / 4 + 1);
  const cLoopClock clock;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(f.Process(in.data(), out.data(), 65536));
    benchmark::ClobberMemory();
  }
  Report(state, clock, 65536, 1e6);
}
BENCHMARK(BM_DecimateComplex_65536_by4_32taps);

// Audio resampler: real multiplex at 250 kHz to 48 kHz, 250 taps, in the decoder's blocks of
// 16 384 samples.
static void BM_ResampleReal_250k_48k_250taps(benchmark::State& state)
{
  cDownsampleFilter f(250, 15000.0 / 250000.0, 250000.0 / 48000.0, false);
  const std::vector<float> in = RandomReal(16384, 2);
  std::vector<float> out(16384 / 5 + 2);
  const cLoopClock clock;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(f.Process(in.data(), out.data(), 16384));
    benchmark::ClobberMemory();
  }
  Report(state, clock, 16384, 250000.0);
}
BENCHMARK(BM_ResampleReal_250k_48k_250taps);

// RDS decimator: complex samples at 250 kHz, by 8, 250 taps, blocks of 16 384.
static void BM_DecimateComplex_by8_250taps(benchmark::State& state)
{
  cDownsampleFilter f(250, 0.02, 8.0, true);
  const std::vector<ComplexType> in = RandomComplex(16384, 3);
  std::vector<ComplexType> out(16384 / 8 + 1);
  const cLoopClock clock;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(f.Process(in.data(), out.data(), 16384));
    benchmark::ClobberMemory();
  }
  Report(state, clock, 16384, 250000.0);
}
BENCHMARK(BM_DecimateComplex_by8_250taps);

// RDS low-pass: 75-tap complex FIR in place at 31.25 kHz, blocks of 2048.
static void BM_FirComplex_75taps(benchmark::State& state)
{
  cFirFilter f;
  f.InitLPFilter(0, 1.0f, 50, 2000, 2600, 31250);
  const std::vector<ComplexType> in = RandomComplex(2048, 4);
  std::vector<ComplexType> buf = in;
  const cLoopClock clock;
  for (auto _ : state)
  {
    f.Process(buf.data(), 2048);
    benchmark::ClobberMemory();
  }
  Report(state, clock, 2048, 31250.0);
}
BENCHMARK(BM_FirComplex_75taps);

// Audio low-pass: 29-tap paired FIR (difference and sum channels) at 48 kHz, blocks of 3146.
static void BM_FirPaired_29taps(benchmark::State& state)
{
  cFirFilter f;
  f.InitLPFilter(0, 1.0f, 60, 15000, 21000, 48000);
  std::vector<float> a = RandomReal(3146, 5), b = RandomReal(3146, 6);
  const cLoopClock clock;
  for (auto _ : state)
  {
    f.ProcessTwo(a.data(), b.data(), 3146);
    benchmark::ClobberMemory();
  }
  Report(state, clock, 3146, 48000.0);
}
BENCHMARK(BM_FirPaired_29taps);

// RDS matched filter: 53-tap real FIR at 31.25 kHz, blocks of 2048.
static void BM_FirReal_53taps(benchmark::State& state)
{
  cFirFilter f;
  const std::vector<float> coef = RandomReal(53, 7);
  f.InitConstFir(53, coef.data(), 31250);
  std::vector<float> a = RandomReal(2048, 8);
  const cLoopClock clock;
  for (auto _ : state)
  {
    f.Process(a.data(), 2048);
    benchmark::ClobberMemory();
  }
  Report(state, clock, 2048, 31250.0);
}
BENCHMARK(BM_FirReal_53taps);

// Fine tuner: 65 536 complex samples at 1 MHz, table of 64.
static void BM_FineTuner_65536(benchmark::State& state)
{
  cFineTuner t(64, 16);
  const std::vector<ComplexType> in = RandomComplex(65536, 9);
  std::vector<ComplexType> out(65536);
  const cLoopClock clock;
  for (auto _ : state)
  {
    t.Process(in.data(), out.data(), 65536);
    benchmark::ClobberMemory();
  }
  Report(state, clock, 65536, 1e6);
}
BENCHMARK(BM_FineTuner_65536);

// Frequency shifter: -57 kHz at 250 kHz, blocks of 16 384.
static void BM_FreqShift_16384(benchmark::State& state)
{
  cFreqShift s(-57000.0f, 250000.0f);
  std::vector<ComplexType> buf = RandomComplex(16384, 10);
  const cLoopClock clock;
  for (auto _ : state)
  {
    s.Process(buf.data(), 16384);
    benchmark::ClobberMemory();
  }
  Report(state, clock, 16384, 250000.0);
}
BENCHMARK(BM_FreqShift_16384);

// Pilot notch: paired biquad at 48 kHz, blocks of 3146.
static void BM_IirPaired_3146(benchmark::State& state)
{
  cIirFilter f;
  f.Init(FILTER_NOTCH, 19000, 5, 48000);
  std::vector<float> a = RandomReal(3146, 11), b = RandomReal(3146, 12);
  const cLoopClock clock;
  for (auto _ : state)
  {
    f.ProcessTwo(a.data(), b.data(), 3146);
    benchmark::ClobberMemory();
  }
  Report(state, clock, 3146, 48000.0);
}
BENCHMARK(BM_IirPaired_3146);
