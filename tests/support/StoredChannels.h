#pragma once
// The channels of a settings file as a reader of the file sees them (parsed with TinyXML,
// independently of the receiver's own loading code).

#include <string>
#include <vector>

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

// A settings file with the given channels (frequency in Hz, name) and unique-id counter.
std::string SettingsWithChannels(const std::vector<sStoredChannel>& channels, int nextUniqueId);
