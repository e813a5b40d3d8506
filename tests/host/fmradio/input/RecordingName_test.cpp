// What the names that SDR programs give their IQ recordings tell: format, rate and centre.
#include <gtest/gtest.h>

#include "RecordingName.h"

using VantrelFm::cRecordingName;

TEST(RecordingName, FormatRateAndCentreFromTheNamesOfSdrPrograms)
{
  const struct
  {
    const char* path;
    const char* format;
    double rate;
    double center;
    const char* program;
  } cases[] = {
    // gqrx writes 32-bit float pairs, whatever its ending says.
    {"gqrx_20261225_140000_100000000_1000000_fc.raw", "cf32", 1e6, 100e6, "gqrx"},
    {"/rec/gqrx_20261225_140000_99750000_2400000_fc.raw", "cf32", 2.4e6, 99.75e6, "gqrx"},
    {"SDRconnect_IQ_20250520_113333_99900000HZ.wav", "wav", 0, 99.9e6, "SDRconnect"},
    {"SDRuno_20200907_184033Z_88110kHz.wav", "wav", 0, 88.11e6, "SDRuno"},
    {"SDRSharp_20201111_092402Z_106300000Hz_IQ.wav", "wav", 0, 106.3e6, "SDR#"},
    {"baseband_100000000Hz_14-00-00_25-12-2026.wav", "wav", 0, 100e6, "SDR++"},
    // What rtl_sdr users write: numbers with units, the small one the rate.
    {"fm_100.1MHz_2.4Msps.cu8", "cu8", 2.4e6, 100.1e6, ""},
    {"rec-99.9M-2048k.bin", "cu8", 2.048e6, 99.9e6, ""},
    {"capture 94.7M 1M.cs16", "cs16", 1e6, 94.7e6, ""},
    {"station.CF32", "cf32", 0, 0, ""},
    {"x.fc32", "cf32", 0, 0, ""},
    // Nothing to read: a date is no frequency, a malformed gqrx name only its ending.
    {"recording_20261225_140000.raw", "cu8", 0, 0, ""},
    {"gqrx_broken_name.raw", "cu8", 0, 0, ""},
    {"notes.txt", "", 0, 0, ""},
    {"-", "", 0, 0, ""},
  };
  for (const auto& c : cases)
  {
    const cRecordingName name(c.path);
    EXPECT_EQ(name.Format(), c.format) << c.path;
    EXPECT_DOUBLE_EQ(name.RateHz(), c.rate) << c.path;
    EXPECT_DOUBLE_EQ(name.CenterHz(), c.center) << c.path;
    EXPECT_EQ(name.Program(), c.program) << c.path;
  }
}
