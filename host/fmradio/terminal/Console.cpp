/*
 * Prints lines and one redrawn progress line to the standard streams, with a mutex that keeps
 * output from several threads apart. Progress keeps its text in m_Progress; a message or an error
 * on the same terminal wipes that line, prints itself and draws the kept text again. EndProgress
 * empties the text, and nothing is redrawn until the next Progress.
 */
#include "Console.h"

#include <sys/stat.h>
#include <unistd.h>

namespace VantrelFm
{
namespace
{
// True when both descriptors are the same terminal device.
bool SameTerminal(int a, int b)
{
  struct stat sa;
  struct stat sb;
  // Two descriptors opened separately on one terminal still match, since st_rdev names the device
  // itself.
  return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
}
}  // namespace

cConsole::cConsole()
  : m_ProgressTerminal(isatty(STDERR_FILENO) != 0),
    m_SameTerminal(SameTerminal(STDOUT_FILENO, STDERR_FILENO))
{
}

void cConsole::MessagesToStderr()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Messages = stderr;
  m_SameTerminal = m_ProgressTerminal;
}

// The caller must already hold m_Lock, which is not recursive. The text stays in m_Progress so
// that the caller can draw it again.
void cConsole::ClearProgressLocked()
{
  if (!m_Progress.empty())
  {
    fputs("\r\033[K", stderr);
    fflush(stderr);
  }
}

void cConsole::Message(const std::string& line)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_SameTerminal)
    ClearProgressLocked();
  fputs(line.c_str(), m_Messages);
  fputc('\n', m_Messages);
  fflush(m_Messages);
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

void cConsole::Progress(const std::string& text)
{
  // m_Progress thus stays empty when standard error is a file or a pipe, which keeps the escape
  // codes out of it.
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
