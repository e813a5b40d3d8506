// The demo host: loads the add-on into the host stand-in with a fresh client folder holding a
// small channel list, creates it, lists its channels, destroys it and prints the host log.
//
//   vantrel-demo [--client-path DIR] [--keep]
//     --client-path DIR  use DIR (its settings file is read or created) instead of a new
//                        temporary folder seeded with two channels
//     --keep             keep the temporary folder

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "AddonLoader.h"

namespace
{
// The <next> counter is 3, one above the ids 1 and 2 that the two seeded channels already use; a
// channel added here needs its own id and a counter above it.
const char* const SEED_SETTINGS =
  "<radio>\n"
  "    <devices>\n"
  "        <device>\n"
  "            <index>-1</index>\n"
  "        </device>\n"
  "    </devices>\n"
  "    <uniqueid>\n"
  "        <next>3</next>\n"
  "    </uniqueid>\n"
  "    <channels>\n"
  "        <channel>\n"
  "            <uniqueid>1</uniqueid>\n"
  "            <freq>95800000.000000</freq>\n"
  "            <name>Vantrel Demo Stereo</name>\n"
  "            <icon></icon>\n"
  "        </channel>\n"
  "        <channel>\n"
  "            <uniqueid>2</uniqueid>\n"
  "            <freq>99900000.000000</freq>\n"
  "            <name>-</name>\n"
  "            <icon></icon>\n"
  "        </channel>\n"
  "    </channels>\n"
  "</radio>\n";

// Reads the whole file through the stream buffer, bytes unchanged. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns 2 so that a wrong command line can be told from the exit code 1 of a failed run.
int Usage(const char* program)
{
  std::cerr << "usage: " << program << " [--client-path DIR] [--keep]\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv)
{
  std::string clientPath;
  bool keep = false;
  for (int i = 1; i < argc; ++i)
  {
    // The value must follow as its own argument. A --client-path in last place fails the bounds
    // test, matches nothing below and ends in the usage text; "--client-path --keep" takes
    // "--keep" as the folder name.
    if (strcmp(argv[i], "--client-path") == 0 && i + 1 < argc)
      clientPath = argv[++i];
    else if (strcmp(argv[i], "--keep") == 0)
      keep = true;
    else
      return Usage(argv[0]);
  }

  // An empty DIR counts as none given, so it also gets a temporary folder.
  bool temporary = clientPath.empty();
  if (temporary)
  {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/vantrel-demo-XXXXXX";
    if (!mkdtemp(folder))
    {
      perror("mkdtemp");
      return 1;
    }
    clientPath = folder;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the add-on is created on the folder.
    std::ofstream(clientPath + "/PVRFMRadioAddonSettings.xml") << SEED_SETTINGS;
  }
  std::cout << "client folder: " << clientPath << "\n";

  // The inner block ends the loader's life before the temporary folder is removed below.
  int exitCode = 0;
  {
    VantrelHost::cAddonLoader addon;
    if (!addon.IsLoaded())
    {
      std::cerr << "cannot load the add-on: " << addon.LoadError() << "\n";
      return 1;
    }
    std::cout << "add-on: " << addon.Pvr().GetBackendName() << " "
              << addon.Pvr().GetBackendVersion() << " (PVR API " << addon.Pvr().GetPVRAPIVersion()
              << ", GUI API " << addon.Pvr().GetGUIAPIVersion() << ")\n";

    ADDON_STATUS status = addon.Create(clientPath);
    std::cout << "ADDON_Create: status " << status << "\n";
    // A failed creation skips the listing and Destroy but still goes on to the settings file and
    // the log, which help to explain the failure.
    if (status != ADDON_STATUS_OK)
      exitCode = 1;
    else
    {
      std::vector<PVR_CHANNEL> channels = addon.ListChannels();
      std::cout << "channels (" << channels.size() << "):\n";
      for (const PVR_CHANNEL& channel : channels)
        std::cout << "  " << channel.iUniqueId << "  " << channel.strChannelName
                  << (channel.strIconPath[0] ? std::string("  icon ") + channel.strIconPath : "")
                  << "\n";
      addon.Destroy();
      std::cout << "ADDON_Destroy: status " << addon.Status() << "\n";
    }
    // Read after Destroy, so the output shows the file as the add-on left it.
    std::cout << "settings file:\n" << ReadFile(clientPath + "/PVRFMRadioAddonSettings.xml");
    std::cout << "host log:\n" << addon.Host().LogDump();
  }

  // A folder named on the command line is not removed, with or without --keep.
  if (temporary && !keep)
  {
    std::string settings = clientPath + "/PVRFMRadioAddonSettings.xml";
    // rmdir takes only an empty folder, so the settings file has to go first; anything else left
    // inside keeps the folder in place.
    unlink(settings.c_str());
    rmdir(clientPath.c_str());
  }
  return exitCode;
}
