// Speed of the FM decoder on a generated stereo station with RDS (1 000 000 samples/s, blocks
// of 65 536): the whole ProcessStream, and each stage's objects on their own at the sizes the
// decoder gives them. Every benchmark reports "rt_factor", the seconds of input handled per
// CPU second (one block is 65.536 ms of input), so the stages can be compared with the whole.

#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "DownsampleFilter.h"
#include "FmDecode.h"
#include "PilotPhaseLock.h"
#include "RDSRxSignalProcessor.h"
#include "RtlSdrSource.h"
#include "fmgen/StationGenerator.h"

// Reaches the decoder's stages one at a time.
class cFmDecoderProbe
{
public:
  static void TuneAndMeasure(cFmDecoder& d, const ComplexType* in, unsigned int count)
  {
    d.TuneAndMeasure(in, count);
  }
  static void SetDecimated(cFmDecoder& d, const std::vector<ComplexType>& iq)
  {
    std::copy(iq.begin(), iq.end(), d.m_BufIqDecimated.begin());
  }
  static bool DemodulateAndPilot(cFmDecoder& d, unsigned int count)
  {
    return d.DemodulateAndPilot(count);
  }
  static const float* Baseband(const cFmDecoder& d) { return d.m_BufBaseband.data(); }
  static const ComplexType* Decimated(const cFmDecoder& d) { return d.m_BufIqDecimated.data(); }
  static unsigned int FinishAudio(cFmDecoder& d, unsigned int frames, float* out)
  {
    return d.FinishAudio(frames, frames, true, out);
  }
};

namespace
{
constexpr unsigned int BLOCK = 65536;
constexpr unsigned int BASEBAND = BLOCK / 4;
constexpr unsigned int FRAMES = 3146;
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

// A decoder that has run over the whole second: its buffers hold the last block's stages.
cFmDecoder& WarmDecoder()
{
  static cFmDecoder* decoder = nullptr;
  if (!decoder)
  {
    decoder = NewDecoder();
    std::vector<float> out(2 * BLOCK);
    for (int b = 0; b < BLOCKS; ++b)
      decoder->ProcessStream(Station().data() + b * BLOCK, BLOCK, out.data());
  }
  return *decoder;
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

void BM_Stage_TunerAndIfLevel(benchmark::State& state)
{
  const std::vector<ComplexType>& in = Station();
  cFmDecoder& decoder = WarmDecoder();
  for (auto _ : state)
  {
    cFmDecoderProbe::TuneAndMeasure(decoder, in.data(), BLOCK);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_Stage_TunerAndIfLevel);

void BM_Stage_IfDecimator(benchmark::State& state)
{
  const std::vector<ComplexType>& in = Station();
  cDownsampleFilter decimator(32, 0.1, 4.0, true);
  std::vector<ComplexType> out(BLOCK);
  for (auto _ : state)
    benchmark::DoNotOptimize(decimator.Process(in.data(), out.data(), BLOCK));
  SetRate(state);
}
BENCHMARK(BM_Stage_IfDecimator);

// The demodulator with the pilot loop and the difference product running beside it, as the
// decoder runs them; compare with the pilot loop on its own below.
void BM_Stage_DemodulatorAndPilotLoop(benchmark::State& state)
{
  cFmDecoder& decoder = WarmDecoder();
  for (auto _ : state)
    benchmark::DoNotOptimize(cFmDecoderProbe::DemodulateAndPilot(decoder, BASEBAND));
  SetRate(state);
}
BENCHMARK(BM_Stage_DemodulatorAndPilotLoop);

void BM_Stage_RdsChain(benchmark::State& state)
{
  const std::vector<float> mpx(cFmDecoderProbe::Baseband(WarmDecoder()),
                               cFmDecoderProbe::Baseband(WarmDecoder()) + BASEBAND);
  cRDSRxSignalProcessor rds(nullptr, 250000.0f);
  for (auto _ : state)
  {
    rds.Process(mpx.data(), BASEBAND);
    benchmark::ClobberMemory();
  }
  SetRate(state);
}
BENCHMARK(BM_Stage_RdsChain);

// The carrier loop alone, on the 2 048 working-rate samples a block gives the RDS chain.
void BM_Stage_RdsCarrierLoop(benchmark::State& state)
{
  const ComplexType* iq = cFmDecoderProbe::Decimated(WarmDecoder());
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
  const float* mpx = cFmDecoderProbe::Baseband(WarmDecoder());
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
  const float* mpx = cFmDecoderProbe::Baseband(WarmDecoder());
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

void BM_Stage_AudioFiltersAndMatrix(benchmark::State& state)
{
  cFmDecoder& decoder = WarmDecoder();
  std::vector<float> out(2 * FRAMES);
  for (auto _ : state)
    benchmark::DoNotOptimize(cFmDecoderProbe::FinishAudio(decoder, FRAMES, out.data()));
  SetRate(state);
}
BENCHMARK(BM_Stage_AudioFiltersAndMatrix);
}  // namespace
