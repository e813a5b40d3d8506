/*
 * Reads a channel list from an XML file and changes the name of one channel in it. Reading and
 * renaming both parse the file afresh through the same loader, so no parsed content is kept
 * between calls and only the path is shared. A rename checks the name first, edits the parsed
 * tree, saves it beside the original and then renames it over the original.
 */
#include "SettingsFile.h"

#include <cstdio>
#include <cstdlib>
#include <tinyxml.h>

namespace VantrelFm
{
const char* const cSettingsFile::FILE_NAME = "PVRFMRadioAddonSettings.xml";

namespace
{
// Null means the tag is missing, while a tag without text gives an empty string, so callers can
// tell the two apart and never get null for a tag that exists. The text belongs to the document
// and is valid only as long as that is.
const char* ChildText(const TiXmlElement* element, const char* tag)
{
  const TiXmlElement* child = element->FirstChildElement(tag);
  if (!child)
    return nullptr;
  const char* text = child->GetText();
  return text ? text : "";
}

// After true the root element exists, which is why the callers use RootElement() without a check
// of their own.
bool LoadDocument(const std::string& path, TiXmlDocument& document, std::string& error)
{
  if (!document.LoadFile(path.c_str()))
  {
    error = "cannot read " + path + ": " + document.ErrorDesc();
    return false;
  }
  const TiXmlElement* root = document.RootElement();
  if (!root || std::string(root->Value()) != "radio")
  {
    error = path + " is not a channel list (no <radio> element)";
    return false;
  }
  return true;
}
}  // namespace

cSettingsFile::cSettingsFile(const std::string& folder)
  : m_Path(folder + "/" + FILE_NAME)
{
}

bool cSettingsFile::Read(std::vector<sStoredChannel>& channels, std::string& error) const
{
  channels.clear();
  TiXmlDocument document;
  if (!LoadDocument(m_Path, document, error))
    return false;
  const TiXmlElement* list = document.RootElement()->FirstChildElement("channels");
  // A list without a <channels> element counts as empty, not as an error.
  if (!list)
    return true;
  for (const TiXmlElement* channel = list->FirstChildElement("channel"); channel;
       channel = channel->NextSiblingElement("channel"))
  {
    // A missing tag leaves the default: a channel without <freq> is still listed, at 0 Hz.
    sStoredChannel stored;
    if (const char* id = ChildText(channel, "uniqueid"))
      stored.uniqueId = static_cast<int32_t>(strtol(id, nullptr, 10));
    if (const char* frequency = ChildText(channel, "freq"))
      stored.frequencyHz = strtod(frequency, nullptr);
    if (const char* name = ChildText(channel, "name"))
      stored.name = name;
    channels.push_back(stored);
  }
  return true;
}

bool cSettingsFile::CheckName(const std::string& name, std::string& error)
{
  if (name.empty() || name.find_first_not_of(' ') == std::string::npos)
  {
    error = "the channel name is empty";
    return false;
  }
  if (name.size() > MAX_NAME)
  {
    error = "the channel name is longer than " + std::to_string(MAX_NAME) + " bytes";
    return false;
  }
  // Taken as unsigned char, since bytes of UTF-8 letters (0x80 and up) would be negative in a
  // signed char and fall below 0x20.
  for (unsigned char c : name)
  {
    if (c < 0x20 || c == 0x7F)
    {
      error = "the channel name holds a control character";
      return false;
    }
  }
  return true;
}

bool cSettingsFile::SetChannelName(int32_t uniqueId, const std::string& name,
                                   std::string& error) const
{
  if (!CheckName(name, error))
    return false;
  TiXmlDocument document;
  if (!LoadDocument(m_Path, document, error))
    return false;
  TiXmlElement* list = document.RootElement()->FirstChildElement("channels");
  TiXmlElement* found = nullptr;
  // Ends at the first match, so a later channel with the same id keeps its name.
  for (TiXmlElement* channel = list ? list->FirstChildElement("channel") : nullptr;
       channel && !found; channel = channel->NextSiblingElement("channel"))
  {
    const char* id = ChildText(channel, "uniqueid");
    if (id && strtol(id, nullptr, 10) == uniqueId)
      found = channel;
  }
  if (!found)
  {
    error = "no channel with id " + std::to_string(uniqueId) + " in " + m_Path;
    return false;
  }
  TiXmlElement* nameElement = found->FirstChildElement("name");
  // InsertEndChild stores a copy and returns it; the edit below must go to that copy, not to the
  // temporary.
  if (!nameElement)
    nameElement = found->InsertEndChild(TiXmlElement("name"))->ToElement();
  nameElement->Clear();
  nameElement->InsertEndChild(TiXmlText(name));

  // In the same folder, so that rename() stays within one file system and a failed save leaves the
  // old list whole.
  const std::string temporary = m_Path + ".tmp";
  if (!document.SaveFile(temporary.c_str()))
  {
    error = "cannot write " + temporary;
    remove(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), m_Path.c_str()) != 0)
  {
    error = "cannot replace " + m_Path;
    remove(temporary.c_str());
    return false;
  }
  return true;
}
}  // namespace VantrelFm
