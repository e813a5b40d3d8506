/*
 * Makes a uniquely named temporary folder and removes it with its content on destruction; the path
 * is stored only once the folder exists, so a failed Create leaves nothing to remove.
 */
#include "RunFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace VantrelFm
{
cRunFolder::~cRunFolder()
{
  if (!m_Path.empty())
  {
    std::error_code ignored;
    // The error code overload reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(m_Path, ignored);
  }
}

bool cRunFolder::Create(const std::string& prefix, std::string& error)
{
  const char* base = getenv("TMPDIR");
  std::string pattern =
    std::string(base && base[0] == '/' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern then holds the real path.
  if (!mkdtemp(&pattern[0]))
  {
    error = "cannot create a folder under " + pattern + ": " + strerror(errno);
    return false;
  }
  m_Path = pattern;
  return true;
}
}  // namespace VantrelFm
