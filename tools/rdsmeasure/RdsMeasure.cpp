// rdsmeasure: how well RDS comes through a noisy station. Generates stereo (or mono) stations
// with the project's generator at a list of carrier-to-noise ratios (in 200 kHz) and noise
// seeds, decodes each through the FM decoder in-process (1 MS/s, blocks of 65 536 samples) and
// compares the groups that come out with those that were sent:
//
//   - share of the sent groups decoded right (each sent group counted once),
//   - time to the first correct station name (all four PS segments decoded right), median over
//     the seeds that got one, and how many did,
//   - wrong groups passed on (groups that came out but were not sent at that time).
//
//   rdsmeasure [--cnr 10,11,12] [--seeds 5] [--seconds 15] [--mono] [--no-rds] [--noise]
//              [--rds-level 3200] [--jobs 4] [--first-seed 1] [--verbose]
//
// --no-rds sends the station without RDS, --noise decodes receiver noise alone; both then
// count the groups that come out (all of them wrong).

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FmDecode.h"
#include "fmgen/StationGenerator.h"

namespace
{
constexpr double IF_RATE = 1000000.0;
constexpr double OFFSET = -250000.0;
constexpr unsigned int BLOCK = 65536;

struct sOptions
{
  std::vector<double> cnrs = {10, 11, 12, 13, 14, 16, 20};
  int seeds = 5;
  int firstSeed = 1;
  double seconds = 15.0;
  double rdsHz = 3200.0;
  bool mono = false;
  bool rds = true;
  bool noise = false;
  bool verbose = false;
  int jobs = 4;
};

struct sResult
{
  size_t sent = 0;
  size_t right = 0;  // distinct sent groups decoded right
  size_t wrong = 0;
  double firstPs = -1.0;
};

struct sGroup
{
  uint16_t w[4];
  double time;  // end of the block that delivered it, seconds
};

void OnGroup(void* context, const unsigned short* group)
{
  auto* received = static_cast<std::vector<sGroup>*>(context);
  sGroup g{};
  for (int i = 0; i < 4; ++i)
    g.w[i] = group[i];
  received->push_back(g);
}

fmgen::cStationConfig Station(const sOptions& o, double cnr, uint64_t seed)
{
  fmgen::cStationConfig config;
  config.m_SampleRate = IF_RATE;
  config.m_FrequencyOffsetHz = OFFSET;
  config.m_Stereo = !o.mono;
  config.m_Rds = o.rds;
  fmgen::cTone left, right;
  left.m_FrequencyHz = 1000.0;
  left.m_Amplitude = 0.4;
  right.m_FrequencyHz = 2500.0;
  right.m_Amplitude = 0.4;
  config.m_LeftTones = {left};
  config.m_RightTones = {right};
  config.m_RdsStation.m_Pi = 0xC201;
  config.m_RdsStation.m_Ps = "WEAK FM ";
  config.m_RdsStation.m_Pty = 10;
  config.m_RdsStation.m_RadioTexts = {"Measuring how RDS comes through a noisy channel"};
  config.m_RdsModulation.m_RdsDeviationHz = o.rdsHz;
  config.m_RdsModulation.m_RandomBitPhase = true;
  config.m_RdsModulation.m_Seed = seed * 7919 + 3;
  config.m_PilotPhase = 0.37 * static_cast<double>(seed);
  config.m_CnrDb = cnr;
  config.m_CnrBandwidthHz = 200000.0;
  config.m_Seed = seed;
  return config;
}

sResult RunOne(const sOptions& o, double cnr, uint64_t seed)
{
  const fmgen::cStationConfig config = Station(o, cnr, seed);
  fmgen::cStationGenerator generator(config);
  auto decoder = std::make_unique<cFmDecoder>(nullptr, IF_RATE, OFFSET, 48000.0, 15000.0, 4, false);
  std::vector<sGroup> received;
  decoder->GetRdsProcessor().SetGroupObserver(&OnGroup, &received);

  std::vector<std::complex<float>> iq(BLOCK);
  std::vector<ComplexType> in(BLOCK);
  std::vector<float> audio(2 * BLOCK);
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 0.3f);
  const unsigned int blocks = static_cast<unsigned int>(std::lround(o.seconds * IF_RATE / BLOCK));
  for (unsigned int b = 0; b < blocks; ++b)
  {
    if (o.noise)
      for (unsigned int k = 0; k < BLOCK; ++k)
        in[k] = ComplexType{gauss(rng), gauss(rng)};
    else
    {
      generator.Generate(iq.data(), BLOCK);
      for (unsigned int k = 0; k < BLOCK; ++k)
        in[k] = ComplexType{iq[k].real(), iq[k].imag()};
    }
    const size_t before = received.size();
    decoder->ProcessStream(in.data(), BLOCK, audio.data());
    for (size_t i = before; i < received.size(); ++i)
      received[i].time = static_cast<double>(b + 1) * BLOCK / IF_RATE;
  }

  sResult r;
  const double end = static_cast<double>(blocks) * BLOCK;
  const auto& emitted = generator.EmittedGroups();
  std::vector<bool> matched(emitted.size(), false);
  for (size_t e = 0; e < emitted.size(); ++e)
    if (!o.noise && o.rds && emitted[e].m_EndSample + 0.1 * IF_RATE < end)
      ++r.sent;
  int psMask = 0;
  const double groupSamples = fmgen::cRdsEncoder::kGroupSeconds * IF_RATE;
  for (const sGroup& g : received)
  {
    // The latest group, not yet matched, that was sent complete before the block that
    // delivered g ended and not long before it began.
    const double blockEnd = g.time * IF_RATE;
    long found = -1;
    if (!o.noise && o.rds)
      for (size_t e = 0; e < emitted.size(); ++e)
      {
        const double t = emitted[e].m_EndSample;
        if (t > blockEnd)
          break;
        if (t < blockEnd - BLOCK - 3.0 * groupSamples || matched[e])
          continue;
        bool same = true;
        for (int i = 0; i < 4; ++i)
          same = same && emitted[e].m_Group.m_Blocks[i] == g.w[i];
        if (same)
          found = static_cast<long>(e);
      }
    if (found < 0)
    {
      ++r.wrong;
      if (o.verbose)
        std::fprintf(stderr, "  wrong group at %.3f s: %04X %04X %04X %04X\n", g.time, g.w[0],
                     g.w[1], g.w[2], g.w[3]);
      continue;
    }
    matched[static_cast<size_t>(found)] = true;
    if (emitted[static_cast<size_t>(found)].m_EndSample + 0.1 * IF_RATE < end)
      ++r.right;
    if ((g.w[1] >> 12) == 0)
    {
      psMask |= 1 << (g.w[1] & 3);
      if (psMask == 15 && r.firstPs < 0.0)
        r.firstPs = g.time;
    }
  }
  return r;
}

std::vector<double> ParseList(const char* text)
{
  std::vector<double> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    values.push_back(std::atof(item.c_str()));
  return values;
}

double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
}  // namespace

int main(int argc, char** argv)
{
  sOptions o;
  for (int i = 1; i < argc; ++i)
  {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--cnr" && more)
      o.cnrs = ParseList(argv[++i]);
    else if (a == "--seeds" && more)
      o.seeds = std::atoi(argv[++i]);
    else if (a == "--first-seed" && more)
      o.firstSeed = std::atoi(argv[++i]);
    else if (a == "--seconds" && more)
      o.seconds = std::atof(argv[++i]);
    else if (a == "--rds-level" && more)
      o.rdsHz = std::atof(argv[++i]);
    else if (a == "--jobs" && more)
      o.jobs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--mono")
      o.mono = true;
    else if (a == "--no-rds")
      o.rds = false;
    else if (a == "--noise")
      o.noise = true;
    else if (a == "--verbose")
      o.verbose = true;
    else
    {
      std::fprintf(
        stderr,
        "usage: rdsmeasure [--cnr 10,11,12] [--seeds N] [--first-seed N] "
        "[--seconds S] [--rds-level HZ] [--mono] [--no-rds] [--noise] [--jobs N] [--verbose]\n");
      return 2;
    }
  }
  if (o.noise)
    o.cnrs = {0.0};

  struct sCase
  {
    double cnr;
    uint64_t seed;
    sResult result;
  };
  std::vector<sCase> cases;
  for (double cnr : o.cnrs)
    for (int s = 0; s < o.seeds; ++s)
      cases.push_back({cnr, static_cast<uint64_t>(o.firstSeed + s), {}});
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  workers.reserve(static_cast<size_t>(o.jobs));
  for (int j = 0; j < o.jobs; ++j)
    workers.emplace_back([&] {
      for (size_t c; (c = next++) < cases.size();)
        cases[c].result = RunOne(o, cases[c].cnr, cases[c].seed);
    });
  for (auto& w : workers)
    w.join();

  std::printf("| CNR dB | groups sent | right | share | first PS median s (seeds) | wrong |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (double cnr : o.cnrs)
  {
    sResult total;
    std::vector<double> firsts;
    for (const sCase& c : cases)
      if (c.cnr == cnr)
      {
        total.sent += c.result.sent;
        total.right += c.result.right;
        total.wrong += c.result.wrong;
        if (c.result.firstPs >= 0.0)
          firsts.push_back(c.result.firstPs);
        if (o.verbose)
          std::fprintf(stderr, "  CNR %.1f seed %llu: %zu/%zu right, %zu wrong, PS %.2f s\n", cnr,
                       static_cast<unsigned long long>(c.seed), c.result.right, c.result.sent,
                       c.result.wrong, c.result.firstPs);
      }
    const double share = total.sent ? 100.0 * total.right / total.sent : 0.0;
    char ps[64];
    if (firsts.empty())
      std::snprintf(ps, sizeof ps, "- 0/%d", o.seeds);
    else
      std::snprintf(ps, sizeof ps, "%.2f %zu/%d", Median(firsts), firsts.size(), o.seeds);
    std::printf("| %.1f | %zu | %zu | %.1f %% | %s | %zu |\n", cnr, total.sent, total.right, share,
                ps, total.wrong);
  }
  return 0;
}
