// Speed of the FM decoder on a generated stereo station with RDS (1 000 000 samples/s, blocks
// of 65 536): the whole ProcessStream, its stages as the decoder runs them (timed through its
// stage hook), and some stages' objects on their own at the sizes the decoder gives them. Every
// benchmark reports "rt_factor", the seconds of input handled per CPU second (one block is
// 65.536 ms of input), so the stages can be compared with the whole.

#include <benchmark/benchmark.h>

#include <time.h>

#include <complex>
#include <vector>

#include "DownsampleFilter.h"
#include "FmDecode.h"
#include "PilotPhaseLock.h"
#include "RDSRxSignalProcessor.h"
#include "RtlSdrSource.h"
#include "fmgen/StationGenerator.h"

namespace
{
constexpr unsigned int BLOCK = 65536;
constexpr unsigned int BASEBAND = BLOCK / 4;
constexpr int BLOCKS = 16;
constexpr double BLOCK_SECONDS = BLOCK / 1000000.0;

// One second of a stereo station with two tones, RDS and a little noise, 250 kHz below the
// dongle's centre (where the receiver tunes it).
const std::vector<ComplexType>& Station()
{
  static std::vector<ComplexType> samples;
  if (samples.empty())
  {
    fmgen::cStationConfig config;
    config.m_Stereo = true;
    config.m_Rds = true;
    config.m_FrequencyOffsetHz = -250000.0;
    config.m_LeftTones = {fmgen::cTone{1000.0, 0.4, 0.0}};
    config.m_RightTones = {fmgen::cTone{400.0, 0.4, 0.0}};
    config.m_RdsStation.m_RadioTexts = {"Benchmark station"};
    config.m_CnrDb = 40.0;
    config.m_CnrBandwidthHz = 200000.0;
    fmgen::cStationGenerator generator(config);
    const std::vector<std::complex<float>> iq = generator.Generate(BLOCKS * BLOCK);
    samples.resize(iq.size());
    for (size_t k = 0; k < iq.size(); ++k)
      samples[k] = ComplexType{iq[k].real(), iq[k].imag()};
  }
  return samples;
}

cFmDecoder* NewDecoder()
{
  return new cFmDecoder(nullptr, 1000000.0, -250000.0, 48000.0, 15000.0, 4, false);
}

// The same station's multiplex at the baseband rate (250 000 samples/s), one block's worth.
const std::vector<float>& Multiplex()
{
  static std::vector<float> samples;
  if (samples.empty())
  {
    fmgen::cStationConfig config;
    config.m_Stereo = true;
    config.m_Rds = true;
    config.m_SampleRate = 250000.0;
    config.m_LeftTones = {fmgen::cTone{1000.0, 0.4, 0.0}};
    config.m_RightTones = {fmgen::cTone{400.0, 0.4, 0.0}};
    fmgen::cMultiplexGenerator generator(config);
    samples = generator.Generate(BASEBAND);
  }
  return samples;
}

void SetRate(benchmark::State& state)
{
  state.counters["rt_factor"] = benchmark::Counter(
    static_cast<double>(state.iterations()) * BLOCK_SECONDS, benchmark::Counter::kIsRate);
}

void BM_ProcessStream(benchmark::State& state)
{
  const std::vector<ComplexType>& in = Station();
  std::unique_ptr<cFmDecoder> decoder(NewDecoder());
  std::vector<float> out(2 * BLOCK);
  int b = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(decoder->ProcessStream(in.data() + b * BLOCK, BLOCK, out.data()));
    b = (b + 1) % BLOCKS;
  }
  SetRate(state);
}
BENCHMARK(BM_ProcessStream);

// The decoder's stages as ProcessStream runs them: the thread's CPU time between its stage marks,
// summed per stage; "<stage>_rt" is the seconds of input per CPU second spent in that stage.
double ThreadSeconds()
{
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

struct sStageClock
{
  double last = 0.0;
  cFmDecoder::eDecodeStage running = cFmDecoder::STAGE_END;
  double seconds[cFmDecoder::STAGE_END] = {};
};

void TimeStage(void* context, cFmDecoder::eDecodeStage stage)
{
  sStageClock& clock = *static_cast<sStageClock*>(context);
  const double now = ThreadSeconds();
  if (clock.running != cFmDecoder::STAGE_END)
    clock.seconds[clock.running] += now - clock.last;
  clock.running = stage;
  clock.last = now;
}

void BM_Stages(benchmark::State& state)
{
  const std::vector<ComplexType>& in = Station();
  std::unique_ptr<cFmDecoder> decoder(NewDecoder());
  sStageClock clock;
  decoder->SetStageHook(TimeStage, &clock);
  std::vector<float> out(2 * BLOCK);
  int b = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(decoder->ProcessStream(in.data() + b * BLOCK, BLOCK, out.data()));
    b = (b + 1) % BLOCKS;
  }
  SetRate(state);
  const char* names[cFmDecoder::STAGE_END] = {"tuner", "if_decimator", "demodulator",
                                              "rds",   "resamplers",   "audio_finish"};
  const double input = static_cast<double>(state.iterations()) * BLOCK_SECONDS;
  for (int k = 0; k < cFmDecoder::STAGE_END; ++k)
    if (clock.seconds[k] > 0.0)
      state.counters[std::string(names[k]) + "_rt"] = input / clock.seconds[k];
}
BENCHMARK(BM_Stages);

// The dongle's bytes to samples, as the device thread converts each USB buffer.
void BM_Stage_ByteConversion(benchmark::State& state)
{
  std::vector<unsigned char> bytes(2 * BLOCK);
  for (size_t k = 0; k < bytes.size(); ++k)
    bytes[k] = static_cast<unsigned char>(k * 7919 >> 3);
  std::vector<ComplexType> out(BLOCK);
  for (auto _ : state)
  {
    cRtlSdrSource::ConvertSamples(bytes.data(), out.data(), BLOCK);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_Stage_ByteConversion);

// The carrier loop alone, on the 2 048 working-rate samples a block gives the RDS chain.
void BM_Stage_RdsCarrierLoop(benchmark::State& state)
{
  const ComplexType* iq = Station().data();
  std::vector<ComplexType> in(iq, iq + BASEBAND / 8);
  std::vector<float> out(BASEBAND / 8);
  cRDSRxSignalProcessor rds(nullptr, 250000.0f);
  for (auto _ : state)
  {
    rds.ProcessRdsPll(in.data(), out.data(), BASEBAND / 8);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_Stage_RdsCarrierLoop);

void BM_Stage_TwoResamplers(benchmark::State& state)
{
  const float* mpx = Multiplex().data();
  cDownsampleFilter mono(250, 15000.0 / 250000.0, 250000.0 / 48000.0, false);
  cDownsampleFilter stereo(250, 15000.0 / 250000.0, 250000.0 / 48000.0, false);
  std::vector<float> a(BASEBAND), b(BASEBAND);
  for (auto _ : state)
  {
    unsigned int produced2 = 0;
    benchmark::DoNotOptimize(
      mono.ProcessPair(stereo, mpx, a.data(), mpx, b.data(), BASEBAND, produced2));
    benchmark::DoNotOptimize(produced2);
  }
  SetRate(state);
}
BENCHMARK(BM_Stage_TwoResamplers);

// The pilot loop and the product that forms the difference signal from its reference.
void BM_Stage_PilotLoop(benchmark::State& state)
{
  const float* mpx = Multiplex().data();
  cPilotPhaseLock pilot(19000.0f / 250000.0f, 50.0f / 250000.0f, 0.04f);
  std::vector<float> ref(BASEBAND);
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(pilot.Process(mpx, ref.data(), BASEBAND));
    for (unsigned int j = 0; j < BASEBAND; ++j)
      ref[j] = ref[j] * (2.0f * mpx[j]);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_Stage_PilotLoop);

}  // namespace
