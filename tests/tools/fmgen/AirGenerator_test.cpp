// The air a dongle records: without impairments the station's own samples; with an echo the
// direct signal keeps its time (what remains after taking the echo out is the station); another
// station and the front end's noise add as configured.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "fmgen/AirGenerator.h"

using namespace fmgen;

namespace
{
cStationConfig Station()
{
  cStationConfig c;
  c.m_LeftTones = {{1000.0, 0.4, 0.0}};
  c.m_FrequencyOffsetHz = -250000.0;
  c.m_CnrDb = 30.0;
  c.m_CnrBandwidthHz = 200000.0;
  return c;
}

double Power(const std::vector<std::complex<float>>& x)
{
  double p = 0.0;
  for (const auto& v : x)
    p += std::norm(std::complex<double>(v));
  return p / static_cast<double>(x.size());
}
}  // namespace

TEST(FmgenAirGenerator, PlainAirIsTheStation)
{
  cAirConfig air;
  air.m_Station = Station();
  cAirGenerator gen(air);
  cStationGenerator station(air.m_Station);
  ASSERT_TRUE(gen.IsValid());
  EXPECT_EQ(gen.Generate(50000), station.Generate(50000));
}

TEST(FmgenAirGenerator, EchoKeepsTheDirectSignalInTime)
{
  cAirConfig air;
  air.m_Station = Station();
  air.m_Station.m_CnrDb = INFINITY;
  air.m_Echoes = {{2.0, -6.0, 0.0, 0.0}};
  cAirGenerator gen(air);
  cStationGenerator station(air.m_Station);
  const auto echoed = gen.Generate(60000), direct = station.Generate(60000);
  // echoed[k] − direct[k] is half of direct[k − 2].
  double worst = 0.0;
  for (size_t k = 100; k < echoed.size(); ++k)
    worst =
      std::max(worst, std::abs(std::complex<double>(echoed[k]) - std::complex<double>(direct[k]) -
                               0.5011872 * std::complex<double>(direct[k - 2])));
  EXPECT_LT(worst, 1e-5);
}

// The noise is the station's CNR over the air's other stations: its power is the station's
// sigma² on each of I and Q, whatever else is there.
TEST(FmgenAirGenerator, OtherStationsAndTheReceiversNoise)
{
  cAirConfig air;
  air.m_Station = Station();
  cStationConfig other = Station();
  other.m_FrequencyOffsetHz = 250000.0;
  other.m_Amplitude = 0.05;
  air.m_Others = {other};
  cAirGenerator gen(air);
  const double sigma = cStationGenerator::NoiseSigmaFor(air.m_Station);
  EXPECT_NEAR(Power(gen.Generate(200000)), 0.25 + 0.0025 + 2.0 * sigma * sigma, 0.002);
}
