// Opening a live channel through the built add-on with the real librtlsdr (the program is run
// without the replay device): on a machine without a dongle the open fails and says why.

#include <rtl-sdr.h>

#include <gtest/gtest.h>

#include "AddonLoader.h"
#include "replay/ReplayControl.h"
#include "support/LiveStations.h"
#include "support/TempFolder.h"

TEST(LiveChannelRealLib, WithoutADongleTheOpenFailsWithNoDevicesPresent)
{
  if (rtlsdr_get_device_count() > 0)
    GTEST_SKIP() << "a dongle is attached";
  cTempFolder client;
  client.Write("PVRFMRadioAddonSettings.xml", cLiveStations::SettingsXml(0));
  VantrelHost::cAddonLoader addon;
  ASSERT_TRUE(addon.IsLoaded()) << addon.LoadError();
  ASSERT_FALSE(cReplayControl::IsLoaded()) << cReplayControl::LibraryPath();
  ASSERT_EQ(ADDON_STATUS_OK, addon.Create(client.Path()));

  EXPECT_FALSE(
    addon.Pvr().OpenLiveStream(cLiveStations::ChannelRecord(cLiveStations::CHANNEL_ALPHA)));
  EXPECT_TRUE(addon.Host().HasLog(3, "No devices present")) << addon.Host().LogDump();
  EXPECT_EQ(0u, addon.Host().CountLog(1, "Using device"));
  PVR_SIGNAL_STATUS status;
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, addon.Pvr().SignalStatus(status));
  EXPECT_EQ(nullptr, addon.Pvr().DemuxRead());
}
