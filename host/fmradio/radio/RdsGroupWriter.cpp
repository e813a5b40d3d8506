/*
 * Picks the RDS group lines out of the add-on's log and rewrites them into an output file. Open
 * fixes the log position to read from, Take moves it forward and passes each new entry through
 * Convert, and Close takes once more before it commits the file. A null m_File means not open, and
 * Take and Close then do nothing.
 */
#include "RdsGroupWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace VantrelFm
{
namespace
{
const char PREFIX[] = "RDS group ";

// Four hexadecimal digits at text; the block in upper case.
bool Block(const char* text, std::string& out)
{
  // Stops at the first character that is no hex digit, the terminating zero included, so a short
  // text is not read past its end. On false, out may hold part of a block.
  for (int i = 0; i < 4; ++i)
  {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex)
      return false;
    out += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
  }
  return true;
}
}  // namespace

cRdsGroupWriter::~cRdsGroupWriter() { Discard(); }

void cRdsGroupWriter::Discard()
{
  m_Output.Discard();
  m_File = nullptr;
}

bool cRdsGroupWriter::Open(const std::string& path, uint64_t logMark, std::string& error)
{
  if (!m_Output.Open(path, "--rds-groups", error))
    return false;
  m_File = m_Output.Stream();
  if (!m_File)
  {
    error = "cannot write " + path + ": " + std::strerror(errno);
    m_Output.Discard();
    return false;
  }
  m_Path = path;
  m_Mark = logMark;
  // m_Start and m_End keep their values, so a time window set before Open holds.
  m_Groups = m_Lost = 0;
  return true;
}

bool cRdsGroupWriter::Convert(const std::string& logText, std::string& line, double start,
                              double end)
{
  // "RDS group XXXX XXXX XXXX XXXX at T s"
  const size_t prefix = sizeof(PREFIX) - 1;
  if (logText.compare(0, prefix, PREFIX) != 0 || logText.size() < prefix + 4 * 5 + 3)
    return false;
  const char* text = logText.c_str() + prefix;
  std::string blocks;
  for (int b = 0; b < 4; ++b, text += 5)
  {
    if (!Block(text, blocks))
      return false;
    if (text[4] != ' ')
      return false;
    if (b < 3)
      blocks += ' ';
  }
  if (std::strncmp(text, "at ", 3) != 0)
    return false;
  char* after = nullptr;
  // With start 2.0, "at 12.345 s" is written as " @10.345"; a group at 1.5 s gives -0.5 and is
  // left out.
  const double time = std::strtod(text + 3, &after) - start;
  if (after == text + 3 || !std::isfinite(time) || std::strcmp(after, " s") != 0 || time < 0.0 ||
      time > end)
    return false;
  char stamp[40];
  std::snprintf(stamp, sizeof(stamp), " @%.3f", time);
  line = blocks + stamp;
  return true;
}

void cRdsGroupWriter::Take(const VantrelHost::cHostRecorder& host)
{
  if (!m_File)
    return;
  uint64_t forgotten = 0;
  const std::vector<VantrelHost::sLogEntry> entries = host.LogEntriesSince(m_Mark, &forgotten);
  // From mark 100, 5 forgotten and 20 returned entries lead to 125. Without the forgotten ones the
  // next call would return entries already written.
  m_Mark += forgotten + entries.size();
  m_Lost += forgotten;
  std::string line;
  for (const VantrelHost::sLogEntry& entry : entries)
    if (Convert(entry.text, line, m_Start, m_End))
    {
      std::fprintf(m_File, "%s\n", line.c_str());
      ++m_Groups;
    }
}

bool cRdsGroupWriter::Close(const VantrelHost::cHostRecorder& host, std::string& error)
{
  if (!m_File)
    return true;
  Take(host);
  // The stream's error flag stays set once a write has failed, so this one test covers the writes
  // of earlier Take calls too.
  const bool failed = std::ferror(m_File) != 0;
  m_File = nullptr;
  std::string reason;
  if (failed)
    m_Output.Discard();
  if (failed || !m_Output.Commit(reason))
  {
    error = "cannot write the RDS groups to " + m_Path + (failed ? "" : ": " + reason);
    return false;
  }
  // The file is already in place here. m_Lost counts log lines of whatever kind, so it is not a
  // number of missing groups.
  if (m_Lost > 0)
  {
    error = std::to_string(m_Lost) + " lines of the add-on's log went before their RDS groups " +
            "could be written to " + m_Path;
    return false;
  }
  return true;
}
}  // namespace VantrelFm
