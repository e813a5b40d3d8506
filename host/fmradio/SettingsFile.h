#pragma once
// The add-on's settings file as the command-line host reads it: the stored frequency of each
// channel (the channel records the add-on transfers carry none), and the one change the tuner
// dialog cannot make, the name of a channel. Only used while the add-on is not loaded, since the
// add-on keeps the list in memory and rewrites the whole file on each change.

#include <cstdint>
#include <string>
#include <vector>

namespace VantrelFm
{
struct sStoredChannel
{
  int32_t uniqueId = 0;
  double frequencyHz = 0.0;
  std::string name;
};

class cSettingsFile
{
public:
  static const char* const FILE_NAME;  // "PVRFMRadioAddonSettings.xml"
  // Longest channel name accepted by SetChannelName, in bytes.
  static const size_t MAX_NAME = 64;

  explicit cSettingsFile(const std::string& folder);

  const std::string& Path() const { return m_Path; }

  // The stored channels in file order; false (with the reason) when the file cannot be read.
  bool Read(std::vector<sStoredChannel>& channels, std::string& error) const;
  // Sets the name of the channel with this id and writes the file (through a temporary file
  // renamed over it). False with the reason: no such channel, a name that is empty, too long or
  // holds control characters, or a file that cannot be read or written.
  bool SetChannelName(int32_t uniqueId, const std::string& name, std::string& error) const;

  // Whether a name is acceptable for SetChannelName (reason in `error` when not).
  static bool CheckName(const std::string& name, std::string& error);

private:
  std::string m_Path;
};
}  // namespace VantrelFm
