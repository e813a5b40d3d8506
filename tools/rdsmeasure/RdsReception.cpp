/*
 * Scores RDS reception by running generated samples, or plain noise, through the decoder block by
 * block while an observer collects the decoded groups. After the last block, each collected group
 * is matched by content and time against the generator's record of emitted groups, which yields
 * the counts and first times.
 */
#include "RdsReception.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>

#include "FmDecode.h"
#include "fmgen/AirGenerator.h"
#include "fmgen/StationGenerator.h"

namespace
{
constexpr unsigned int BLOCK = 65536;

// Runs while Run is inside ProcessStream and leaves time at zero; Run fills it in once the block
// is done.
void OnGroup(void* context, const unsigned short* group)
{
  auto* received = static_cast<std::vector<cRdsReception::sGroup>*>(context);
  cRdsReception::sGroup g{};
  for (int i = 0; i < 4; ++i)
    g.blocks[i] = group[i];
  received->push_back(g);
}
}  // namespace

fmgen::cStationConfig cRdsReception::Station(double cnrDb, uint64_t seed, double rdsDeviationHz)
{
  fmgen::cStationConfig config;
  config.m_SampleRate = IF_RATE;
  config.m_FrequencyOffsetHz = OFFSET;
  config.m_LeftTones = {fmgen::cTone{1000.0, 0.4, 0.0}};
  config.m_RightTones = {fmgen::cTone{2500.0, 0.4, 0.0}};
  config.m_RdsStation.m_Pi = 0xC201;
  config.m_RdsStation.m_Ps = "WEAK FM ";
  config.m_RdsStation.m_Pty = 10;
  config.m_RdsStation.m_RadioTexts = {"Measuring how RDS comes through a noisy channel"};
  config.m_RdsModulation.m_RdsDeviationHz = rdsDeviationHz;
  config.m_RdsModulation.m_RandomBitPhase = true;
  // Derives a seed for the bit phase that differs from the noise seed: seed 1 gives 7922.
  config.m_RdsModulation.m_Seed = seed * 7919 + 3;
  config.m_PilotPhase = 0.37 * static_cast<double>(seed);
  config.m_CnrDb = cnrDb;
  config.m_CnrBandwidthHz = 200000.0;
  config.m_Seed = seed;
  return config;
}

cRdsReception::sScore cRdsReception::Run(const fmgen::cStationConfig& station, double seconds,
                                         bool noiseOnly, bool verbose)
{
  return Run(station, {}, seconds, noiseOnly, verbose);
}

cRdsReception::sScore cRdsReception::Run(const fmgen::cStationConfig& station,
                                         const std::vector<fmgen::cEcho>& echoes, double seconds,
                                         bool noiseOnly, bool verbose)
{
  fmgen::cAirConfig air;
  air.m_Station = station;
  air.m_Echoes = echoes;
  fmgen::cAirGenerator generator(air);
  auto decoder = std::make_unique<cFmDecoder>(nullptr, IF_RATE, OFFSET, 48000.0, 15000.0, 4, false);
  std::vector<sGroup> received;
  decoder->GetRdsProcessor().SetGroupObserver(&OnGroup, &received);

  std::vector<std::complex<float>> iq(BLOCK);
  std::vector<ComplexType> in(BLOCK);
  std::vector<float> audio(2 * BLOCK);
  std::mt19937_64 rng(station.m_Seed);
  std::normal_distribution<float> gauss(0.0f, 0.3f);
  // Rounds to whole blocks: 15 s is 228.9 blocks, so 229 are run. Less than half a block gives
  // none.
  const unsigned int blocks = static_cast<unsigned int>(std::lround(seconds * IF_RATE / BLOCK));
  double knownPi = -1.0;
  for (unsigned int b = 0; b < blocks; ++b)
  {
    if (noiseOnly)
      for (unsigned int k = 0; k < BLOCK; ++k)
        in[k] = ComplexType{gauss(rng), gauss(rng)};
    else
    {
      generator.Generate(iq.data(), BLOCK);
      for (unsigned int k = 0; k < BLOCK; ++k)
        in[k] = ComplexType{iq[k].real(), iq[k].imag()};
    }
    // Groups appended from this index on belong to the current block and get its end as their
    // time, so times are multiples of 65.536 ms.
    const size_t before = received.size();
    decoder->ProcessStream(in.data(), BLOCK, audio.data());
    // The PI as the decoder tells it (from the synchroniser, ahead of any whole group).
    if (knownPi < 0.0 && decoder->GetRdsProcessor().GetSync().GetPi() == station.m_RdsStation.m_Pi)
      knownPi = static_cast<double>(b + 1) * BLOCK / IF_RATE;
    for (size_t i = before; i < received.size(); ++i)
      received[i].time = static_cast<double>(b + 1) * BLOCK / IF_RATE;
  }

  sScore score;
  score.pilotCarrier = decoder->GetRdsProcessor().IsPilotCarrier();
  score.firstPi = knownPi;
  // When nothing is sent, sent stays 0 and no group can match, so whatever the decoder delivers
  // counts as wrong.
  const bool sending = !noiseOnly && station.m_Rds;
  const double end = static_cast<double>(blocks) * BLOCK;
  const auto& emitted = generator.EmittedGroups();
  std::vector<bool> matched(emitted.size(), false);
  // A group ending in the last 0.1 s (100 000 samples) is left out, as the decoder may not have
  // delivered it before the run stops.
  for (const auto& e : emitted)
    if (sending && e.m_EndSample + 0.1 * IF_RATE < end)
      ++score.sent;
  int psMask = 0;
  const double groupSamples = fmgen::cRdsEncoder::kGroupSeconds * IF_RATE;
  for (const sGroup& g : received)
  {
    // The latest group not yet matched that was sent complete before the block that delivered
    // g ended, and not long before it began.
    const double blockEnd = g.time * IF_RATE;
    long found = -1;
    // The loop does not stop at a match, so found ends at the latest candidate. The break relies
    // on emitted being in ascending order of m_EndSample.
    for (size_t e = 0; sending && e < emitted.size(); ++e)
    {
      const double t = emitted[e].m_EndSample;
      if (t > blockEnd)
        break;
      // An RDS group is 104 bits at 1187.5 bit/s, about 87 600 samples here, so the window reaches
      // back some 328 000 samples from the block's end. Skipping matched entries keeps a repeated
      // group from being credited twice to one transmission.
      if (t < blockEnd - BLOCK - 3.0 * groupSamples || matched[e])
        continue;
      bool same = true;
      for (int i = 0; i < 4; ++i)
        same = same && emitted[e].m_Group.m_Blocks[i] == g.blocks[i];
      if (same)
        found = static_cast<long>(e);
    }
    if (found < 0)
    {
      ++score.wrong;
      if (verbose)
        std::fprintf(stderr, "  wrong group at %.3f s: %04X %04X %04X %04X\n", g.time, g.blocks[0],
                     g.blocks[1], g.blocks[2], g.blocks[3]);
      continue;
    }
    const size_t index = static_cast<size_t>(found);
    matched[index] = true;
    // The same condition as for sent, so right cannot exceed sent. A match in the last 0.1 s is
    // neither right nor wrong, but still counts for the first times below.
    if (emitted[index].m_EndSample + 0.1 * IF_RATE < end)
      ++score.right;
    // Keeps the earlier of the synchroniser's PI time and the first matched group.
    if (score.firstPi < 0.0 || g.time < score.firstPi)
      score.firstPi = g.time;
    // Group type 0 carries the PS, two characters at a time, with the segment number in the low
    // two bits of the second block. Segment 2 sets mask bit 4; 15 means that all four have
    // arrived, in whatever order.
    if ((g.blocks[1] >> 12) == 0)
    {
      psMask |= 1 << (g.blocks[1] & 3);
      if (psMask == 15 && score.firstPs < 0.0)
        score.firstPs = g.time;
    }
  }
  return score;
}
