#pragma once
// A path as the program may use it: its folder opened (the descriptor stays, so that a folder
// renamed or replaced meanwhile cannot send a later create or rename elsewhere) and the name
// the path stands for in it. A symbolic link is followed only while it leads to another name in
// the same folder (a chain of such links too) and ends at a regular file or at nothing (a file
// yet to be made); a link to a folder, a device, a file in another folder, or a loop is refused
// with the reason, so nothing outside the folder is ever written, renamed or moved through it.

#include <sys/stat.h>

#include <string>

namespace VantrelFm
{
class cFolderEntry
{
public:
  enum eKind
  {
    eMissing,  // nothing there yet
    eRegular,  // a regular file
    eFolder,
    eStream,  // a character device or a FIFO, named itself (not through a link)
    eOther,   // a block device or a socket
  };

  cFolderEntry() = default;
  ~cFolderEntry();  // closes the folder
  cFolderEntry(const cFolderEntry&) = delete;
  cFolderEntry& operator=(const cFolderEntry&) = delete;

  // Opens the folder of `path` and finds what the path stands for. False with a reason that
  // names the path: the folder cannot be opened, or the path is a link that leads anywhere but
  // to a regular file (or nothing) in the same folder.
  bool Resolve(const std::string& path, std::string& error);

  int Folder() const { return m_Folder; }
  const std::string& FolderPath() const { return m_FolderPath; }
  // The entry's name in the folder: the path's own, or the name its links lead to.
  const std::string& Name() const { return m_Name; }
  // FolderPath() + "/" + Name().
  std::string Path() const;
  eKind Kind() const { return m_Kind; }
  // The entry's status (not a link's); only meaningful when it is not missing.
  const struct stat& Info() const { return m_Info; }
  bool ThroughLink() const { return m_ThroughLink; }

  // What a kind is called in messages ("a folder", "a device").
  static const char* Describe(const struct stat& info);

private:
  void Close();

  int m_Folder = -1;
  std::string m_FolderPath;
  std::string m_Name;
  eKind m_Kind = eMissing;
  struct stat m_Info = {};
  bool m_ThroughLink = false;
};
}  // namespace VantrelFm
