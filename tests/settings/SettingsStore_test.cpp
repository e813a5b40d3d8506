// The settings file under the faults a file system and other processes bring: temporary files
// left by killed saves, a settings file that is a symbolic link, a file size limit during a
// save. Through the built add-on where the host sees the result, on the store itself where a
// child process has to take the fault.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <string>
#include <tinyxml.h>
#include <vector>

#include "AddonLoader.h"
#include "SettingsStore.h"
#include "support/ChannelRecord.h"
#include "support/StoredChannels.h"
#include "support/TempFolder.h"

using TestSettings::ReadStoredSettings;
using TestSettings::SettingsWithChannels;

namespace
{
const std::string FILE_NAME = "PVRFMRadioAddonSettings.xml";

const std::string TWO_CHANNELS =
  SettingsWithChannels({{1, 95800000.0, "One", ""}, {2, 96000000.0, "Two", ""}}, 3);

void MakeOld(const std::string& path)
{
  const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

std::string LinkTarget(const std::string& path)
{
  char buffer[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), buffer, sizeof(buffer));
  return length < 0 ? std::string("(no link)") : std::string(buffer, static_cast<size_t>(length));
}

TEST(SettingsTemporaryFiles, LoadingRemovesOnlyItsOwnLeftoversOlderThanTheProcess)
{
  cTempFolder folder;
  VantrelHost::cAddonLoader addon;  // the add-on is loaded from here on
  ASSERT_TRUE(addon.IsLoaded()) << addon.LoadError();
  folder.Write(FILE_NAME, TWO_CHANNELS);
  const struct
  {
    std::string name;
    bool old;
    bool removed;
  } cases[] = {
    {FILE_NAME + ".new-Ab3dE6gH", true, true},
    {FILE_NAME + ".new-4242-0", true, true},      // the names of earlier versions
    {FILE_NAME + ".new-Zz9yX8wV", false, false},  // a save running in another process
    {FILE_NAME + ".new-abc", true, false},        // not a name the add-on writes
    {FILE_NAME + ".new-Ab3dE6gH.bak", true, false},
    {FILE_NAME + ".new-12-x", true, false},
    {"other.xml.new-Ab3dE6gH", true, false},
    {FILE_NAME + ".corrupt", true, false},
  };
  for (const auto& c : cases)
  {
    folder.Write(c.name, "partial");
    if (c.old)
      MakeOld(folder.File(c.name));
  }
  ASSERT_EQ(0, mkdir(folder.File(FILE_NAME + ".new-Qq1wW2eE").c_str(), 0700));
  MakeOld(folder.File(FILE_NAME + ".new-Qq1wW2eE"));

  ASSERT_EQ(ADDON_STATUS_OK, addon.Create(folder.Path()));
  for (const auto& c : cases)
    EXPECT_EQ(!c.removed, folder.Exists(c.name)) << c.name;
  EXPECT_TRUE(folder.Exists(FILE_NAME + ".new-Qq1wW2eE")) << "folders are not touched";
  EXPECT_EQ(2, addon.Pvr().GetChannelsAmount());
  EXPECT_EQ(1u, addon.Host().CountLog(ADDON::LOG_INFO, "removed 2 temporary file(s)"))
    << addon.Host().LogDump();
}

TEST(SettingsTemporaryFiles, ASaveSucceedsBesideLeftoversWithTheNamesEarlierVersionsUsed)
{
  // A killed process with this process id left the names the first saves here would have
  // taken with a name made of process id and sequence number.
  cTempFolder folder;
  folder.Write(FILE_NAME, TWO_CHANNELS);
  const std::string stem = FILE_NAME + ".new-" + std::to_string(getpid()) + "-";
  for (const char* sequence : {"0", "1", "2"})
    folder.Write(stem + sequence, "partial");

  cSettingsStore store(folder.File(FILE_NAME));
  TiXmlDocument document;
  document.Parse("<radio><channels /></radio>");
  for (int save = 0; save < 3; ++save)
  {
    std::string reason;
    EXPECT_TRUE(store.Save(document, reason)) << reason;
  }
  EXPECT_EQ("<radio>\n    <channels />\n</radio>\n", folder.Read(FILE_NAME));
  EXPECT_EQ(4u, folder.List().size()) << "no temporary file of the saves is left";
}

TEST(SettingsFileLink, SavesReplaceTheFileTheLinkPointsTo)
{
  cTempFolder folder;
  ASSERT_EQ(0, mkdir(folder.File("real").c_str(), 0700));
  folder.Write("real/radio.xml", TWO_CHANNELS);
  ASSERT_EQ(0, chmod(folder.File("real/radio.xml").c_str(), 0640));
  ASSERT_EQ(0, symlink("real/radio.xml", folder.File(FILE_NAME).c_str()));

  VantrelHost::cAddonLoader addon;
  ASSERT_EQ(ADDON_STATUS_OK, addon.Create(folder.Path()));
  ASSERT_EQ(2, addon.Pvr().GetChannelsAmount());
  ASSERT_EQ(PVR_ERROR_NO_ERROR, addon.Pvr().DeleteChannel(ChannelRecord(2)));

  EXPECT_EQ("real/radio.xml", LinkTarget(folder.File(FILE_NAME)));
  const TestSettings::sStoredSettings stored = ReadStoredSettings(folder.File("real/radio.xml"));
  ASSERT_EQ(1u, stored.channels.size());
  EXPECT_EQ("One", stored.channels[0].name);
  struct stat info;
  ASSERT_EQ(0, stat(folder.File("real/radio.xml").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777u);
  EXPECT_EQ((std::vector<std::string>{FILE_NAME, "real"}), folder.List());
  EXPECT_EQ((std::vector<std::string>{"radio.xml"}), folder.List("real"));
}

TEST(SettingsFileLink, AFirstStartThroughALinkToNoFileCreatesTheTarget)
{
  cTempFolder folder;
  ASSERT_EQ(0, mkdir(folder.File("real").c_str(), 0700));
  ASSERT_EQ(0, symlink(folder.File("real/radio.xml").c_str(), folder.File(FILE_NAME).c_str()));

  VantrelHost::cAddonLoader addon;
  ASSERT_EQ(ADDON_STATUS_OK, addon.Create(folder.Path()));
  EXPECT_EQ(folder.File("real/radio.xml"), LinkTarget(folder.File(FILE_NAME)));
  EXPECT_TRUE(ReadStoredSettings(folder.File("real/radio.xml")).parsed);
  EXPECT_EQ(0u, addon.Host().CountLog(ADDON::LOG_ERROR, "")) << addon.Host().LogDump();
}

TEST(SettingsFileLink, AnUnreadableTargetIsKeptAsideBesideItself)
{
  cTempFolder folder;
  ASSERT_EQ(0, mkdir(folder.File("real").c_str(), 0700));
  folder.Write("real/radio.xml", "<radio><channels>");
  ASSERT_EQ(0, symlink("real/radio.xml", folder.File(FILE_NAME).c_str()));

  VantrelHost::cAddonLoader addon;
  ASSERT_EQ(ADDON_STATUS_OK, addon.Create(folder.Path()));
  EXPECT_EQ("real/radio.xml", LinkTarget(folder.File(FILE_NAME)));
  EXPECT_EQ("<radio><channels>", folder.Read("real/radio.xml.corrupt"));
  EXPECT_TRUE(ReadStoredSettings(folder.File("real/radio.xml")).parsed);
}

// The file size limit of the process (ulimit -f) below the size of the new file, with the
// limit's signal at its default action, which ends the process: the save fails, the process
// lives on, the old file stays and the temporary file goes. Run in a child process, which
// takes the limit (and the signal, should it arrive).
TEST(SettingsFileSizeLimit, ASaveOverTheLimitFailsWithoutEndingTheProcessAndLeavesNothing)
{
  cTempFolder folder;
  folder.Write(FILE_NAME, TWO_CHANNELS);
  TiXmlDocument document;
  document.Parse(SettingsWithChannels({{7, 99.0e6, std::string(500, 'x'), ""}}, 8).c_str());
  ASSERT_FALSE(document.Error());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 100;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(3);
    std::string reason;
    const bool saved = cSettingsStore(folder.File(FILE_NAME)).Save(document, reason);
    // The signal must not be left pending either.
    sigset_t pending;
    sigpending(&pending);
    _exit(saved ? 1 : sigismember(&pending, SIGXFSZ) ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(TWO_CHANNELS, folder.Read(FILE_NAME));
  EXPECT_EQ((std::vector<std::string>{FILE_NAME}), folder.List());
}

TEST(SettingsNesting, ChannelEntriesAreCountedOnTheWholeTextAlsoBeyondTheDepthLimit)
{
  std::string deep;
  for (int i = 0; i < 100; ++i)
  {
    deep.insert(0, "<a>");
    deep += "</a>";
  }
  const struct
  {
    std::string text;
    bool within;
    int channels;
  } cases[] = {
    {"<radio><channels><channel><uniqueid>1</uniqueid></channel><channel/>"
     "<channel a='>'>x</channel></channels></radio>",
     true, 2},
    {"<radio><channels><channel>1</channel>" + deep + "<channel>2</channel></channels></radio>",
     false, 2},
    {"<radio><other><channel>1</channel></other><channels><!-- <channel> --></channels></radio>",
     true, 0},
    {"<tuner><channels><channel>1</channel></channels></tuner>", true, 0},
  };
  for (const auto& c : cases)
  {
    int channels = -1;
    EXPECT_EQ(c.within,
              cSettingsStore::NestingWithin(c.text, cSettingsStore::MAX_NESTING, channels))
      << c.text;
    EXPECT_EQ(c.channels, channels) << c.text;
  }
}
}  // namespace
