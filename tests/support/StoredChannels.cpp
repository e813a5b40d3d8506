#include "support/StoredChannels.h"

#include <tinyxml.h>

#include <cstdlib>

namespace
{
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

std::string SettingsWithChannels(const std::vector<sStoredChannel>& channels, int nextUniqueId)
{
  std::string xml = "<radio><devices><device><index>0</index></device></devices><uniqueid><next>" +
                    std::to_string(nextUniqueId) + "</next></uniqueid><channels>";
  for (const sStoredChannel& channel : channels)
    xml += "<channel><uniqueid>" + std::to_string(channel.uniqueId) + "</uniqueid><freq>" +
           std::to_string(channel.frequency) + "</freq><name>" + Escaped(channel.name) +
           "</name><icon>" + Escaped(channel.icon) + "</icon></channel>";
  return xml + "</channels></radio>";
}
