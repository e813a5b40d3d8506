#pragma once
// Where the program's words go. Messages (status lines, RDS, results, JSON lines) go to
// standard output, or to standard error when standard output carries audio (--raw). Errors go
// to standard error. A progress line is drawn on standard error only when it is a terminal, and
// is cleared before a message is written to the same terminal and drawn again after it.
// When the reader of the messages goes away (`fmradio play | head -1`), the console notices at
// the next message or check, and the command ends with one line saying so.

#include <cstdio>
#include <functional>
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
  // A line typed on standard input (without its newline), waiting until it comes; false at the
  // end of the input or once `stop` says so (checked at least ten times a second).
  static bool ReadAnswer(std::string& answer, const std::function<bool()>& stop);
  // Replaces the progress line (nothing when standard error is not a terminal).
  void Progress(const std::string& text);
  void EndProgress();
  bool ShowsProgress() const { return m_ProgressTerminal; }

  // True once the messages' stream takes no more: a message could not be written, or it is a
  // pipe whose reader has gone (asked of the pipe, so that a command with nothing to write yet
  // ends too).
  bool OutputClosed();
  // True once a message could not be written: what the command told did not all arrive.
  bool WriteFailed() const;
  // The line that tells it ("standard output was closed by its reader").
  std::string OutputClosedReason() const;
  // A line of the command's own on `stream` (decode's RDS elements), flushed; a failure on the
  // messages' stream counts as above. False when it could not be written.
  bool WriteLine(FILE* stream, const std::string& line);

private:
  void ClearProgressLocked();
  // Notes a failed write on `stream` (under the lock).
  bool CheckWrittenLocked(FILE* stream);

  mutable std::mutex m_Lock;
  FILE* m_Messages = stdout;
  bool m_ProgressTerminal = false;
  bool m_SameTerminal = false;  // messages and progress share one terminal
  std::string m_Progress;
  bool m_WatchPipe = false;  // the messages' stream is a pipe: its reader can go
  int m_ClosedErrno = 0;     // why the messages' stream failed (0 while it works)
  bool m_WriteFailed = false;
};
}  // namespace VantrelFm
