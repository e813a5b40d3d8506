/*
 * Writes and reads settings XML for tests. Writing is layered: SettingsWithChannels() escapes the
 * texts of its records and builds a ChannelXml() element from each, and SettingsXml() wraps them
 * into a whole file. The lower two insert their text arguments unchanged, so a test can also
 * compose unusual content.
 */
#include "support/StoredChannels.h"

#include <tinyxml.h>

#include <cstdlib>

namespace TestSettings
{
namespace
{
// A null parent, a missing child and a child without text all give an empty string, so lookups
// chain without checks and a missing number reads as 0.
std::string ChildText(const TiXmlElement* parent, const char* name)
{
  const TiXmlElement* child = parent ? parent->FirstChildElement(name) : nullptr;
  const char* text = child ? child->GetText() : nullptr;
  return text ? text : "";
}

std::string Escaped(const std::string& text)
{
  std::string out;
  TiXmlBase::EncodeString(text, &out);
  return out;
}
}  // namespace

sStoredSettings ReadStoredSettings(const std::string& path)
{
  sStoredSettings settings;
  TiXmlDocument document;
  if (!document.LoadFile(path.c_str()))
    return settings;
  const TiXmlElement* root = document.RootElement();
  if (!root || root->ValueStr() != "radio")
    return settings;
  // Stays false for an unreadable file or a root other than "radio". It is set before the contents
  // are looked at, so it says nothing about the channels.
  settings.parsed = true;
  settings.nextUniqueId = atoi(ChildText(root->FirstChildElement("uniqueid"), "next").c_str());
  const TiXmlElement* channels = root->FirstChildElement("channels");
  for (const TiXmlElement* channel = channels ? channels->FirstChildElement("channel") : nullptr;
       channel; channel = channel->NextSiblingElement("channel"))
  {
    sStoredChannel stored;
    stored.uniqueId = atoi(ChildText(channel, "uniqueid").c_str());
    stored.frequency = atof(ChildText(channel, "freq").c_str());
    stored.name = ChildText(channel, "name");
    stored.icon = ChildText(channel, "icon");
    settings.channels.push_back(stored);
  }
  return settings;
}

std::string ChannelXml(const std::string& id, const std::string& freq, const std::string& name,
                       const std::string& icon)
{
  std::string xml = "<channel>";
  if (!id.empty())
    xml += "<uniqueid>" + id + "</uniqueid>";
  if (!freq.empty())
    xml += "<freq>" + freq + "</freq>";
  xml += "<name>" + name + "</name><icon>" + icon + "</icon></channel>";
  return xml;
}

std::string SettingsXml(const std::string& channels, const std::string& uniqueId, int deviceIndex)
{
  return "<radio><devices><device><index>" + std::to_string(deviceIndex) +
         "</index></device></devices>" + uniqueId + "<channels>" + channels + "</channels></radio>";
}

std::string SettingsWithChannels(const std::vector<sStoredChannel>& channels, int nextUniqueId,
                                 int deviceIndex)
{
  std::string xml;
  // std::to_string writes a frequency with six decimals, 94.0e6 as 94000000.000000. Names and
  // icons are escaped here because ChannelXml() does not do it.
  for (const sStoredChannel& channel : channels)
    xml += ChannelXml(std::to_string(channel.uniqueId), std::to_string(channel.frequency),
                      Escaped(channel.name), Escaped(channel.icon));
  return SettingsXml(xml, "<uniqueid><next>" + std::to_string(nextUniqueId) + "</next></uniqueid>",
                     deviceIndex);
}
}  // namespace TestSettings
