// The decode's pick of the station in a recording: on its carrier wherever that lies, the
// stronger of two neighbours, none in noise.
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "IqRecording.h"
#include "StationFinder.h"
#include "fmgen/IqFile.h"
#include "fmgen/StationGenerator.h"
#include "support/TempFolder.h"

using VantrelFm::cIqRecording;
using VantrelFm::cStationFinder;

namespace
{
// Frequency that an offset of 0 Hz stands for: a station made at offset 260000 is expected at
// 99.76 MHz.
const double CENTER = 99.5e6;

// Offsets are relative to the recording's centre. At 1 MS/s the default half second gives 500000
// samples, as long as the hiss in the noise test.
std::vector<std::complex<float>> Station(double rate, double offset, double amplitude,
                                         double seconds = 0.5)
{
  fmgen::cStationConfig config;
  config.m_SampleRate = rate;
  config.m_FrequencyOffsetHz = offset;
  config.m_Amplitude = amplitude;
  config.m_LeftTones = {fmgen::cTone{1000.0, 0.3, 0.0}};
  config.m_RightTones = {fmgen::cTone{2500.0, 0.3, 0.0}};
  fmgen::cStationGenerator generator(config);
  // ASSERT_TRUE needs a function returning void, so a rejected configuration is noted here and
  // generation still goes on.
  EXPECT_TRUE(generator.IsValid()) << generator.Error();
  return generator.GenerateSeconds(seconds);
}

class StationFinder : public ::testing::Test
{
protected:
  // Measures `iq` recorded at `rate` around CENTER (as cf32).
  void Measure(const std::vector<std::complex<float>>& iq, double rate)
  {
    // File, recording and finder are reused by later calls in the same test, so a new measurement
    // has to replace the previous one. A failed ASSERT here leaves Measure but not the calling
    // test.
    ASSERT_TRUE(fmgen::cIqFile::WriteAll(m_Folder.File("r.cf32"), fmgen::IQ_FORMAT_CF32, iq));
    std::string error;
    ASSERT_TRUE(m_Recording.Open(m_Folder.File("r.cf32"), cIqRecording::eCf32, rate, error))
      << error;
    ASSERT_TRUE(m_Finder.Measure(m_Recording, CENTER, error)) << error;
    // Rewound: the decode reads from the first sample.
    EXPECT_EQ(m_Recording.Position(), 0u);
  }

  // Declared first and so destroyed last, after the recording that was opened from a file in it.
  cTempFolder m_Folder;
  cIqRecording m_Recording;
  cStationFinder m_Finder;
};
}  // namespace

TEST_F(StationFinder, LandsOnTheCarrierOnAndOffTheRaster)
{
  // Off the 100 kHz raster lie 99.76, 99.3766, 99.84 and 100.32 MHz, between 20 and 40 kHz from
  // the nearest step. The tolerance of 1 kHz therefore fails a finder that answers with the step
  // instead of the carrier.
  const struct
  {
    double rate;
    double offset;
  } cases[] = {{1e6, 300000}, {1e6, 260000},     {1e6, -123400}, {2.4e6, 340000},
               {3.2e6, -1e6}, {2.048e6, 820000}, {250000, 0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.offset));
    Measure(Station(c.rate, c.offset, 0.5), c.rate);
    cStationFinder::sStation station;
    ASSERT_TRUE(m_Finder.Strongest(station));
    EXPECT_NEAR(station.frequencyHz, CENTER + c.offset, 1000.0);
    // Asked for the raster step beside it, the same carrier.
    const double step = std::round((CENTER + c.offset) / 1e5) * 1e5;
    // Rounding to 100 kHz moves a frequency by at most 50 kHz, so this reach covers the carrier:
    // 99.76 MHz is asked for as 99.8, 40 kHz away.
    ASSERT_TRUE(m_Finder.Near(step, 50000.0, station));
    EXPECT_NEAR(station.frequencyHz, CENTER + c.offset, 1000.0);
  }
}

TEST_F(StationFinder, TheStrongerOfTwoNeighboursAndNoneInNoise)
{
  std::vector<std::complex<float>> air = Station(1e6, 0.0, 0.15);
  const std::vector<std::complex<float>> loud = Station(1e6, 200000.0, 0.5);
  // A fixed seed repeats the same noise from run to run.
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  for (size_t i = 0; i < air.size(); ++i)
    air[i] += loud[i] + std::complex<float>(noise(random), noise(random));
  Measure(air, 1e6);
  cStationFinder::sStation station;
  ASSERT_TRUE(m_Finder.Strongest(station));
  EXPECT_NEAR(station.frequencyHz, CENTER + 200000.0, 1500.0);
  // The loud station is 200 kHz away, outside the 50 kHz reach, so the weak one must be found
  // although it is not the strongest.
  ASSERT_TRUE(m_Finder.Near(CENTER, 50000.0, station));
  EXPECT_NEAR(station.frequencyHz, CENTER, 1500.0);
  // Nothing 300 kHz below the weak one.
  EXPECT_FALSE(m_Finder.Near(CENTER - 300000.0, 50000.0, station));

  std::vector<std::complex<float>> hiss(500000);
  for (std::complex<float>& x : hiss)
    x = {noise(random), noise(random)};
  Measure(hiss, 1e6);
  EXPECT_FALSE(m_Finder.Strongest(station));
}
