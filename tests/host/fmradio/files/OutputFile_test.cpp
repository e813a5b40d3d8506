// Files written whole or not at all: what the name holds before, during and after a write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "OutputFile.h"
#include "support/TempFolder.h"

using VantrelFm::cOutputFile;

namespace
{
// The folder's names that hold a temporary file's mark.
std::vector<std::string> Temporaries(const cTempFolder& folder)
{
  std::vector<std::string> found;
  for (const std::string& name : folder.List())
    if (name.find(cOutputFile::TEMPORARY_MARK) != std::string::npos)
      found.push_back(name);
  return found;
}

TEST(OutputFile, TheNameHoldsThePreviousFileUntilTheCommit)
{
  cTempFolder folder;
  folder.Write("out.txt", "previous");
  // Under the common umask of 022 a new file would get 0644, so finding 0640 after the commit
  // shows that the mode was carried over.
  chmod(folder.File("out.txt").c_str(), 0640);
  std::string error;
  {
    cOutputFile file;
    ASSERT_TRUE(file.Open(folder.File("out.txt"), "--out", error)) << error;
    ASSERT_EQ(fputs("new content", file.Stream()), 1);
    // Without the flush the text could still sit in the stream's buffer, and the next check would
    // pass without anything having been written.
    ASSERT_EQ(fflush(file.Stream()), 0);
    EXPECT_EQ(folder.Read("out.txt"), "previous");
    // The new content is in a marked file beside the target until the commit.
    EXPECT_EQ(Temporaries(folder).size(), 1u);
    ASSERT_TRUE(file.Commit(error)) << error;
  }
  EXPECT_EQ(folder.Read("out.txt"), "new content");
  EXPECT_EQ(Temporaries(folder), std::vector<std::string>());
  struct stat info;
  ASSERT_EQ(stat(folder.File("out.txt").c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and keeps the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the previous file's permissions";

  // Discarded (or dropped without a commit): the previous file stays, nothing is left.
  for (const bool discard : {true, false})
  {
    // In the second round nothing is called, so the end of this scope alone has to clean up.
    cOutputFile file;
    ASSERT_TRUE(file.Open(folder.File("out.txt"), "--out", error)) << error;
    ASSERT_EQ(fputs("partial", file.Stream()), 1);
    if (discard)
      file.Discard();
  }
  EXPECT_EQ(folder.Read("out.txt"), "new content");
  EXPECT_EQ(Temporaries(folder), std::vector<std::string>());
}

TEST(OutputFile, ALeftoverIsRemovedOnlyWhenNoWriterHoldsIt)
{
  cTempFolder folder;
  // Three leftovers that differ in one point each: unlocked, locked, and belonging to another
  // output name.
  const std::string dead = std::string("out.txt") + cOutputFile::TEMPORARY_MARK + "Abc123";
  const std::string alive = std::string("out.txt") + cOutputFile::TEMPORARY_MARK + "Xyz789";
  const std::string other = std::string("other.txt") + cOutputFile::TEMPORARY_MARK + "Abc123";
  for (const std::string& name : {dead, alive, other})
    folder.Write(name, "left");
  // A flock lock belongs to the open file description, so this one conflicts with a second open
  // even within the same process. It stands in for a writer that is still running.
  const int held = open(folder.File(alive).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  cOutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(folder.File("out.txt"), "--out", error)) << error;
  // Open itself clears the leftovers, so this is checked before any commit or discard.
  EXPECT_FALSE(folder.Exists(dead));
  EXPECT_TRUE(folder.Exists(alive)) << "a writer still holds it";
  EXPECT_TRUE(folder.Exists(other)) << "another name's";
  file.Discard();
  close(held);
}

TEST(OutputFile, ADeviceIsWrittenDirectlyAndAFolderRefused)
{
  cTempFolder folder;
  std::string error;
  cOutputFile device;
  ASSERT_TRUE(device.Open("/dev/null", "--rds", error)) << error;
  ASSERT_EQ(fputs("gone", device.Stream()), 1);
  EXPECT_TRUE(device.Commit(error)) << error;
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  // Still a character device: the commit has not put a regular file in its place, which a rename
  // could do when the test runs as root.
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  cOutputFile refused;
  EXPECT_FALSE(refused.Open(folder.Path(), "--rds", error));
  // The second argument of Open serves as the start of the message, so that the user sees which
  // option was wrong.
  EXPECT_EQ(error, "--rds " + folder.Path() + " is a folder: give a file");
  EXPECT_EQ(folder.List(), std::vector<std::string>());
}
}  // namespace
