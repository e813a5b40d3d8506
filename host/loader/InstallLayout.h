#pragma once
// Where the host side finds what it loads at run time: the add-on (pvr.vantrel.so in its
// folder), the stand-in host service libraries and the replay device (the stand-in
// librtlsdr.so.0). Everything is found from the folder of the running program, never from a
// path fixed at build time, so that an installed copy works wherever it was installed to:
//
//   installed     <bin>/fmradio beside <libdir>/ombix/addons/pvr.vantrel/pvr.vantrel.so and
//                 <libdir>/vantrel-fm/{hostlibs/,replay/librtlsdr.so.0}, at the relative
//                 positions the build's install rules gave them
//   build tree    any program of the build tree: the folders above it are searched for the
//                 file vantrel-build-layout that the build writes at its top, which names the
//                 built add-on, service-library folder and replay device
//
// The add-on folder can be given instead: SetAddonFolder (fmradio --addon-dir), or else the
// environment variable VANTREL_ADDON_DIR; a host's own copy of the add-on is then used with
// this program's service libraries.

#include <string>

namespace VantrelHost
{
class cInstallLayout
{
public:
  // File name of the add-on inside its folder.
  static const char* const ADDON_FILE_NAME;
  // Name of the environment variable that overrides the add-on folder.
  static const char* const ADDON_DIR_VARIABLE;
  // File at the top of a build tree naming its artefacts (lines "name=path").
  static const char* const BUILD_LAYOUT_FILE;
  // The installed add-on folder and the folder of the service libraries and the replay device,
  // relative to the installed program's folder (from the install rules).
  static const char* const INSTALLED_ADDON_FROM_PROGRAM;
  static const char* const INSTALLED_PRIVATE_FROM_PROGRAM;

  // Folder of the running program (from /proc/self/exe); empty when it cannot be read.
  static std::string ProgramFolder();

  // The add-on folder given with SetAddonFolder, else VANTREL_ADDON_DIR, else the one of the
  // layout the program runs in.
  static std::string AddonFolder();
  static std::string AddonFile();
  static std::string HostLibsFolder();
  static std::string ReplayLibrary();

  // Overrides the add-on folder for the rest of the run (before any loader is made).
  static void SetAddonFolder(const std::string& folder);

  // Where a program in `programFolder` (an absolute path without links) finds each piece: the
  // installed layout when its service-library folder is there, else the build tree above it,
  // else the installed layout all the same (so that a failure names the path it looked at).
  struct sLocations
  {
    std::string addonFolder;
    std::string hostLibsFolder;
    std::string replayLibrary;
    bool buildTree = false;
  };
  static sLocations Locate(const std::string& programFolder);

private:
  static const sLocations& Current();
};
}  // namespace VantrelHost
