/*
 * Sends message lines, notes and a progress line to two streams under one mutex, so that lines
 * from different threads do not mix. The progress text stays in m_Progress while it is drawn,
 * which lets Message and Note erase it, print, and draw it again; an empty string means there is
 * none. The first failure of the messages' stream is kept in m_ClosedErrno and never reset, and
 * OutputClosed and OutputClosedReason both answer from it.
 */
#include "Console.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace VantrelFm
{
namespace
{
// True when both descriptors are the same terminal device.
bool SameTerminal(int a, int b)
{
  // st_rdev names the terminal device itself, so descriptors opened separately on one terminal
  // still match.
  struct stat sa;
  struct stat sb;
  return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
}

bool IsPipe(int fd)
{
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// A pipe or socket whose reader has gone reports an error condition to poll, whatever is asked.
bool ReaderGone(int fd)
{
  struct pollfd end = {fd, 0, 0};
  return poll(&end, 1, 0) == 1 && (end.revents & (POLLERR | POLLHUP)) != 0;
}
}  // namespace

cConsole::cConsole()
  : m_ProgressTerminal(isatty(STDERR_FILENO) != 0),
    m_SameTerminal(SameTerminal(STDOUT_FILENO, STDERR_FILENO)),
    m_WatchPipe(IsPipe(STDOUT_FILENO))
{
}

void cConsole::MessagesToStderr()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Messages = stderr;
  m_SameTerminal = m_ProgressTerminal;
  m_WatchPipe = IsPipe(STDERR_FILENO);
}

// Call it with m_Lock held and directly after the write: the reason comes from errno, which
// callers set to 0 beforehand. A failure that left errno at 0 is recorded as EIO, since 0 means
// the stream works.
bool cConsole::CheckWrittenLocked(FILE* stream)
{
  if (!ferror(stream))
    return true;
  if (stream == m_Messages)
  {
    m_WriteFailed = true;
    if (m_ClosedErrno == 0)
      m_ClosedErrno = errno != 0 ? errno : EIO;
  }
  // The stream's error flag stays set until cleared; without this, the next good write would count
  // as failed too.
  clearerr(stream);
  return false;
}

bool cConsole::OutputClosed()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // A reader found gone here sets the reason but not m_WriteFailed, because no message has been
  // lost yet.
  if (m_ClosedErrno == 0 && m_WatchPipe && ReaderGone(fileno(m_Messages)))
    m_ClosedErrno = EPIPE;
  return m_ClosedErrno != 0;
}

bool cConsole::WriteFailed() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_WriteFailed;
}

std::string cConsole::OutputClosedReason() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const char* what = m_Messages == stderr ? "standard error" : "standard output";
  if (m_ClosedErrno == EPIPE)
    return std::string(what) + " was closed by its reader";
  return std::string("cannot write to ") + what + ": " + strerror(m_ClosedErrno);
}

bool cConsole::WriteLine(FILE* stream, const std::string& line)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  errno = 0;
  fputs(line.c_str(), stream);
  fputc('\n', stream);
  fflush(stream);
  return CheckWrittenLocked(stream);
}

void cConsole::ClearProgressLocked()
{
  if (!m_Progress.empty())
  {
    // Carriage return, then the terminal sequence that erases to the end of the line.
    fputs("\r\033[K", stderr);
    fflush(stderr);
  }
}

void cConsole::Message(const std::string& line)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_SameTerminal)
    ClearProgressLocked();
  errno = 0;
  fputs(line.c_str(), m_Messages);
  fputc('\n', m_Messages);
  fflush(m_Messages);
  CheckWrittenLocked(m_Messages);
  if (m_SameTerminal && !m_Progress.empty())
  {
    fputs(m_Progress.c_str(), stderr);
    fflush(stderr);
  }
}

void cConsole::Error(const std::string& text) { Note("fmradio: " + text); }

void cConsole::Note(const std::string& line)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ClearProgressLocked();
  fprintf(stderr, "%s\n", line.c_str());
  if (!m_Progress.empty())
    fputs(m_Progress.c_str(), stderr);
  fflush(stderr);
}

bool cConsole::ReadAnswer(std::string& answer, const std::function<bool()>& stop)
{
  answer.clear();
  while (!stop())
  {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, 100);
    if (ready < 0 && errno != EINTR)
      return false;
    if (ready <= 0)
      continue;
    char byte = 0;
    // Reading single bytes past stdio leaves whatever follows the newline in the descriptor for
    // the next reader.
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    // A last line without a newline still counts: "y" and then end of input returns true, end of
    // input alone returns false.
    if (got <= 0)
      return !answer.empty();
    if (byte == '\n')
      return true;
    answer += byte;
  }
  return false;
}

void cConsole::Progress(const std::string& text)
{
  if (!m_ProgressTerminal)
    return;
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Progress = text;
  fputs("\r\033[K", stderr);
  fputs(text.c_str(), stderr);
  fflush(stderr);
}

void cConsole::EndProgress()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ClearProgressLocked();
  m_Progress.clear();
}
}  // namespace VantrelFm
