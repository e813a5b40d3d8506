// RDS through the whole decoder on generated stations with noise (CNR in 200 kHz): the share
// of groups decoded over a short table of CNR and seeds, with floors below what the decoder
// reaches and above what it reached before the soft block check; no group at all from noise
// alone or from a station without RDS; the carrier taken from the pilot where the subcarrier
// is locked to it, and the station's own loop where not.

#include <gtest/gtest.h>

#include <cstdio>

#include "RdsReception.h"

// The share of groups decoded right and the first station name over a table of CNR, stereo
// and mono stations, two seeds each; no wrong group passes. The floors lie a little below what
// the decoder reaches; before the synchroniser took soft-corrected blocks and held its lock
// across failed ones, 10 and 11 dB gave almost nothing and 12 dB about a third.
TEST(RdsReceptionSlow, SharesOfGroupsOverCnrAndSeeds)
{
  const struct
  {
    double cnrDb;
    bool stereo;
    double minShare;
    double maxFirstPs;  // seconds, for every seed; 0: not asserted
  } points[] = {{10.0, true, 0.15, 0.0},  {11.0, true, 0.45, 6.0},  {12.0, true, 0.65, 4.0},
                {13.0, true, 0.88, 2.0},  {14.0, true, 0.93, 1.5},  {20.0, true, 0.97, 1.0},
                {11.0, false, 0.40, 6.0}, {13.0, false, 0.75, 2.0}, {20.0, false, 0.95, 1.0}};
  std::printf("  CNR dB | station | sent | right | share | first PS s (each seed) | wrong\n");
  for (const auto& p : points)
  {
    cRdsReception::sScore total;
    std::string firsts;
    for (uint64_t seed : {1, 2})
    {
      fmgen::cStationConfig station = cRdsReception::Station(p.cnrDb, seed);
      station.m_Stereo = p.stereo;
      const cRdsReception::sScore s = cRdsReception::Run(station, 6.0);
      total.sent += s.sent;
      total.right += s.right;
      total.wrong += s.wrong;
      firsts += " " + std::to_string(s.firstPs).substr(0, 5);
      if (p.maxFirstPs > 0.0)
      {
        EXPECT_GT(s.firstPs, 0.0) << "CNR " << p.cnrDb << " dB, seed " << seed;
        EXPECT_LT(s.firstPs, p.maxFirstPs) << "CNR " << p.cnrDb << " dB, seed " << seed;
      }
    }
    const double share = static_cast<double>(total.right) / static_cast<double>(total.sent);
    std::printf("  %6.1f | %7s | %4zu | %5zu | %5.3f |%s | %zu\n", p.cnrDb,
                p.stereo ? "stereo" : "mono", total.sent, total.right, share, firsts.c_str(),
                total.wrong);
    EXPECT_GE(share, p.minShare) << "CNR " << p.cnrDb << " dB, stereo " << p.stereo;
    EXPECT_EQ(total.wrong, 0u) << "CNR " << p.cnrDb << " dB, stereo " << p.stereo;
  }
}

// A strong station with an echo whose phase turns (a moving reflector): the groups come
// through, no wrong one; where the pilot-derived carrier does not follow the fades (a longer
// echo), the chain's own carrier loop is chosen. Before the carrier was chosen by which one
// holds, the 10 us echo turning at 10 Hz gave 2 % and 5 us at 15 Hz 43 %.
TEST(RdsReceptionSlow, GroupsThroughATurningEcho)
{
  const struct
  {
    double delayUs, levelDb, turnHz;
    double minShare;
  } cases[] = {{5.0, -3.0, 10.0, 0.80}, {5.0, -3.0, 15.0, 0.65}, {10.0, -3.0, 10.0, 0.75}};
  for (const auto& c : cases)
  {
    fmgen::cStationConfig station = cRdsReception::Station(40.0, 3, 3000.0);
    fmgen::cEcho echo;
    echo.m_DelayUs = c.delayUs;
    echo.m_LevelDb = c.levelDb;
    echo.m_TurnHz = c.turnHz;
    const cRdsReception::sScore s = cRdsReception::Run(station, {echo}, 8.0);
    const double share = static_cast<double>(s.right) / static_cast<double>(s.sent);
    std::printf("  echo %.0f us %.0f dB turning %.0f Hz: %zu of %zu, %zu wrong\n", c.delayUs,
                c.levelDb, c.turnHz, s.right, s.sent, s.wrong);
    EXPECT_GE(share, c.minShare) << c.delayUs << " us at " << c.turnHz << " Hz";
    EXPECT_EQ(s.wrong, 0u) << c.delayUs << " us at " << c.turnHz << " Hz";
  }
}

// Receiver noise alone, and a station that sends no RDS, strong and weak: not one group.
TEST(RdsReceptionSlow, NoGroupFromNoiseOrAStationWithoutRds)
{
  const cRdsReception::sScore noise =
    cRdsReception::Run(cRdsReception::Station(0.0, 3), 20.0, true);
  EXPECT_EQ(noise.wrong, 0u) << "groups out of noise";
  for (double cnr : {30.0, 12.0})
  {
    fmgen::cStationConfig station = cRdsReception::Station(cnr, 4);
    station.m_Rds = false;
    EXPECT_EQ(cRdsReception::Run(station, 6.0).wrong, 0u) << "CNR " << cnr << " dB, no RDS";
  }
}

// A strong stereo station: from the first group on, none is lost or wrong, across the change
// from the own carrier loop to the pilot's carrier once the pilot is locked. A subcarrier that
// is not locked to the pilot (4 Hz off three times its frequency) and a mono station keep the
// own loop, and are decoded all the same.
TEST(RdsReception, CarrierFromThePilotWhereLocked)
{
  const struct
  {
    const char* name;
    bool stereo;
    double subcarrierOffsetHz;
    bool pilotCarrier;
    double settleSeconds;  // groups sent before may be missed
  } cases[] = {{"stereo", true, 0.0, true, 0.1},
               {"stereo, subcarrier 4 Hz off", true, 4.0, false, 2.0},
               {"mono", false, 0.0, false, 0.1}};
  for (const auto& c : cases)
  {
    fmgen::cStationConfig station = cRdsReception::Station(40.0, 5);
    station.m_Stereo = c.stereo;
    station.m_RdsModulation.m_SubcarrierOffsetHz = c.subcarrierOffsetHz;
    const double seconds = 3.5;
    const cRdsReception::sScore s = cRdsReception::Run(station, seconds);
    EXPECT_EQ(s.pilotCarrier, c.pilotCarrier) << c.name;
    EXPECT_EQ(s.wrong, 0u) << c.name;
    // Every group sent after the settling time.
    const size_t early = static_cast<size_t>(c.settleSeconds / fmgen::cRdsEncoder::kGroupSeconds);
    EXPECT_GE(s.right, s.sent - early) << c.name;
    EXPECT_GT(s.firstPs, 0.0) << c.name;
    EXPECT_LT(s.firstPs, c.settleSeconds + 0.6) << c.name;
  }
}
