/*
 * Points descriptor 2 at an unnamed temporary file and puts the saved descriptor back in Finish(),
 * which the destructor also calls.
 */
#include "support/StderrCapture.h"

#include <unistd.h>

cStderrCapture::cStderrCapture()
{
  fflush(stderr);
  m_File = tmpfile();
  m_SavedFd = dup(2);
  if (m_File)
    dup2(fileno(m_File), 2);
}

cStderrCapture::~cStderrCapture() { Finish(); }

std::string cStderrCapture::Finish()
{
  // A negative descriptor marks a finished capture, so later calls return the same text.
  if (m_SavedFd < 0)
    return m_Text;
  // Buffered text must reach the file before the descriptor is switched back.
  fflush(stderr);
  dup2(m_SavedFd, 2);
  close(m_SavedFd);
  m_SavedFd = -1;
  if (m_File)
  {
    rewind(m_File);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), m_File)) > 0)
      m_Text.append(buffer, got);
    fclose(m_File);
    m_File = nullptr;
  }
  return m_Text;
}
