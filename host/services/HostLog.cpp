/*
 * Keeps the newest log lines in a deque and writes each line to the echo stream if one is set.
 * m_LogTotal counts the lines since Reset, so the total minus the deque's size is the position of
 * the oldest line still kept; the marks of LogEntriesSince rest on this. One mutex guards the
 * lines, the total and the echo.
 */
#include "HostLog.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace VantrelHost
{
cHostLog::cHostLog()
{
  const char* echo = getenv("VANTREL_HOST_LOG");
  if (echo && *echo)
  {
    if (strcmp(echo, "stderr") == 0)
      m_LogEcho = stderr;
    else
      SetLogFile(echo);
  }
}

void cHostLog::Reset()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Log.clear();
  m_LogTotal = 0;
}

void cHostLog::Log(int level, const char* text)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // strnlen stops at the limit, so only the kept copy is cut; the echo below writes the whole
  // text.
  std::string kept = text ? std::string(text, strnlen(text, MAX_LOG_TEXT)) : std::string();
  if (m_Log.size() >= MAX_LOG_LINES)
    m_Log.pop_front();
  m_Log.push_back(sLogEntry{level, std::move(kept)});
  ++m_LogTotal;
  if (m_LogEcho)
  {
    fprintf(m_LogEcho, "[addon log %d] %s\n", level, text ? text : "");
    // Flushed line by line, so that the echo is complete up to the last line if the process
    // crashes.
    fflush(m_LogEcho);
  }
}

std::vector<sLogEntry> cHostLog::LogEntries() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return std::vector<sLogEntry>(m_Log.begin(), m_Log.end());
}

uint64_t cHostLog::LogCount() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_LogTotal;
}

uint64_t cHostLog::LogLinesForgotten() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_LogTotal - m_Log.size();
}

std::vector<sLogEntry> cHostLog::LogEntriesSince(uint64_t mark, uint64_t* forgotten) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const uint64_t firstKept = m_LogTotal - m_Log.size();
  // Clamps the mark to the kept range. With 2500 lines logged and 2000 kept, firstKept is 500:
  // mark 300 starts at 500 and reports 200 forgotten, while mark 2600 is cut to 2500 and gives an
  // empty list.
  const uint64_t from = std::min(std::max(mark, firstKept), m_LogTotal);
  if (forgotten)
    *forgotten = mark < firstKept ? firstKept - mark : 0;
  return std::vector<sLogEntry>(m_Log.begin() + static_cast<std::ptrdiff_t>(from - firstKept),
                                m_Log.end());
}

bool cHostLog::HasLog(int level, const std::string& text) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  for (const sLogEntry& entry : m_Log)
    if (entry.level == level && entry.text == text)
      return true;
  return false;
}

size_t cHostLog::CountLog(int level, const std::string& part) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  size_t count = 0;
  for (const sLogEntry& entry : m_Log)
    if (entry.level == level && entry.text.find(part) != std::string::npos)
      ++count;
  return count;
}

std::string cHostLog::LogDump() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  std::string dump;
  for (const sLogEntry& entry : m_Log)
    dump += "[" + std::to_string(entry.level) + "] " + entry.text + "\n";
  return dump;
}

void cHostLog::SetLogEcho(FILE* stream)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  SetLogEchoLocked(stream);
}

bool cHostLog::SetLogFile(const std::string& path)
{
  // Opened before anything is changed, so a path that cannot be opened leaves the current echo
  // running.
  FILE* file = fopen(path.c_str(), "a");
  if (!file)
    return false;
  std::lock_guard<std::mutex> lock(m_Lock);
  // This closes the previous file and clears m_LogFile, so the new file is stored only afterwards;
  // in the other order it would be closed at once.
  SetLogEchoLocked(file);
  m_LogFile = file;
  return true;
}

void cHostLog::SetLogEchoLocked(FILE* stream)
{
  // Closes only a file that SetLogFile opened. stderr or a stream passed to SetLogEcho stays open
  // and belongs to the caller.
  if (m_LogFile)
  {
    fclose(m_LogFile);
    m_LogFile = nullptr;
  }
  m_LogEcho = stream;
}
}  // namespace VantrelHost
