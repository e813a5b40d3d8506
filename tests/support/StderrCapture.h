#pragma once
// Collects what is written to standard error (file descriptor 2) while the object lives.

#include <cstdio>
#include <string>

class cStderrCapture
{
public:
  cStderrCapture();
  ~cStderrCapture();
  cStderrCapture(const cStderrCapture&) = delete;
  cStderrCapture& operator=(const cStderrCapture&) = delete;

  // Ends the capture (once) and returns everything written meanwhile.
  std::string Finish();

private:
  int m_SavedFd = -1;
  FILE* m_File = nullptr;
  std::string m_Text;
};
