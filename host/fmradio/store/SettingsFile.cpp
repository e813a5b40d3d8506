/*
 * Reads and edits the channel list in the add-on's XML settings file. Reading and writing go
 * through cSettingsStore, and Load adds the check that the root element is <radio>. The edits
 * share one path: LoadChannel parses the file and finds the channel, the element is changed in
 * memory, and Save writes the whole document back. Nothing is cached between calls, so each one
 * works on the file as it is on disk.
 */
#include "SettingsFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>

#include "SettingsStore.h"

namespace VantrelFm
{
const char* const cSettingsFile::FILE_NAME = "PVRFMRadioAddonSettings.xml";

namespace
{
// Tells a missing tag (null) from one without text (""), so that callers can leave a default alone
// in the first case.
const char* ChildText(const TiXmlElement& element, const char* tag)
{
  const TiXmlElement* child = element.FirstChildElement(tag);
  if (!child)
    return nullptr;
  const char* text = child->GetText();
  return text ? text : "";
}

// Whether a name is well-formed UTF-8 of characters XML allows in text: no overlong forms,
// no surrogates, nothing above U+10FFFF, not U+FFFE or U+FFFF.
bool IsXmlUtf8(const std::string& text)
{
  const size_t n = text.size();
  for (size_t i = 0; i < n;)
  {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    // The lead byte sets the length and supplies the top bits. 0xC0 and 0xC1 are left out because
    // they could only start overlong forms, and leads above 0xF4 would pass U+10FFFF.
    if (lead < 0x80)
      length = 1, code = lead;
    else if (lead >= 0xC2 && lead <= 0xDF)
      length = 2, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
      length = 3, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
      length = 4, code = lead & 0x07u;
    else
      return false;
    if (i + length > n)
      return false;
    for (size_t k = 1; k < length; ++k)
    {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u)
        return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // The smallest code that needs each length, indexed by that length. E0 80 80 decodes to 0,
    // below 0x800 for three bytes, and is refused as overlong; C3 A9 gives 0xE9 and passes.
    const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < lowest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code == 0xFFFE || code == 0xFFFF)
      return false;
    i += length;
  }
  return true;
}
}  // namespace

cSettingsFile::cSettingsFile(const std::string& folder)
  : m_Path(folder + "/" + FILE_NAME)
{
}

cSettingsFile::eState cSettingsFile::Check(std::string& reason) const
{
  struct stat info;
  // lstat looks at the link itself and stat at what it leads to; together they tell an absent file
  // from a link that cannot be followed.
  if (lstat(m_Path.c_str(), &info) != 0)
    return eMissing;
  if (stat(m_Path.c_str(), &info) != 0)
  {
    if (errno == ENOENT)
      return eMissing;  // a link to a file yet to be made
    reason = "cannot read " + m_Path + ": " + strerror(errno);
    return eUnreadable;
  }
  TiXmlDocument document;
  if (!Load(document, reason))
    return eUnreadable;
  return eReadable;
}

// Tells the name without moving anything; its handling of a link loop has to match KeepAside, or
// the name told would differ from the one used.
std::string cSettingsFile::KeptName() const
{
  // A link loop leads to no file: the link itself goes aside.
  struct stat info;
  const bool loop = stat(m_Path.c_str(), &info) != 0 && errno == ELOOP;
  return cSettingsStore::KeptName(loop ? m_Path : cSettingsStore::FollowLinks(m_Path));
}

bool cSettingsFile::KeepAside(std::string& keptAs, std::string& error) const
{
  struct stat info;
  std::string reason;
  if (stat(m_Path.c_str(), &info) != 0 && errno == ELOOP)
  {
    keptAs = cSettingsStore::KeptName(m_Path);
    if (!keptAs.empty() && rename(m_Path.c_str(), keptAs.c_str()) == 0)
      return true;
    // An empty name means none was to be had and rename was not tried, so errno would say nothing
    // about it.
    reason = keptAs.empty() ? strerror(EEXIST) : strerror(errno);
  }
  else if (cSettingsStore(m_Path).KeepAside(keptAs, reason))
    return true;
  error = "cannot move " + m_Path + " aside: " + reason;
  return false;
}

bool cSettingsFile::Load(TiXmlDocument& document, std::string& error) const
{
  cSettingsStore store(m_Path);
  std::string reason;
  if (!store.Read(document, reason))
  {
    error = "cannot read " + m_Path + ": " + reason;
    return false;
  }
  const TiXmlElement* root = document.RootElement();
  // Well-formed XML of another kind is refused here, which also keeps the edits from writing over
  // it.
  if (!root || strcmp(root->Value(), "radio") != 0)
  {
    error = m_Path + " is not a channel list (no <radio> element)";
    return false;
  }
  return true;
}

bool cSettingsFile::Save(const TiXmlDocument& document, std::string& error) const
{
  std::string reason;
  if (cSettingsStore(m_Path).Save(document, reason))
    return true;
  error = reason;
  return false;
}

bool cSettingsFile::ReadChannel(const TiXmlElement& channel, sStoredChannel& stored)
{
  const char* id = ChildText(channel, "uniqueid");
  if (!id)
    return false;
  // atoi gives 0 for text that is no number, so such an id counts as none and the result is false.
  // Frequency and name are optional and keep their defaults when the tag is missing.
  stored.uniqueId = atoi(id);
  if (const char* frequency = ChildText(channel, "freq"))
    stored.frequencyHz = strtod(frequency, nullptr);
  if (const char* name = ChildText(channel, "name"))
    stored.name = name;
  return stored.uniqueId != 0;
}

bool cSettingsFile::Read(std::vector<sStoredChannel>& channels, std::string& error) const
{
  channels.clear();
  TiXmlDocument document;
  if (!Load(document, error))
    return false;
  // A file without <channels> is an empty list, not an error. Entries without a usable id are
  // skipped.
  const TiXmlElement* list = document.RootElement()->FirstChildElement("channels");
  for (const TiXmlElement* channel = list ? list->FirstChildElement() : nullptr; channel;
       channel = channel->NextSiblingElement())
  {
    sStoredChannel stored;
    if (ReadChannel(*channel, stored))
      channels.push_back(stored);
  }
  return true;
}

// The element returned belongs to `document`, which must outlive its use. With duplicate ids the
// first one in the file is taken.
TiXmlElement* cSettingsFile::LoadChannel(TiXmlDocument& document, int32_t uniqueId,
                                         std::string& error) const
{
  if (!Load(document, error))
    return nullptr;
  TiXmlElement* list = document.RootElement()->FirstChildElement("channels");
  for (TiXmlElement* channel = list ? list->FirstChildElement() : nullptr; channel;
       channel = channel->NextSiblingElement())
  {
    sStoredChannel stored;
    if (ReadChannel(*channel, stored) && stored.uniqueId == uniqueId)
      return channel;
  }
  error = "no channel with id " + std::to_string(uniqueId) + " in " + m_Path;
  return nullptr;
}

bool cSettingsFile::CheckName(const std::string& name, std::string& error)
{
  if (name.empty() || name.find_first_not_of(' ') == std::string::npos)
  {
    error = "the channel name is empty";
    return false;
  }
  // The limit counts bytes, so letters that take several in UTF-8 use it up faster.
  if (name.size() > MAX_NAME)
  {
    error = "the channel name is longer than " + std::to_string(MAX_NAME) + " bytes";
    return false;
  }
  if (!IsXmlUtf8(name))
  {
    error = "the channel name is not valid UTF-8 text";
    return false;
  }
  // The loop variable must be unsigned: as signed char, the bytes of non-ASCII letters would be
  // negative and pass for control characters.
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
  // Checked before the file is touched, so a refused name changes nothing.
  if (!CheckName(name, error))
    return false;
  TiXmlDocument document;
  TiXmlElement* found = LoadChannel(document, uniqueId, error);
  if (!found)
    return false;
  TiXmlElement* nameElement = found->FirstChildElement("name");
  if (!nameElement)
    nameElement = found->InsertEndChild(TiXmlElement("name"))->ToElement();
  // Drops the old text first; otherwise the new name would be added after it. TinyXML escapes
  // characters such as & when it writes the text.
  nameElement->Clear();
  nameElement->InsertEndChild(TiXmlText(name));
  return Save(document, error);
}

bool cSettingsFile::DeleteChannel(int32_t uniqueId, std::string& error) const
{
  TiXmlDocument document;
  TiXmlElement* found = LoadChannel(document, uniqueId, error);
  if (!found)
    return false;
  // RemoveChild also frees the element, so `found` must not be used after it. The file itself
  // changes only with Save.
  found->Parent()->RemoveChild(found);
  return Save(document, error);
}
}  // namespace VantrelFm
