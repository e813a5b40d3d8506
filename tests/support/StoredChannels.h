#pragma once
// Settings files for the tests: one builder for every test that writes a file (from channel
// records, or from raw XML pieces where the content itself is under test), and a reader that
// sees a written file as a reader of the file does (parsed with TinyXML, independently of the
// receiver's own loading code).

#include <string>
#include <vector>

namespace TestSettings
{
struct sStoredChannel
{
  int uniqueId = 0;
  double frequency = 0.0;  // Hz, as written
  std::string name;
  std::string icon;
};

struct sStoredSettings
{
  bool parsed = false;
  int nextUniqueId = 0;
  std::vector<sStoredChannel> channels;
};

sStoredSettings ReadStoredSettings(const std::string& path);

// One "channel" element from raw texts: an empty id or frequency leaves its element out; name
// and icon are inserted as they are (markup included).
std::string ChannelXml(const std::string& id, const std::string& freq, const std::string& name,
                       const std::string& icon = "");
// A whole file around raw channel elements; `uniqueId` is the raw "uniqueid" element (or "").
std::string SettingsXml(const std::string& channels,
                        const std::string& uniqueId = "<uniqueid><next>9</next></uniqueid>",
                        int deviceIndex = 0);
// A file with the given channels (names and icons escaped) and unique-id counter.
std::string SettingsWithChannels(const std::vector<sStoredChannel>& channels, int nextUniqueId,
                                 int deviceIndex = 0);
}  // namespace TestSettings
