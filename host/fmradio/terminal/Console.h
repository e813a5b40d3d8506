#pragma once
// Where the program's words go. Messages (status lines, RDS, results, JSON lines) go to
// standard output, or to standard error when standard output carries audio (--raw). Errors go
// to standard error. A progress line is drawn on standard error only when it is a terminal, and
// is cleared before a message is written to the same terminal and drawn again after it.

#include <cstdio>
#include <mutex>
#include <string>

namespace VantrelFm
{
class cConsole
{
public:
  cConsole();

  // Messages to standard error from now on (standard output is for audio).
  void MessagesToStderr();
  FILE* MessageStream() const { return m_Messages; }

  // One line (a newline is added).
  void Message(const std::string& line);
  // "fmradio: <text>" on standard error.
  void Error(const std::string& text);
  // A line for the person at the terminal (help, dialog state) on standard error.
  void Note(const std::string& line);
  // Replaces the progress line (nothing when standard error is not a terminal).
  void Progress(const std::string& text);
  void EndProgress();
  bool ShowsProgress() const { return m_ProgressTerminal; }

private:
  void ClearProgressLocked();

  std::mutex m_Lock;
  FILE* m_Messages = stdout;
  bool m_ProgressTerminal = false;
  bool m_SameTerminal = false;  // messages and progress share one terminal
  std::string m_Progress;
};
}  // namespace VantrelFm
