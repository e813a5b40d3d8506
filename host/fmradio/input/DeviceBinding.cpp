/*
 * Puts a chosen librtlsdr into the process with dlopen, then looks through the loaded objects to
 * see which copy is really there. UseReplay keeps the handle and the path it loaded;
 * CheckAddonBinding compares that path with the linker's own list. The handle lives as long as the
 * object, and failures come back as false with a text in `error`.
 */
#include "DeviceBinding.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "InstallLayout.h"
#include "replay/ReplayControl.h"

namespace VantrelFm
{
namespace
{
// File names of every loaded object whose base name starts with "librtlsdr".
int CollectRtlSdr(struct dl_phdr_info* info, size_t /*size*/, void* data)
{
  // The main program is listed with an empty name, which cannot be matched.
  if (info->dlpi_name && info->dlpi_name[0])
  {
    const char* base = strrchr(info->dlpi_name, '/');
    base = base ? base + 1 : info->dlpi_name;
    if (strncmp(base, "librtlsdr", 9) == 0)
      static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
  }
  // Zero goes on to the next object; stopping at the first match would hide a second copy.
  return 0;
}

// The object's real path, so that links and relative names compare equal.
std::string RealPath(const std::string& path)
{
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved)
    return path;
  std::string result(resolved);
  free(resolved);
  return result;
}
}  // namespace

cDeviceBinding::~cDeviceBinding()
{
  if (m_Replay)
    dlclose(m_Replay);
}

std::string cDeviceBinding::ReplayLibraryPath()
{
  const char* path = getenv("VANTREL_REPLAY_LIBRARY");
  if (path && path[0])
    return path;
  return VantrelHost::cInstallLayout::ReplayLibrary();
}

bool cDeviceBinding::UseReplay(const std::string& sceneFile, double speed, std::string& error)
{
  // A repeated call keeps the loaded library and only changes the scene; after a failed dlopen the
  // handle is still null, so the next call tries again.
  if (!m_Replay)
  {
    m_ReplayPath = ReplayLibraryPath();
    m_Replay = dlopen(m_ReplayPath.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!m_Replay)
    {
      const char* reason = dlerror();
      error = "cannot load the replay device " + m_ReplayPath + ": " +
              (reason ? reason : "unknown reason");
      return false;
    }
  }
  if (!cReplayControl::IsLoaded())
  {
    error = m_ReplayPath + " is not the replay device";
    return false;
  }
  std::string reason;
  if (!cReplayControl::LoadScene(sceneFile, &reason))
  {
    error = reason;  // it names the file
    return false;
  }
  if (speed >= 0.0)
    cReplayControl::SetSpeed(speed);
  return true;
}

bool cDeviceBinding::CheckAddonBinding(std::string& error) const
{
  std::vector<std::string> loaded;
  dl_iterate_phdr(CollectRtlSdr, &loaded);
  if (loaded.empty())
  {
    error = "no librtlsdr is loaded";
    return false;
  }
  if (loaded.size() > 1)
  {
    error = "more than one librtlsdr is loaded:";
    for (const std::string& name : loaded)
      error += " " + name;
    return false;
  }
  const bool isReplay = cReplayControl::IsLoaded();
  // The same file name is not enough: a copy in another folder has another real path and is
  // refused.
  if (m_Replay && (!isReplay || RealPath(loaded[0]) != RealPath(m_ReplayPath)))
  {
    error = "the add-on uses " + loaded[0] + " instead of the replay device " + m_ReplayPath;
    return false;
  }
  return true;
}
}  // namespace VantrelFm
