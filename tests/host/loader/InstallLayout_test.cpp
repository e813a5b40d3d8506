// Where the host side finds the add-on, the service libraries and the replay device: installed
// beside the program, in a build tree above it, or in a folder given instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "InstallLayout.h"
#include "support/TempFolder.h"

using VantrelHost::cInstallLayout;
namespace fs = std::filesystem;

namespace
{
// `path` made absolute without "." and ".." (its folders need not exist).
std::string Clean(const std::string& path) { return fs::path(path).lexically_normal().string(); }
}  // namespace

TEST(InstallLayout, InstalledProgramFindsItsLibrariesRelativeToItsFolder)
{
  cTempFolder root;
  const std::string bin = root.File("usr/bin");
  const std::string privateFolder =
    Clean(bin + "/" + cInstallLayout::INSTALLED_PRIVATE_FROM_PROGRAM);
  fs::create_directories(bin);
  fs::create_directories(privateFolder + "/hostlibs");
  // A build tree's layout file above does not win over the installed layout.
  root.Write(cInstallLayout::BUILD_LAYOUT_FILE,
             "addon=/b/pvr.vantrel.so\nhostlibs=/b/h\nreplay=/b/r\n");

  const cInstallLayout::sLocations found = cInstallLayout::Locate(bin);
  EXPECT_FALSE(found.buildTree);
  EXPECT_EQ(found.addonFolder, Clean(bin + "/" + cInstallLayout::INSTALLED_ADDON_FROM_PROGRAM));
  EXPECT_EQ(found.hostLibsFolder, privateFolder + "/hostlibs");
  EXPECT_EQ(found.replayLibrary, privateFolder + "/replay/librtlsdr.so.0");
  EXPECT_EQ(found.addonFolder.find(".."), std::string::npos) << found.addonFolder;
}

TEST(InstallLayout, BuildTreeProgramFindsTheLayoutFileAboveIt)
{
  cTempFolder root;
  fs::create_directories(root.File("host/fmradio"));
  root.Write(cInstallLayout::BUILD_LAYOUT_FILE,
             "addon=/b/pvr.vantrel.so\nhostlibs=/b/hostlibs\nreplay=/b/tools/librtlsdr.so.0\n");

  const cInstallLayout::sLocations found = cInstallLayout::Locate(root.File("host/fmradio"));
  EXPECT_TRUE(found.buildTree);
  EXPECT_EQ(found.addonFolder, "/b");
  EXPECT_EQ(found.hostLibsFolder, "/b/hostlibs");
  EXPECT_EQ(found.replayLibrary, "/b/tools/librtlsdr.so.0");
}

TEST(InstallLayout, WithoutEitherLayoutTheInstalledPathsAreNamed)
{
  struct sCase
  {
    const char* what;
    const char* layoutFile;  // nullptr: none
  };
  const sCase cases[] = {
    {"no layout file", nullptr},
    {"a layout file without the replay device", "addon=/b/pvr.vantrel.so\nhostlibs=/b/h\n"},
    {"an empty layout file", ""},
  };
  for (const sCase& c : cases)
  {
    cTempFolder root;
    const std::string bin = root.File("bin");
    fs::create_directories(bin);
    if (c.layoutFile)
      root.Write(cInstallLayout::BUILD_LAYOUT_FILE, c.layoutFile);
    const cInstallLayout::sLocations found = cInstallLayout::Locate(bin);
    EXPECT_FALSE(found.buildTree) << c.what;
    EXPECT_EQ(found.hostLibsFolder,
              Clean(bin + "/" + cInstallLayout::INSTALLED_PRIVATE_FROM_PROGRAM + "/hostlibs"))
      << c.what;
  }
}

TEST(InstallLayout, ThisBuildTreeAndTheAddonFolderOverrides)
{
  // This test program runs in the build tree.
  unsetenv(cInstallLayout::ADDON_DIR_VARIABLE);
  EXPECT_EQ(cInstallLayout::AddonFile(), VANTREL_ADDON_PATH);
  EXPECT_EQ(cInstallLayout::HostLibsFolder(), std::string(VANTREL_BUILD_DIR) + "/hostlibs");
  EXPECT_EQ(cInstallLayout::ReplayLibrary(), std::string(VANTREL_REPLAY_DIR) + "/librtlsdr.so.0");

  // The environment variable, then the folder set by the program, take precedence.
  setenv(cInstallLayout::ADDON_DIR_VARIABLE, "/opt/host/addons/pvr.vantrel", 1);
  EXPECT_EQ(cInstallLayout::AddonFile(), "/opt/host/addons/pvr.vantrel/pvr.vantrel.so");
  cInstallLayout::SetAddonFolder("/srv/addon");
  EXPECT_EQ(cInstallLayout::AddonFile(), "/srv/addon/pvr.vantrel.so");
  // The service libraries stay this program's own.
  EXPECT_EQ(cInstallLayout::HostLibsFolder(), std::string(VANTREL_BUILD_DIR) + "/hostlibs");

  cInstallLayout::SetAddonFolder("");
  unsetenv(cInstallLayout::ADDON_DIR_VARIABLE);
  EXPECT_EQ(cInstallLayout::AddonFile(), VANTREL_ADDON_PATH);
}
