#pragma once
// The general library's log as the stand-in host keeps it: the most recent MAX_LOG_LINES lines
// (each cut at MAX_LOG_TEXT bytes), the older ones counted, so that an add-on that logs without
// pause cannot exhaust memory; optionally echoed to a stream or a file as they come. Every member
// is thread-safe.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace VantrelHost
{
struct sLogEntry
{
  int level;
  std::string text;
};

class cHostLog
{
public:
  static constexpr size_t MAX_LOG_LINES = 2000;
  static constexpr size_t MAX_LOG_TEXT = 16384;  // the add-on formats into a buffer of this size

  // The environment variable VANTREL_HOST_LOG chooses the initial echo: "stderr", or the path of
  // a file to append to.
  cHostLog();
  cHostLog(const cHostLog&) = delete;
  cHostLog& operator=(const cHostLog&) = delete;

  // Forgets every line (the echo setting stays).
  void Reset();

  void Log(int level, const char* text);
  // The lines kept, oldest first.
  std::vector<sLogEntry> LogEntries() const;
  // Lines logged since Reset, kept or not; a mark for LogEntriesSince.
  uint64_t LogCount() const;
  // Lines logged since Reset that are no longer kept.
  uint64_t LogLinesForgotten() const;
  // The kept lines logged after `mark` (a LogCount() value); `forgotten` (may be null) tells
  // how many lines after the mark are no longer kept.
  std::vector<sLogEntry> LogEntriesSince(uint64_t mark, uint64_t* forgotten = nullptr) const;
  // True when a line with exactly this level and text was logged.
  bool HasLog(int level, const std::string& text) const;
  // Number of lines at a level whose text contains `part`.
  size_t CountLog(int level, const std::string& part) const;
  // Every line as "[level] text\n".
  std::string LogDump() const;
  // Log lines are also written to this stream (null: memory only).
  void SetLogEcho(FILE* stream);
  bool SetLogFile(const std::string& path);

private:
  void SetLogEchoLocked(FILE* stream);

  mutable std::mutex m_Lock;
  std::deque<sLogEntry> m_Log;
  uint64_t m_LogTotal = 0;  // lines logged since Reset
  FILE* m_LogEcho = nullptr;
  FILE* m_LogFile = nullptr;  // owned when the echo goes to a file
};
}  // namespace VantrelHost
