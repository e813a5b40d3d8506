#pragma once
// The add-on's settings file as the command-line host uses it: the stored frequency of each
// channel (the channel records the add-on transfers carry none), whether the file can be read
// at all, and the changes the tuner dialog cannot make (the name of a channel; the channels a
// scan replaces). Every change goes through the add-on's own store (cSettingsStore): the file is
// rendered in memory, written to a new temporary file beside it (through a link: beside its
// target) and renamed over it, so that a failure or a kill leaves the old file as it was. Only
// used while the add-on is not loaded, since the add-on keeps the list in memory and rewrites the
// whole file on each change.

#include <cstdint>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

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

  enum eState
  {
    eMissing,     // nothing at the path (also a link to a file yet to be made in the folder)
    eReadable,    // a channel list
    eUnreadable,  // a file that was read and is no channel list: not XML, empty, too big
    eRefused,     // what must not be touched: a file that cannot be opened (permissions), a
                  // folder, a device, a link out of the folder or to anything but a file there
  };

  explicit cSettingsFile(const std::string& folder);

  const std::string& Path() const { return m_Path; }

  // What is at the path (links followed only inside the folder: FolderEntry.h); the reason
  // when it cannot be read.
  eState Check(std::string& reason) const;
  // The name an unreadable file is kept under by KeepAside (and by the add-on, which keeps an
  // unreadable file aside when it starts over it).
  std::string KeptName() const;
  // Moves an unreadable file (the file an in-folder link leads to) out of the way under
  // KeptName(), in its folder; the name it got.
  bool KeepAside(std::string& keptAs, std::string& error) const;

  // The stored channels in file order, as the add-on loads them; false (with the reason) when
  // the file cannot be read. `unusable` counts the entries the add-on does not load (no usable
  // id or frequency, an earlier entry's id), which stay in the file as they are.
  bool Read(std::vector<sStoredChannel>& channels, std::string& error,
            int* unusable = nullptr) const;
  // The whole document, for a change saved with Save; false with the reason when the file
  // cannot be read or holds no channel list.
  bool Load(TiXmlDocument& document, std::string& error) const;
  // Replaces the file by the document in one step; false with the reason, the file unchanged.
  bool Save(const TiXmlDocument& document, std::string& error) const;

  // The region's de-emphasis kept in the file, in microseconds: 75 when it says so, else 50
  // (also when the file cannot be read).
  int Deemphasis() const;

  // Sets the name of the channel with this id in a document loaded with Load. False with the
  // reason: no such channel, or a name that CheckName refuses.
  bool NameChannel(TiXmlDocument& document, int32_t uniqueId, const std::string& name,
                   std::string& error) const;
  // Whether a name is acceptable for NameChannel (reason in `error` when not): not empty, at
  // most MAX_NAME bytes, valid UTF-8 (strict readers of the file refuse anything else) without
  // control characters.
  static bool CheckName(const std::string& name, std::string& error);

  // A "channel" element read as the add-on reads it; false when it has no usable id or
  // frequency.
  static bool ReadChannel(const TiXmlElement& channel, sStoredChannel& stored);

private:
  // The "channel" element with this id in a loaded document; null with the reason.
  TiXmlElement* FindChannel(TiXmlDocument& document, int32_t uniqueId, std::string& error) const;

  std::string m_Path;
};
}  // namespace VantrelFm
