/*
 * Gives a test a private directory and file helpers that work relative to it. The tree is deleted
 * with the object, so paths from File() must not be used after that.
 */
#include "support/TempFolder.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace
{
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
  chmod(path, 0700);  // tests may have taken permissions away
  return remove(path);
}
}  // namespace

cTempFolder::cTempFolder()
{
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/vantrel-test-XXXXXX";
  if (!mkdtemp(pattern))
    throw std::runtime_error("mkdtemp failed");
  m_Path = pattern;
}

cTempFolder::~cTempFolder()
{
  // The folder needs its own permissions back first, or the walk could not list it.
  chmod(m_Path.c_str(), 0700);
  // FTW_DEPTH visits the contents before their directory, which must be empty to be removed;
  // FTW_PHYS keeps the walk from following symbolic links.
  nftw(m_Path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void cTempFolder::Write(const std::string& name, const std::string& content) const
{
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out << content;
}

std::string cTempFolder::Read(const std::string& name) const
{
  // A missing file reads as an empty string, just as an empty one does; Exists() tells them apart.
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool cTempFolder::Exists(const std::string& name) const
{
  return access(File(name).c_str(), F_OK) == 0;
}

std::vector<std::string> cTempFolder::List(const std::string& subfolder) const
{
  std::vector<std::string> names;
  DIR* dir = opendir(subfolder.empty() ? m_Path.c_str() : File(subfolder).c_str());
  if (!dir)
    return names;
  while (dirent* entry = readdir(dir))
  {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}
