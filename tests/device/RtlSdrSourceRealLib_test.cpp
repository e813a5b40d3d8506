// cRtlSdrSource with the real librtlsdr (the program is run without the replay device): the
// dongle listing reports what the library finds on USB, on a machine without a dongle nothing.

#include <rtl-sdr.h>

#include <gtest/gtest.h>

#include "RtlSdrSource.h"
#include "replay/ReplayControl.h"

TEST(RtlSdrSourceRealLib, ListsWhatTheLibraryFindsOnUsb)
{
  ASSERT_FALSE(cReplayControl::IsLoaded()) << cReplayControl::LibraryPath();
  ASSERT_FALSE(cReplayControl::LibraryPath().empty());

  std::vector<std::string> names;
  uint32_t count = rtlsdr_get_device_count();
  EXPECT_EQ(count > 0, cRtlSdrSource::GetDeviceNames(names));
  EXPECT_EQ(count, names.size());
  if (count == 0)
  {
    // No dongle: opening one fails with the system's text, and nothing is tuned.
    cRtlSdrSource source(nullptr);
    EXPECT_FALSE(source.OpenDevice(0));
    EXPECT_EQ(0u, source.GetFrequency());
    EXPECT_EQ(0u, source.GetSampleRate());
    EXPECT_EQ(0u, std::string(source.TakeErrorText()).find("Failed to open RTL-SDR device ("));
  }
}
