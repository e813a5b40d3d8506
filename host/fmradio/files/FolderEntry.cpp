/*
 * Turns a path into an open folder descriptor and a name in it, which cOutputFile then uses for
 * its own calls relative to that descriptor. Resolve() splits the path as text, opens the folder
 * once and looks the name up there, putting each link's target into m_Name until it meets a
 * non-link or nothing. The getters tell the outcome of the latest Resolve(), which replaces all
 * earlier state.
 */
#include "FolderEntry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace VantrelFm
{
namespace
{
const int MAX_LINK_HOPS = 40;  // the kernel's own limit for a path

// "a/b.wav" gives "a" and "b.wav" gives "."; "/b.wav" needs its own case, as cutting at slash 0
// would leave an empty folder name that open() rejects.
std::string FolderOf(const std::string& path)
{
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path ending in a slash gives an empty name, which Resolve() refuses.
std::string NameOf(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Inode numbers are unique only within one file system, so the device is compared too.
bool SameInode(const struct stat& a, const struct stat& b)
{
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

cFolderEntry::eKind KindOf(const struct stat& info)
{
  if (S_ISREG(info.st_mode))
    return cFolderEntry::eRegular;
  if (S_ISDIR(info.st_mode))
    return cFolderEntry::eFolder;
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))
    return cFolderEntry::eStream;
  return cFolderEntry::eOther;
}
}  // namespace

cFolderEntry::~cFolderEntry() { Close(); }

void cFolderEntry::Close()
{
  if (m_Folder >= 0)
    close(m_Folder);
  // Keeps a second Close(), such as the destructor's, from closing a descriptor number that has
  // since been reused.
  m_Folder = -1;
}

std::string cFolderEntry::Path() const
{
  return m_FolderPath == "/" ? "/" + m_Name : m_FolderPath + "/" + m_Name;
}

const char* cFolderEntry::Describe(const struct stat& info)
{
  if (S_ISREG(info.st_mode))
    return "a regular file";
  if (S_ISDIR(info.st_mode))
    return "a folder";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
    return "a device";
  if (S_ISFIFO(info.st_mode))
    return "a pipe";
  if (S_ISSOCK(info.st_mode))
    return "a socket";
  return "no regular file";
}

bool cFolderEntry::Resolve(const std::string& path, std::string& error)
{
  Close();
  m_ThroughLink = false;
  m_Kind = eMissing;
  m_Info = {};
  m_FolderPath = FolderOf(path);
  m_Name = NameOf(path);
  if (m_Name.empty() || m_Name == "." || m_Name == "..")
  {
    error = path + " names a folder: give a file";
    return false;
  }
  m_Folder = open(m_FolderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_Folder < 0)
  {
    error = "cannot open the folder " + m_FolderPath + " of " + path + ": " + strerror(errno);
    return false;
  }
  struct stat folder;
  if (fstat(m_Folder, &folder) != 0)
  {
    error = "cannot open the folder " + m_FolderPath + ": " + strerror(errno);
    return false;
  }

  for (int hop = 0;; ++hop)
  {
    struct stat info;
    if (fstatat(m_Folder, m_Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
      // m_Kind is still eMissing here, and m_Name is the last link's target, so a new file is made
      // there and the link stays.
      if (errno == ENOENT)
        return true;  // a file yet to be made (also where an in-folder link leads)
      error = "cannot look at " + path + ": " + strerror(errno);
      return false;
    }
    if (!S_ISLNK(info.st_mode))
    {
      m_Info = info;
      m_Kind = KindOf(info);
      // Only a regular file (or nothing) is reached through a link: a device, a folder or a
      // pipe behind one is refused.
      if (m_ThroughLink && m_Kind != eRegular)
      {
        error = path + " is a link to " + Describe(info) + " (" + Path() +
                "): refused, nothing is written through it";
        return false;
      }
      return true;
    }
    // Hops count from 0: 40 links are followed, and a 41st is refused.
    if (hop >= MAX_LINK_HOPS)
    {
      error = path + " is a link that leads round in a loop: refused";
      return false;
    }
    m_ThroughLink = true;
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlinkat(m_Folder, m_Name.c_str(), buffer.data(), buffer.size());
    // readlinkat() cuts a long target silently and adds no terminator, so a full buffer counts as
    // too long.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
    {
      error = "cannot read the link " + path + ": " + strerror(length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::string target(buffer.data(), static_cast<size_t>(length));
    // The target must lie in this very folder: its folder part (if any) is the same folder.
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos)
    {
      const std::string targetFolder = slash == 0 ? "/" : target.substr(0, slash);
      struct stat there;
      // Compared by inode, not by spelling: in /rec, links to "/rec/b.wav" and "../rec/b.wav" both
      // pass. A relative target starts from m_Folder, an absolute one ignores it.
      if (fstatat(m_Folder, targetFolder.c_str(), &there, 0) != 0 || !SameInode(there, folder))
      {
        error = path;
        error += " is a link to " + target;
        error += ", outside its folder: refused, nothing is written through it";
        return false;
      }
    }
    m_Name = NameOf(target);
    if (m_Name.empty() || m_Name == "." || m_Name == "..")
    {
      error = path;
      error += " is a link to a folder (" + target + "): refused";
      return false;
    }
  }
}
}  // namespace VantrelFm
