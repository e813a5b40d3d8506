// Reception through each impairment of a real antenna (the cases of cImpairedReception, four
// seconds each, the level steps at two): every figure printed, and held to a floor. Where the
// receiver reaches what it is built for, the floor is that aim (stereo kept on a clean echo and
// a DC leak, no pumping on a turning echo, no dip on a level step, RDS through a turning echo
// and a 10 µs one, a station three bits deep); elsewhere it lies a little below what it
// reaches now, so that a change that costs reception shows.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "ImpairedReception.h"

namespace
{
constexpr double SECONDS = 4.0;
constexpr double ANY = std::numeric_limits<double>::quiet_NaN();

struct sFloor
{
  const char* name;
  double tone, mono, separation, swing, monoSwing, rds;  // NaN: not held
};

void PrintTo(const sFloor& f, std::ostream* os) { *os << f.name; }

class ImpairedReception : public ::testing::TestWithParam<sFloor>
{
};
}  // namespace

TEST_P(ImpairedReception, HoldsItsFloor)
{
  const sFloor& floor = GetParam();
  const std::vector<cImpairedReception::sCase> cases = cImpairedReception::Cases(SECONDS);
  const cImpairedReception::sCase* c = cImpairedReception::Find(cases, floor.name);
  ASSERT_NE(c, nullptr) << floor.name;
  const cImpairedReception::sFigures f = cImpairedReception::Run(*c, SECONDS);
  std::printf(
    "  %-34s tone %5.1f mono %5.1f separation %5.1f swing %4.1f (mono %4.1f) RDS %5.1f %%\n",
    floor.name, f.tone, f.mono, f.separation, f.swing, f.monoSwing, 100.0 * f.rds);
  auto atLeast = [&](double value, double bound, const char* what) {
    if (!std::isnan(bound))
    {
      EXPECT_GE(value, bound) << floor.name << ": " << what;
    }
  };
  auto atMost = [&](double value, double bound, const char* what) {
    if (!std::isnan(bound))
    {
      EXPECT_LE(value, bound) << floor.name << ": " << what;
    }
  };
  atLeast(f.tone, floor.tone, "tone over the rest");
  atLeast(f.mono, floor.mono, "mono tone over the rest");
  atLeast(f.separation, floor.separation, "separation");
  atMost(f.swing, floor.swing, "swing");
  atMost(f.monoSwing, floor.monoSwing, "mono swing");
  atLeast(f.rds, floor.rds, "RDS share");
}

// name, tone, mono, separation, swing, mono swing, RDS share
INSTANTIATE_TEST_SUITE_P(
  Cases, ImpairedReception,
  ::testing::Values(sFloor{"clean", 53.0, 56.0, 55.0, 0.5, 0.5, 0.95},
                    sFloor{"echo 2 us -6 dB", 45.0, 55.0, 30.0, 0.5, 0.5, 0.95},
                    sFloor{"echo 5 us -3 dB", 42.0, 54.0, 30.0, 0.5, 0.5, 0.95},
                    sFloor{"echo 10 us -3 dB", 27.0, 27.0, ANY, 3.0, 1.0, 0.90},
                    sFloor{"echo 5 us -3 dB turning 2 Hz", 35.0, 44.0, ANY, 3.0, 1.0, 0.90},
                    sFloor{"echo 5 us -3 dB turning 10 Hz", 35.0, 36.0, ANY, 3.0, 1.0, 0.80},
                    sFloor{"echo 5 us -3 dB turning 15 Hz", 33.0, 36.0, ANY, 3.0, 1.0, 0.85},
                    sFloor{"DC -10 dB", 53.0, 56.0, 30.0, 0.5, 0.5, 0.95},
                    sFloor{"neighbour +200 kHz +20 dB", 44.0, 52.0, 5.0, 1.0, 0.5, 0.95},
                    sFloor{"neighbour -200 kHz +20 dB", 44.0, 52.0, 5.0, 1.0, 0.5, 0.95},
                    sFloor{"3 bits deep", 40.0, 47.0, ANY, 0.5, 0.5, 0.95},
                    sFloor{"level step +20 dB", 45.0, 53.0, ANY, 3.5, 1.0, 0.95},
                    sFloor{"level step -20 dB", 45.0, 53.0, ANY, 3.5, 1.0, 0.95},
                    sFloor{"blocker 600 kHz +20 dB clipping", 39.0, 39.0, ANY, 0.5, 0.5, 0.90},
                    sFloor{"IQ mirror +10 dB (1 dB, 5 deg)", 31.0, 31.0, ANY, 0.5, 0.5, ANY},
                    sFloor{"carrier +8 kHz off", 53.0, 56.0, 55.0, 0.5, 0.5, 0.95},
                    sFloor{"carrier -8 kHz off", 53.0, 56.0, 55.0, 0.5, 0.5, 0.95}),
  [](const ::testing::TestParamInfo<sFloor>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
    {
      if (*p == '+' || *p == '-')
        name += *p == '+' ? "plus" : "minus";
      else
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
  });
