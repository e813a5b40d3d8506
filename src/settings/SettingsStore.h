#pragma once
// The settings file on disk, hardened against what a file system and other programs do to it:
// a file that is too big, too deeply nested or not XML is refused before TinyXML parses it; an
// unusable file is kept aside under a name of its own; a save goes to a fresh temporary file
// beside the file (through a symbolic link: beside its target) that is renamed over it, so the
// file is always either the old or the new content. Temporary files left by a process that was
// killed during a save are removed when the file is read again.
//
// The class knows nothing of channels beyond counting the entries of a file it refuses; the
// receiver turns the document into its channel list and logs the reasons given here.

#include <sys/types.h>

#include <string>

class TiXmlDocument;

class cSettingsStore
{
public:
  // The file holds a few elements per channel; anything bigger or deeper is not ours.
  static const off_t MAX_FILE_SIZE = 64 * 1024 * 1024;
  static const int MAX_NESTING = 64;
  // Temporary files are named "<file name>" TEMPORARY_MARK "<random part>".
  static const char* const TEMPORARY_MARK;

  explicit cSettingsStore(std::string path);

  const std::string& Path() const { return m_Path; }

  // Reads the whole file and parses it into `document`. False with a reason when the file
  // cannot be read, is not a regular file, is too big, nests deeper than MAX_NESTING or is not
  // well-formed XML; Exists() and ChannelEntries() then tell more about the refused file.
  bool Read(TiXmlDocument& document, std::string& reason);
  // Whether the last Read found a file at the path.
  bool Exists() const { return m_Exists; }
  // "channel" entries of the last file read ("radio" / "channels" / "channel"), counted
  // without parsing it, so also for a file that Read refused.
  int ChannelEntries() const { return m_ChannelEntries; }

  // Moves the file (the target of a link) out of the way as "<file>.corrupt", or ".corrupt.N"
  // when that exists. False with the reason when it cannot be moved.
  bool KeepAside(std::string& keptAs, std::string& reason) const;
  // The name KeepAside gives `target` now: "<target>.corrupt", or the first ".corrupt.N" that is
  // free; empty when none of them is.
  static std::string KeptName(const std::string& target);

  // Writes the document through a new temporary file renamed over the file (the folders on
  // the way are created when missing). False with the reason; the old file is then unchanged
  // and the temporary file is gone, also when the write ran into the file size limit.
  bool Save(const TiXmlDocument& document, std::string& reason) const;

  // Removes the temporary files of this file (its name, TEMPORARY_MARK, a random part; or the
  // "-<pid>-<sequence>" part of earlier versions) that are older than the add-on's loading into
  // this process: no save of this process can still be writing them. Returns how many went.
  int RemoveStaleTemporaries() const;

  // The path with every symbolic link along it followed (also one pointing to a file that does
  // not exist yet); the path itself when it is no link.
  static std::string FollowLinks(const std::string& path);
  // Nesting depth of the elements of an XML text within `maxDepth`, counted without building a
  // tree (TinyXML parses recursively: a deeply nested file would exhaust the stack). Counts
  // the "channel" entries in `channels` on the way, over the whole text.
  static bool NestingWithin(const std::string& text, int maxDepth, int& channels);

private:
  std::string m_Path;
  bool m_Exists = false;
  int m_ChannelEntries = 0;
};
