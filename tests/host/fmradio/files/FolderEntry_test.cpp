// Paths looked up in their folder: which links lead to a name there and which are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "FolderEntry.h"
#include "support/TempFolder.h"

using VantrelFm::cFolderEntry;

namespace
{
// Each case builds its links in "in", resolves one path and takes the links away again; "out" is
// the sibling folder that a link must not lead into.
TEST(FolderEntry, FollowsLinksOnlyToAFileInTheSameFolder)
{
  cTempFolder root;
  ASSERT_EQ(mkdir(root.File("in").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.File("out").c_str(), 0755), 0);
  root.Write("in/file", "x");
  root.Write("out/file", "x");
  const struct
  {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // in "in": name, target
    bool accepted;
    // The name at the end of the links, not the one asked for: path -> hop -> file gives "file". A
    // dangling link is accepted too, with the name it would create.
    const char* name;  // the entry it stands for (accepted)
    cFolderEntry::eKind kind;
  } cases[] = {
    {"no link", {}, true, "file", cFolderEntry::eRegular},
    {"a link", {{"path", "file"}}, true, "file", cFolderEntry::eRegular},
    {"a chain", {{"path", "hop"}, {"hop", "file"}}, true, "file", cFolderEntry::eRegular},
    {"back into its folder", {{"path", "../in/file"}}, true, "file", cFolderEntry::eRegular},
    {"dangling, in the folder", {{"path", "new"}}, true, "new", cFolderEntry::eMissing},
    {"to a file elsewhere", {{"path", "../out/file"}}, false, "", cFolderEntry::eMissing},
    {"absolute, elsewhere", {{"path", root.File("out/file")}}, false, "", cFolderEntry::eMissing},
    {"dangling, elsewhere", {{"path", "../out/new"}}, false, "", cFolderEntry::eMissing},
    {"to a folder", {{"path", "."}}, false, "", cFolderEntry::eMissing},
    {"to a device", {{"path", "/dev/null"}}, false, "", cFolderEntry::eMissing},
    {"a loop", {{"path", "a"}, {"a", "path"}}, false, "", cFolderEntry::eMissing},
  };
  for (const auto& c : cases)
  {
    // A relative target is read from the folder that holds the link, so "../in/file" in "in/path"
    // comes back to "in/file". symlink does not need the target to exist, which makes the dangling
    // cases and the loop possible.
    for (const auto& link : c.links)
      ASSERT_EQ(symlink(link.second.c_str(), root.File("in/" + link.first).c_str()), 0) << c.what;
    cFolderEntry entry;
    std::string error;
    const std::string path = root.File(c.links.empty() ? "in/file" : "in/path");
    EXPECT_EQ(entry.Resolve(path, error), c.accepted) << c.what << ": " << error;
    if (c.accepted)
    {
      EXPECT_EQ(entry.Name(), c.name) << c.what;
      EXPECT_EQ(entry.Kind(), c.kind) << c.what;
      EXPECT_EQ(entry.ThroughLink(), !c.links.empty()) << c.what;
    }
    else
    {
      // rfind with position 0 matches at the start only. The message has to open with the path
      // that was asked for, not with a later hop.
      EXPECT_EQ(error.rfind(path + " is a link", 0), 0u) << c.what << ": " << error;
    }
    // The cases reuse the name "path", and symlink fails on a name that exists. unlink removes the
    // link itself, never its target.
    for (const auto& link : c.links)
      unlink(root.File("in/" + link.first).c_str());
  }
}

TEST(FolderEntry, TellsWhatIsThereItself)
{
  cTempFolder root;
  ASSERT_EQ(mkdir(root.File("folder").c_str(), 0755), 0);
  // Asked for directly, a device is accepted as a stream, while the same device behind a link is
  // refused above.
  const std::pair<std::string, cFolderEntry::eKind> cases[] = {
    {root.File("folder"), cFolderEntry::eFolder},
    {"/dev/null", cFolderEntry::eStream},
    {root.File("missing"), cFolderEntry::eMissing}};
  for (const auto& c : cases)
  {
    cFolderEntry entry;
    std::string error;
    ASSERT_TRUE(entry.Resolve(c.first, error)) << c.first << ": " << error;
    EXPECT_EQ(entry.Kind(), c.second) << c.first;
    EXPECT_FALSE(entry.ThroughLink());
  }
  cFolderEntry entry;
  std::string error;
  // A missing last name resolves as eMissing, but a missing folder before it is an error.
  EXPECT_FALSE(entry.Resolve(root.File("missing/file"), error));
  EXPECT_NE(error.find("cannot open the folder"), std::string::npos) << error;
}
}  // namespace
