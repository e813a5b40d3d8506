/*
 * Edits the settings as an XML tree in memory and writes the result in one save, so a return
 * before that leaves the file as it was. Both editing paths start from the user's settings, or
 * from an empty document when there is no file. ListenFromOwnChannel saves its tree to a separate
 * folder and restarts the host there, while Replace saves to the user's own file. CountInside
 * reads that same user's file even while the host runs elsewhere, and shares its range test with
 * Replace.
 */
#include "ScanStore.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <tinyxml.h>
#include <utility>

#include "XMLUtils.h"

namespace VantrelFm
{
namespace
{
// The channel as the add-on writes its entries.
void AppendChannel(TiXmlNode& list, int32_t id, uint32_t frequencyHz, const std::string& name)
{
  TiXmlElement channel("channel");
  XMLUtils::SetInt(&channel, "uniqueid", id);
  // A float steps by 8 Hz between about 67 and 134 MHz, so frequencies on the 10 kHz raster
  // survive the cast exactly.
  XMLUtils::SetFloat(&channel, "freq", static_cast<float>(frequencyHz));
  XMLUtils::SetString(&channel, "name", name.c_str());
  XMLUtils::SetString(&channel, "icon", "");
  list.InsertEndChild(channel);
}

// The document the add-on writes when it starts without a file.
void EmptySettings(TiXmlDocument& document)
{
  document.Clear();
  TiXmlElement root("radio");
  TiXmlElement devices("devices");
  TiXmlElement device("device");
  XMLUtils::SetInt(&device, "index", -1);
  // InsertEndChild stores a copy, so each element must be complete before it goes into its parent.
  devices.InsertEndChild(device);
  root.InsertEndChild(devices);
  TiXmlElement uniqueId("uniqueid");
  XMLUtils::SetInt(&uniqueId, "next", 0);
  root.InsertEndChild(uniqueId);
  root.InsertEndChild(TiXmlElement("channels"));
  document.InsertEndChild(root);
}

// The user's settings, or those the add-on would start with when there is no file.
bool LoadOrEmpty(const cSettingsFile& file, TiXmlDocument& document, std::string& error)
{
  std::string reason;
  // Only a missing file counts as empty; one that exists but fails the check still goes to Load,
  // so it is not taken for a fresh start.
  if (file.Check(reason) == cSettingsFile::eMissing)
  {
    EmptySettings(document);
    return true;
  }
  return file.Load(document, error);
}

TiXmlElement& ChildOf(TiXmlElement& parent, const char* tag)
{
  TiXmlElement* child = parent.FirstChildElement(tag);
  if (!child)
    child = parent.InsertEndChild(TiXmlElement(tag))->ToElement();
  return *child;
}

void SetValue(TiXmlElement& parent, const char* tag, const std::string& value)
{
  TiXmlElement& element = ChildOf(parent, tag);
  element.Clear();
  element.InsertEndChild(TiXmlText(value));
}
}  // namespace

cScanStore::cScanStore(const std::string& configDir)
  : m_File(configDir)
{
}

bool cScanStore::ListenFromOwnChannel(cRadioHost& host, std::string& error)
{
  TiXmlDocument document;
  if (!LoadOrEmpty(m_File, document, error) || !m_Own.Create("fmradio-scan", error))
    return false;
  // The user's settings (the device to use among them) with one channel instead of theirs.
  TiXmlElement& root = *document.RootElement();
  TiXmlElement& list = ChildOf(root, "channels");
  list.Clear();
  AppendChannel(list, 1, cRadioHost::LOWEST_FREQUENCY,
                NameFor(sScanStation{cRadioHost::LOWEST_FREQUENCY, ""}));
  // Id 1 is taken by the channel just added, so the counter goes on at 2.
  SetValue(ChildOf(root, "uniqueid"), "next", "2");
  return cSettingsFile(m_Own.Path()).Save(document, error) && host.RestartIn(m_Own.Path(), error);
}

bool cScanStore::Inside(double frequencyHz, uint32_t fromHz, uint32_t toHz)
{
  // With 0.1 MHz steps, 100.0 to 101.0 MHz covers 99.95 up to but not including 101.05, so
  // adjoining parts never share a channel.
  const double half = cRadioHost::STEP / 2.0;
  return frequencyHz >= fromHz - half && frequencyHz < toHz + half;
}

size_t cScanStore::CountInside(uint32_t fromHz, uint32_t toHz) const
{
  std::vector<sStoredChannel> channels;
  std::string error;
  m_File.Read(channels, error);
  return static_cast<size_t>(
    std::count_if(channels.begin(), channels.end(), [&](const sStoredChannel& channel) {
      return Inside(channel.frequencyHz, fromHz, toHz);
    }));
}

std::string cScanStore::NameFor(const sScanStation& station)
{
  std::string name = station.name;
  const size_t first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first);
  // For "  ROCK  " the line above leaves "ROCK  " and this erases from index 4. On an empty name
  // npos + 1 wraps to 0, which erases nothing.
  name.erase(name.find_last_not_of(' ') + 1);
  std::string reason;
  if (!name.empty() && cSettingsFile::CheckName(name, reason))
    return name;
  // As the add-on names a channel without a name of its own.
  return "FM " + cRadioHost::Megahertz(station.frequencyHz);
}

bool cScanStore::Replace(uint32_t fromHz, uint32_t toHz, const std::vector<sScanStation>& stations,
                         std::vector<sStoredChannel>& stored, std::string& error) const
{
  stored.clear();
  TiXmlDocument document;
  if (!LoadOrEmpty(m_File, document, error))
    return false;
  TiXmlElement& root = *document.RootElement();
  TiXmlElement& list = ChildOf(root, "channels");

  // The id counter as the add-on reads it, and never an id that is already taken.
  int64_t next = 0;
  if (const TiXmlElement* counter = root.FirstChildElement("uniqueid"))
  {
    const TiXmlElement* value = counter->FirstChildElement("next");
    next = value && value->GetText() ? atoi(value->GetText()) : 0;
    next = next == 0 ? 1 : next;
  }
  int64_t highest = 0;
  int64_t kept = 0;
  for (TiXmlElement* channel = list.FirstChildElement(); channel;)
  {
    // Fetched first because RemoveChild deletes the node. Entries that ReadChannel rejects stay in
    // the list untouched.
    TiXmlElement* following = channel->NextSiblingElement();
    sStoredChannel entry;
    if (cSettingsFile::ReadChannel(*channel, entry))
    {
      if (Inside(entry.frequencyHz, fromHz, toHz))
        list.RemoveChild(channel);
      else
        ++kept;
      // Removed channels count too, so their ids are not given to new stations: ids up to 7 with a
      // counter of 5 continue at 8.
      highest = std::max<int64_t>(highest, entry.uniqueId);
    }
    channel = following;
  }
  if (next == 0)
    next = kept + 1;
  next = std::max(next, highest + 1);
  // Checked in 64 bits before anything is appended; the counter left after the last station must
  // fit as well.
  if (next + static_cast<int64_t>(stations.size()) > INT32_MAX)
  {
    error = "no unique ids left in " + m_File.Path();
    return false;
  }

  for (const sScanStation& station : stations)
  {
    sStoredChannel channel;
    channel.uniqueId = static_cast<int32_t>(next++);
    channel.frequencyHz = station.frequencyHz;
    channel.name = NameFor(station);
    AppendChannel(list, channel.uniqueId, station.frequencyHz, channel.name);
    stored.push_back(std::move(channel));
  }
  SetValue(ChildOf(root, "uniqueid"), "next", std::to_string(next));
  if (m_File.Save(document, error))
    return true;
  // The caller must not see ids that never reached the file.
  stored.clear();
  return false;
}
}  // namespace VantrelFm
