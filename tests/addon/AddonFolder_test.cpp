// The add-on's folder as the host loads it: the library, and the tuner dialog's window file under
// the default skin's folder of its resources.
#include <gtest/gtest.h>

#include <filesystem>

#include "AddonLoader.h"
#include "support/ChannelRecord.h"
#include "support/StderrCapture.h"
#include "support/TempFolder.h"

using VantrelHost::cAddonLoader;
using VantrelHost::sWindowStep;
namespace fs = std::filesystem;

// Runs the same dialog call on two add-on folders that differ only in the window file, so a
// changed result or window count comes from that file.
TEST(AddonFolder, TheTunerDialogOpensOnlyWithItsWindowFileInTheAddonFolder)
{
  struct sCase
  {
    const char* what;
    bool windowFile;
    PVR_ERROR result;
    int windows;
  };
  const sCase cases[] = {
    {"library and resources/skins/Tarnvale/ChannelTuner.xml", true, PVR_ERROR_NO_ERROR, 1},
    {"the library alone", false, PVR_ERROR_SERVER_ERROR, 0},
  };
  for (const sCase& c : cases)
  {
    // Made anew for each case, so the second cannot find the first one's window file; declared
    // before the loader, it is destroyed after it.
    cTempFolder folder;
    fs::copy_file(VANTREL_ADDON_PATH, folder.File("pvr.vantrel.so"));
    if (c.windowFile)
    {
      // copy_file creates no parent directories and would throw without them.
      fs::create_directories(folder.File("resources/skins/Tarnvale"));
      fs::copy_file(VANTREL_SOURCE_DIR "/resources/ChannelTuner.xml",
                    folder.File("resources/skins/Tarnvale/ChannelTuner.xml"));
    }
    cTempFolder client;
    cAddonLoader addon(folder.File("pvr.vantrel.so"));
    ASSERT_TRUE(addon.IsLoaded()) << addon.LoadError();
    ASSERT_EQ(ADDON_STATUS_OK, addon.Create(client.Path()));

    // Started after Create, so output from loading stays out of the text checked below.
    cStderrCapture errors;
    EXPECT_EQ(c.result, addon.RunChannelDialog(ChannelRecord(0), true, {sWindowStep::Click(5)}))
      << c.what;
    EXPECT_EQ(c.windows, addon.Host().WindowsCreated()) << c.what;
    const std::string told = errors.Finish();
    // The full path in the message shows that the lookup went to the add-on's folder, not the
    // client's.
    if (!c.windowFile)
    {
      EXPECT_NE(std::string::npos,
                told.find(folder.File("resources/skins/Tarnvale/ChannelTuner.xml")))
        << told;
    }
  }
}
