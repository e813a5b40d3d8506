// rdsmeasure: how well RDS comes through a noisy station. Generates stereo (or mono) stations
// with the project's generator at a list of carrier-to-noise ratios (in 200 kHz) and noise
// seeds, decodes each through the FM decoder in-process and prints, per CNR, the share of the
// sent groups decoded right, the time to the first correct station name (median over the
// seeds that got one, and how many did) and the wrong groups passed on (RdsReception.h).
//
//   rdsmeasure [--cnr 10,11,12] [--seeds 5] [--first-seed 1] [--seconds 15]
//              [--rds-level 3200] [--mono] [--no-rds] [--noise] [--jobs 4] [--verbose]
//              [--echo DELAY_US:LEVEL_DB[:TURN_HZ]]...
//
// --rds-level is the RDS peak deviation in Hz; --no-rds sends the station without RDS, --noise
// decodes receiver noise alone; both then count the groups that come out (all of them wrong).
// --echo adds an echo of the station (repeatable), its phase turning TURN_HZ times a second.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RdsReception.h"

namespace
{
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
  std::vector<fmgen::cEcho> echoes;
};

std::vector<double> ParseList(const char* text, char separator = ',')
{
  std::vector<double> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, separator))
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
    else if (a == "--echo" && more)
    {
      const std::vector<double> v = ParseList(argv[++i], ':');
      fmgen::cEcho echo;
      echo.m_DelayUs = v.size() > 0 ? v[0] : 0.0;
      echo.m_LevelDb = v.size() > 1 ? v[1] : -6.0;
      echo.m_TurnHz = v.size() > 2 ? v[2] : 0.0;
      o.echoes.push_back(echo);
    }
    else
    {
      std::fprintf(stderr, "usage: rdsmeasure [--cnr 10,11,12] [--seeds N] [--first-seed N] "
                           "[--seconds S] [--rds-level HZ] [--mono] [--no-rds] [--noise] "
                           "[--jobs N] [--verbose] [--echo US:DB[:HZ]]...\n");
      return 2;
    }
  }
  if (o.noise)
    o.cnrs = {0.0};

  struct sCase
  {
    double cnr;
    uint64_t seed;
    cRdsReception::sScore score;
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
      {
        fmgen::cStationConfig station =
          cRdsReception::Station(cases[c].cnr, cases[c].seed, o.rdsHz);
        station.m_Stereo = !o.mono;
        station.m_Rds = o.rds;
        cases[c].score = cRdsReception::Run(station, o.echoes, o.seconds, o.noise, o.verbose);
      }
    });
  for (auto& w : workers)
    w.join();

  std::printf("| CNR dB | groups sent | right | share | first PS median s (seeds) | first PI "
              "median s (seeds) | wrong |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (double cnr : o.cnrs)
  {
    cRdsReception::sScore total;
    std::vector<double> firsts, pis;
    for (const sCase& c : cases)
      if (c.cnr == cnr)
      {
        total.sent += c.score.sent;
        total.right += c.score.right;
        total.wrong += c.score.wrong;
        if (c.score.firstPs >= 0.0)
          firsts.push_back(c.score.firstPs);
        if (c.score.firstPi >= 0.0)
          pis.push_back(c.score.firstPi);
        if (o.verbose)
          std::fprintf(stderr, "  CNR %.1f seed %llu: %zu/%zu right, %zu wrong, PS %.2f s\n", cnr,
                       static_cast<unsigned long long>(c.seed), c.score.right, c.score.sent,
                       c.score.wrong, c.score.firstPs);
      }
    const double share = total.sent ? 100.0 * total.right / total.sent : 0.0;
    char ps[64], pi[64];
    auto median = [&](const std::vector<double>& v, char* text, size_t size) {
      if (v.empty())
        std::snprintf(text, size, "- 0/%d", o.seeds);
      else
        std::snprintf(text, size, "%.2f %zu/%d", Median(v), v.size(), o.seeds);
    };
    median(firsts, ps, sizeof ps);
    median(pis, pi, sizeof pi);
    std::printf("| %.1f | %zu | %zu | %.1f %% | %s | %s | %zu |\n", cnr, total.sent, total.right,
                share, ps, pi, total.wrong);
  }
  return 0;
}
