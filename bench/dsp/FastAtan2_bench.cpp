// The discriminator's fast atan2 against the library's, on operands like a discriminator's
// (phase steps mostly within ±22.5 degrees, none beyond ±90) and on any angle. "Latency" runs
// each call on the result of the previous one; "Throughput" runs independent calls, as the
// discriminator does. Reported per call.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "FastAtan2.h"

namespace
{
constexpr int COUNT = 4096;

struct sOperands
{
  std::vector<float> y, x;
};

const sOperands& Operands(bool anyAngle)
{
  static sOperands ops[2];
  sOperands& o = ops[anyAngle ? 1 : 0];
  if (o.y.empty())
  {
    std::mt19937 rng(7);
    std::normal_distribution<double> locked(0.0, 0.33);
    std::uniform_real_distribution<double> any(-3.14159265358979, 3.14159265358979);
    std::uniform_real_distribution<double> mag(0.2, 1.5);
    for (int k = 0; k < COUNT; ++k)
    {
      double a = anyAngle ? any(rng) : locked(rng);
      if (!anyAngle && std::fabs(a) > 1.5)
        a = 0.0;
      const double m = mag(rng);
      o.y.push_back(static_cast<float>(m * std::sin(a)));
      o.x.push_back(static_cast<float>(m * std::cos(a)));
    }
  }
  return o;
}

template <float (*F)(float, float)>
void BM_Latency(benchmark::State& state)
{
  const sOperands& o = Operands(state.range(0) != 0);
  float carry = 0.0f;
  for (auto _ : state)
  {
    for (int k = 0; k < COUNT; ++k)
    {
      // The previous result enters the next operand (times zero, so the operands stay as
      // they are) and the calls form one dependency chain.
      const float y = o.y[k] + carry * 0.0f;
      carry = F(y, o.x[k]);
    }
    benchmark::DoNotOptimize(carry);
  }
  state.counters["ns_per_call"] =
    benchmark::Counter(static_cast<double>(state.iterations()) * COUNT,
                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <float (*F)(float, float)>
void BM_Throughput(benchmark::State& state)
{
  const sOperands& o = Operands(state.range(0) != 0);
  std::vector<float> out(COUNT);
  for (auto _ : state)
  {
    for (int k = 0; k < COUNT; ++k)
      out[k] = F(o.y[k], o.x[k]);
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_call"] =
    benchmark::Counter(static_cast<double>(state.iterations()) * COUNT,
                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

float Library(float y, float x) { return std::atan2(y, x); }

// Argument 0: a locked detector's angles; 1: any angle.
BENCHMARK_TEMPLATE(BM_Latency, FastAtan2f)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Latency, Library)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Throughput, FastAtan2f)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_Throughput, Library)->Arg(0)->Arg(1);
}  // namespace
