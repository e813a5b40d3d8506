// Decodes a generated stereo station with RDS (1 000 000 samples/s, 250 kHz below the dongle's
// centre, blocks of 65 536 dongle bytes pairs) through the receiver's chain, stage by stage.
// Before each stage it calls an empty marker function stage_<name> (the decoder's stage hook),
// so that a count of the executed instructions (scripts/icount.sh, under qemu-arm) can be split
// into stages.
//
//   icount_driver --write FILE [BLOCKS] [echo|neighbour]
//                                         generates BLOCKS blocks (default 16, about one
//                                         second) and writes them to FILE as dongle bytes; with
//                                         an echo of 5 µs at -3 dB (the equaliser engages) or a
//                                         neighbour 200 kHz above at +20 dB (the channel narrows)
//   icount_driver FILE                    decodes FILE
//
// Generating takes several times the instructions of decoding, so a count runs the two apart
// and traces the decode only. Prints the frames and RDS groups decoded to standard error.

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FmDecode.h"
#include "RtlSdrSource.h"
#include "fmgen/AirGenerator.h"
#include "fmgen/IqFile.h"
#include "fmgen/StationGenerator.h"

// Distinct bodies, so that the linker cannot fold the markers into one function.
static volatile int g_Stage;
#define VANTREL_STAGE(name, n)                                                                     \
  extern "C" __attribute__((noinline, used)) void stage_##name() { g_Stage = n; }
VANTREL_STAGE(setup, 1)
VANTREL_STAGE(convert, 2)
VANTREL_STAGE(tuner, 3)
VANTREL_STAGE(if_decimator, 4)
VANTREL_STAGE(demodulator, 5)
VANTREL_STAGE(rds, 6)
VANTREL_STAGE(resamplers, 7)
VANTREL_STAGE(audio_finish, 9)
VANTREL_STAGE(end, 10)
#undef VANTREL_STAGE

// The decoder's own stages, marked as it runs them.
void MarkStage(void*, cFmDecoder::eDecodeStage stage)
{
  switch (stage)
  {
    case cFmDecoder::STAGE_TUNER:
      stage_tuner();
      break;
    case cFmDecoder::STAGE_IF_DECIMATOR:
      stage_if_decimator();
      break;
    case cFmDecoder::STAGE_DEMODULATOR:
      stage_demodulator();
      break;
    case cFmDecoder::STAGE_RDS:
      stage_rds();
      break;
    case cFmDecoder::STAGE_RESAMPLERS:
      stage_resamplers();
      break;
    case cFmDecoder::STAGE_AUDIO_FINISH:
      stage_audio_finish();
      break;
    case cFmDecoder::STAGE_END:
      stage_end();
      break;
  }
}

namespace
{
constexpr unsigned int BLOCK = 65536;

unsigned int g_Groups = 0;
void CountGroup(void*, const unsigned short*) { ++g_Groups; }
}  // namespace

namespace
{
bool WriteStation(const char* path, int blocks, const std::string& impairment)
{
  fmgen::cAirConfig air;
  fmgen::cStationConfig& config = air.m_Station;
  config.m_Stereo = true;
  config.m_Rds = true;
  config.m_FrequencyOffsetHz = -250000.0;
  config.m_LeftTones = {fmgen::cTone{1000.0, 0.4, 0.0}};
  config.m_RightTones = {fmgen::cTone{2500.0, 0.4, 0.0}};
  config.m_RdsStation.m_RadioTexts = {"Instruction count"};
  config.m_CnrDb = 40.0;
  config.m_CnrBandwidthHz = 200000.0;
  if (impairment == "echo")
    air.m_Echoes = {{5.0, -3.0, 0.0, 0.0}};
  else if (impairment == "neighbour")
  {
    fmgen::cStationConfig other = config;
    other.m_FrequencyOffsetHz += 200000.0;
    config.m_Amplitude = 0.08;
    other.m_Amplitude = 0.8;
    air.m_Others = {other};
  }
  else if (!impairment.empty())
    return false;
  fmgen::cAirGenerator generator(air);
  const std::vector<std::complex<float>> station =
    generator.Generate(static_cast<size_t>(blocks) * BLOCK);
  return fmgen::cIqFile::WriteAll(path, fmgen::IQ_FORMAT_CU8, station);
}

bool ReadStation(const char* path, std::vector<unsigned char>& bytes)
{
  FILE* f = std::fopen(path, "rb");
  if (!f)
    return false;
  unsigned char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return true;
}
}  // namespace

int main(int argc, char** argv)
{
  stage_setup();
  if (argc >= 3 && std::string(argv[1]) == "--write")
  {
    const int blocks = argc > 3 ? std::atoi(argv[3]) : 16;
    if (blocks < 1 || !WriteStation(argv[2], blocks, argc > 4 ? argv[4] : ""))
    {
      std::fprintf(stderr, "icount_driver: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  std::vector<unsigned char> bytes;
  if (argc != 2 || !ReadStation(argv[1], bytes))
  {
    std::fprintf(stderr, "usage: icount_driver --write FILE [BLOCKS] [echo|neighbour] | "
                         "icount_driver FILE\n");
    return 2;
  }
  const size_t blocks = bytes.size() / (2 * BLOCK);

  // The receiver's settings: 1 MS/s, station 250 kHz below the centre, 48 kHz audio, 15 kHz
  // bandwidth, IF decimation by 4, 50 µs de-emphasis.
  cFmDecoder* decoder = new cFmDecoder(nullptr, 1000000.0, -250000.0, 48000.0, 15000.0, 4, false);
  decoder->GetRdsProcessor().SetGroupObserver(CountGroup, nullptr);
  decoder->SetStageHook(MarkStage, nullptr);
  std::vector<ComplexType> iq(BLOCK);
  std::vector<float> out(2 * BLOCK);
  unsigned long frames = 0;
  for (size_t b = 0; b < blocks; ++b)
  {
    // The device thread's conversion, then the decoder as the receiver calls it.
    stage_convert();
    cRtlSdrSource::ConvertSamples(bytes.data() + 2 * b * BLOCK, iq.data(), BLOCK);
    frames += decoder->ProcessStream(iq.data(), BLOCK, out.data()) / 2;
  }
  delete decoder;
  std::fprintf(stderr, "icount_driver: %zu blocks (%zu samples), %lu audio frames, %u RDS groups\n",
               blocks, blocks * BLOCK, frames, g_Groups);
  return 0;
}
