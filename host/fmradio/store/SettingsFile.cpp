/*
 * Reads, checks and edits the channel list that the add-on keeps as XML in a settings folder. Load
 * is the gate for the content: it reads through cSettingsStore and accepts only a document with a
 * <radio> root, which the other methods then use without testing for null. Read lists the
 * channels, while a rename is Load, NameChannel and Save in turn, as NameChannel touches only the
 * document in memory. Check sorts the file into states, so that a caller can tell one that may be
 * moved by KeepAside from one that must be left alone.
 */
#include "SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tinyxml.h>
#include <unordered_set>

#include "FolderEntry.h"
#include "SettingsStore.h"
#include "XMLUtils.h"

namespace VantrelFm
{
const char* const cSettingsFile::FILE_NAME = "PVRFMRadioAddonSettings.xml";

namespace
{
const char* ChildText(const TiXmlElement& element, const char* tag)
{
  // Null means there is no such element, "" that it holds no text. The text belongs to the
  // document and goes with it.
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
  // Takes the payload bits of the lead byte and adds six for each continuation byte. E2 82 AC
  // gives 2, then 0x82, then 0x20AC, the euro sign. ASCII control characters pass here; CheckName
  // refuses them itself.
  const size_t n = text.size();
  for (size_t i = 0; i < n;)
  {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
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
    // Smallest code that needs each length, indexed by length. E0 80 80 decodes to 0, below 0x800,
    // and is refused as overlong.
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
  // The order matters: first what the entry is, then whether it may be opened, and only then its
  // content. eUnreadable thus means a regular file that could be opened but failed to load.
  cFolderEntry entry;
  if (!entry.Resolve(m_Path, reason))
    return eRefused;
  switch (entry.Kind())
  {
    case cFolderEntry::eMissing:
      return eMissing;
    case cFolderEntry::eRegular:
      break;
    default:
      reason = m_Path + " is " + cFolderEntry::Describe(entry.Info()) +
               ", not a settings file: move it away (nothing was changed)";
      return eRefused;
  }
  // A file this user may not read is no broken file: nothing is moved or replaced.
  const int fd =
    openat(entry.Folder(), entry.Name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // O_NOFOLLOW makes the open fail if the name has become a link since Resolve, and O_NONBLOCK
  // keeps it from hanging on a FIFO.
  if (fd < 0)
  {
    reason = "cannot read " + m_Path + ": " + strerror(errno) + " (nothing was changed)";
    return eRefused;
  }
  // Only the right to open counts here; Load reads the file again by its path.
  close(fd);
  TiXmlDocument document;
  if (!Load(document, reason))
    return eUnreadable;
  return eReadable;
}

std::string cSettingsFile::KeptName() const
{
  cFolderEntry entry;
  std::string ignored;
  return cSettingsStore::KeptName(entry.Resolve(m_Path, ignored) ? entry.Path() : m_Path);
}

bool cSettingsFile::KeepAside(std::string& keptAs, std::string& error) const
{
  cFolderEntry entry;
  std::string reason;
  if (entry.Resolve(m_Path, reason) && entry.Kind() == cFolderEntry::eRegular)
  {
    // keptAs is set before the move is tried, so it tells something only when the result is true.
    // An empty name is reported as EEXIST.
    keptAs = cSettingsStore::KeptName(entry.Path());
    const size_t slash = keptAs.rfind('/');
    const std::string keptName = slash == std::string::npos ? keptAs : keptAs.substr(slash + 1);
    // Both names are relative to the same open folder, so the move stays within it. renameat
    // replaces an existing target, so the name from KeptName has to be unused.
    if (keptAs.empty())
      reason = strerror(EEXIST);
    else if (renameat(entry.Folder(), entry.Name().c_str(), entry.Folder(), keptName.c_str()) == 0)
      return true;
    else
      reason = strerror(errno);
  }
  else if (reason.empty())
    reason = "it is no regular file";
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
  // The callers dereference RootElement() without a test and rely on this one.
  const TiXmlElement* root = document.RootElement();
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
  // The add-on's rules: an id that is a number other than 0, and a frequency.
  int id = 0;
  // A float steps by 8 Hz between about 67 and 134 MHz, and multiples of 10 kHz are multiples of
  // 16, so 99950000 is held exactly.
  float frequency = 0.0f;
  if (!XMLUtils::GetInt(&channel, "uniqueid", id) || id == 0 ||
      !XMLUtils::GetFloat(&channel, "freq", frequency))
    return false;
  // stored is written only after both required values were read; a missing name leaves stored.name
  // as it was.
  stored.uniqueId = id;
  stored.frequencyHz = frequency;
  if (const char* name = ChildText(channel, "name"))
    stored.name = name;
  return true;
}

bool cSettingsFile::Read(std::vector<sStoredChannel>& channels, std::string& error,
                         int* unusable) const
{
  channels.clear();
  if (unusable)
    *unusable = 0;
  TiXmlDocument document;
  if (!Load(document, error))
    return false;
  // A file without <channels> is an empty list, not an error.
  const TiXmlElement* list = document.RootElement()->FirstChildElement("channels");
  std::unordered_set<int32_t> ids;
  for (const TiXmlElement* channel = list ? list->FirstChildElement() : nullptr; channel;
       channel = channel->NextSiblingElement())
  {
    // As the add-on loads them: the first entry of an id.
    sStoredChannel stored;
    // The id is entered only when the channel is usable, so a broken entry does not block a later
    // good one. Ids 5, 0, 5 give one channel and two unusable entries.
    if (ReadChannel(*channel, stored) && ids.insert(stored.uniqueId).second)
      channels.push_back(stored);
    else if (unusable)
      ++*unusable;
  }
  return true;
}

TiXmlElement* cSettingsFile::FindChannel(TiXmlDocument& document, int32_t uniqueId,
                                         std::string& error) const
{
  // Needs a document that passed Load. Same rules and order as Read, so of two entries with one id
  // it finds the one Read lists. The pointer is owned by the document.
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
  // Counts bytes, not characters: an accented letter of two bytes counts twice.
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
  // unsigned char is needed: as negative signed values the bytes from 0x80 on would be below 0x20,
  // and names with accents would be refused.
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

bool cSettingsFile::NameChannel(TiXmlDocument& document, int32_t uniqueId, const std::string& name,
                                std::string& error) const
{
  if (!CheckName(name, error))
    return false;
  TiXmlElement* found = FindChannel(document, uniqueId, error);
  if (!found)
    return false;
  TiXmlElement* nameElement = found->FirstChildElement("name");
  // InsertEndChild stores a copy and returns it, so the text below goes into the document and not
  // into the temporary.
  if (!nameElement)
    nameElement = found->InsertEndChild(TiXmlElement("name"))->ToElement();
  // Old content goes first, or the new name would be added behind it.
  nameElement->Clear();
  nameElement->InsertEndChild(TiXmlText(name));
  return true;
}

int cSettingsFile::Deemphasis() const
{
  TiXmlDocument document;
  std::string error;
  if (!Load(document, error))
    return 50;
  const TiXmlElement* reception = document.RootElement()->FirstChildElement("reception");
  const TiXmlElement* value = reception ? reception->FirstChildElement("deemphasis") : nullptr;
  // Only the exact text "75" gives 75; a missing element, other text or a file that does not load
  // gives 50.
  return value && value->GetText() && strcmp(value->GetText(), "75") == 0 ? 75 : 50;
}
}  // namespace VantrelFm
