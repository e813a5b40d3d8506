#pragma once
// A file written whole or not at all. Its content goes to a new temporary file in the target's
// own folder ("<name>.part-" and a random part); Commit() flushes it to the disk and renames it
// over the target in one step, so that the name holds the previous file until the new one is
// complete: a kill, a full disk or a failed write leaves the previous file (or none) and never a
// partial file under the name. Discard() (and the destructor, without a Commit) removes the
// temporary file. The path is looked up as cFolderEntry does (a link is followed only to a
// regular file in the same folder, whose content is replaced, the link kept); a folder is
// refused; a character device or a pipe named itself (/dev/null) is written directly.
//
// The writer holds an exclusive lock (flock) on its temporary file; one left behind by a
// process that was killed is unlocked and is removed by the next Open of the same name.

#include <cstdio>
#include <string>

#include "FolderEntry.h"

namespace VantrelFm
{
class cOutputFile
{
public:
  static const char* const TEMPORARY_MARK;  // ".part-"

  cOutputFile() = default;
  ~cOutputFile();  // discards what was not committed
  cOutputFile(const cOutputFile&) = delete;
  cOutputFile& operator=(const cOutputFile&) = delete;

  // Whether `path` may be written (see above), without creating anything; the reason when not.
  static bool Check(const std::string& path, const char* what, std::string& error);
  // Creates the temporary file (or opens the device). False with the reason; `what` names the
  // option in messages ("--out").
  bool Open(const std::string& path, const char* what, std::string& error);
  bool IsOpen() const { return m_Fd >= 0; }
  // The descriptor to write to (the temporary file's).
  int Fd() const { return m_Fd; }
  // A stdio stream on it (made once; Commit and Discard close it).
  FILE* Stream();
  // Makes the content the target's: flushes the stream, syncs the file, gives it the previous
  // file's permissions and renames it over the target. False with the reason; the temporary
  // file is then removed and the target left as it was.
  bool Commit(std::string& error);
  // Removes the temporary file; the target stays as it was.
  void Discard();
  // The name given to Open.
  const std::string& Path() const { return m_Path; }

  // Removes the temporary files of `name` in the folder that no process holds; how many went.
  static int RemoveLeftovers(int folder, const std::string& name);

private:
  void CloseStream();

  cFolderEntry m_Entry;
  std::string m_Path;
  std::string m_Temporary;  // the temporary file's name in the folder; empty when direct
  int m_Fd = -1;
  FILE* m_Stream = nullptr;
};
}  // namespace VantrelFm
