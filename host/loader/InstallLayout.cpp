/*
 * Works out the run-time paths of the add-on, the service libraries and the replay device from the
 * location of the running executable. The path queries share one result, which Locate computes on
 * first use and Current keeps for the rest of the run. The add-on folder is the exception: its two
 * overrides are checked on each query, before that shared result is used.
 */
#include "InstallLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace VantrelHost
{
namespace
{
// Set by fmradio --addon-dir before any loader runs; read afterwards only.
std::string g_AddonFolderOverride;

bool IsFolder(const std::string& path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path)
{
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Parent(const std::string& folder)
{
  // "/usr/bin" gives "/usr" and "/usr" gives "/". A name without a slash also gives "/", so the
  // result is never empty.
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos || slash == 0)
    return "/";
  return folder.substr(0, slash);
}

// `path` with "." and "folder/.." taken out, without a separator at its end (the program folder
// has no links to resolve).
std::string Normalised(const std::string& path)
{
  // Works on the text alone, so the path need not exist: "/opt/bin/../lib/" becomes "/opt/lib".
  std::string result = std::filesystem::path(path).lexically_normal().string();
  if (result.size() > 1 && result.back() == '/')
    result.pop_back();
  return result;
}

// The "name=path" lines of a build tree's layout file.
bool ReadBuildLayout(const std::string& file, cInstallLayout::sLocations& locations)
{
  std::ifstream in(file);
  if (!in)
    return false;
  std::string line;
  while (std::getline(in, line))
  {
    // Splits at the first equals sign, so a path may contain more of them. The "addon" line names
    // the library file itself, which is why its parent is stored.
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string name = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (name == "addon")
      locations.addonFolder = Parent(value);
    else if (name == "hostlibs")
      locations.hostLibsFolder = value;
    else if (name == "replay")
      locations.replayLibrary = value;
  }
  return !locations.addonFolder.empty() && !locations.hostLibsFolder.empty() &&
         !locations.replayLibrary.empty();
}
}  // namespace

const char* const cInstallLayout::ADDON_FILE_NAME = "pvr.vantrel.so";
const char* const cInstallLayout::ADDON_DIR_VARIABLE = "VANTREL_ADDON_DIR";
const char* const cInstallLayout::BUILD_LAYOUT_FILE = "vantrel-build-layout";
const char* const cInstallLayout::INSTALLED_ADDON_FROM_PROGRAM = VANTREL_INSTALL_ADDON_FROM_BIN;
const char* const cInstallLayout::INSTALLED_PRIVATE_FROM_PROGRAM = VANTREL_INSTALL_PRIVATE_FROM_BIN;

std::string cInstallLayout::ProgramFolder()
{
  std::vector<char> path(4096);
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0)
    return std::string();
  return Parent(std::string(path.data(), static_cast<size_t>(length)));
}

cInstallLayout::sLocations cInstallLayout::Locate(const std::string& programFolder)
{
  // Relative to the program folder, as the install rules laid them out.
  sLocations installed;
  const std::string privateFolder =
    Normalised(programFolder + "/" + INSTALLED_PRIVATE_FROM_PROGRAM);
  installed.addonFolder = Normalised(programFolder + "/" + INSTALLED_ADDON_FROM_PROGRAM);
  installed.hostLibsFolder = privateFolder + "/hostlibs";
  installed.replayLibrary = privateFolder + "/replay/librtlsdr.so.0";
  // This folder alone selects the installed layout; the add-on and the replay library are not
  // checked here.
  if (IsFolder(installed.hostLibsFolder))
    return installed;

  // A build tree: a program sits a few folders below its top.
  std::string folder = programFolder;
  // Tests the program folder and at most five folders above it: from "/b/host/tests" it tries
  // that, "/b/host", "/b" and "/". Each level fills a new record, so values from an incomplete
  // layout file do not carry over.
  for (int level = 0; level < 6 && !folder.empty(); ++level)
  {
    sLocations built;
    built.buildTree = true;
    if (IsFile(folder + "/" + BUILD_LAYOUT_FILE) &&
        ReadBuildLayout(folder + "/" + BUILD_LAYOUT_FILE, built))
      return built;
    if (folder == "/")
      break;
    folder = Parent(folder);
  }
  return installed;
}

const cInstallLayout::sLocations& cInstallLayout::Current()
{
  static const sLocations locations = Locate(ProgramFolder());
  return locations;
}

std::string cInstallLayout::AddonFolder()
{
  if (!g_AddonFolderOverride.empty())
    return g_AddonFolderOverride;
  const char* folder = getenv(ADDON_DIR_VARIABLE);
  // A variable set to an empty text counts as not set.
  if (folder && folder[0])
    return folder;
  return Current().addonFolder;
}

std::string cInstallLayout::AddonFile() { return AddonFolder() + "/" + ADDON_FILE_NAME; }

std::string cInstallLayout::HostLibsFolder() { return Current().hostLibsFolder; }

std::string cInstallLayout::ReplayLibrary() { return Current().replayLibrary; }

// An empty folder lifts the override, so the environment variable counts again.
void cInstallLayout::SetAddonFolder(const std::string& folder) { g_AddonFolderOverride = folder; }
}  // namespace VantrelHost
