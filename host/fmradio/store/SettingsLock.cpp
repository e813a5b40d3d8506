#include "SettingsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace VantrelFm
{
const char* const cSettingsLock::FILE_NAME = ".fmradio.lock";

namespace
{
const useconds_t POLL_INTERVAL_US = 100000;

// The process id the holder of an exclusive lock wrote into the file, or "".
std::string HolderText(int fd)
{
  char text[32] = {0};
  const ssize_t got = pread(fd, text, sizeof(text) - 1, 0);
  if (got <= 0)
    return std::string();
  std::string pid(text, static_cast<size_t>(got));
  for (char c : pid)
    if (c < '0' || c > '9')
      return std::string();
  return pid;
}
}  // namespace

cSettingsLock::~cSettingsLock() { Release(); }

bool cSettingsLock::Acquire(const std::string& folder, bool exclusive,
                            const std::function<void(const std::string&)>& waiting,
                            const std::function<bool()>& stopRequested, std::string& error)
{
  Release();
  const std::string path = folder + "/" + FILE_NAME;
  // The lock file is written (the holder's pid): never through a link, never anything but a
  // regular file.
  const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  m_Fd = open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
  if (m_Fd < 0 && !exclusive && (errno == EACCES || errno == EROFS || errno == EPERM))
  {
    // A folder this run cannot write: a reader takes the lock through a read-only descriptor
    // (flock works on one). Without a lock file no run has ever changed the channels here;
    // one that does later replaces the file in one rename, so the reader sees the old or the
    // new list either way.
    m_Fd = open(path.c_str(), O_RDONLY | flags);
    if (m_Fd < 0 && errno == ENOENT)
      return true;
  }
  struct stat info;
  if (m_Fd >= 0 && (fstat(m_Fd, &info) != 0 || !S_ISREG(info.st_mode)))
  {
    close(m_Fd);
    m_Fd = -1;
    errno = ELOOP;  // as for a link
  }
  if (m_Fd < 0)
  {
    error =
      "cannot open the lock file " + path + ": " +
      (errno == ELOOP ? std::string("it is a link or no regular file: refused") : strerror(errno));
    return false;
  }
  const int mode = exclusive ? LOCK_EX : LOCK_SH;
  bool told = false;
  while (flock(m_Fd, mode | LOCK_NB) != 0)
  {
    if (errno != EWOULDBLOCK && errno != EINTR)
    {
      error = "cannot lock " + path + ": " + strerror(errno);
      Release();
      return false;
    }
    if (!told && waiting)
    {
      const std::string pid = HolderText(m_Fd);
      waiting(pid.empty() ? std::string("another fmradio") : "fmradio (process " + pid + ")");
      told = true;
    }
    if (stopRequested && stopRequested())
    {
      error = "stopped while waiting for the settings folder " + folder;
      Release();
      return false;
    }
    usleep(POLL_INTERVAL_US);
  }
  m_Exclusive = exclusive;
  if (exclusive)
  {
    const std::string pid = std::to_string(getpid());
    if (ftruncate(m_Fd, 0) != 0 || pwrite(m_Fd, pid.data(), pid.size(), 0) < 0)
    {
      // The pid only serves the message of a waiting run; the lock holds without it.
    }
  }
  return true;
}

void cSettingsLock::Release()
{
  if (m_Fd >= 0)
  {
    // The pid is only true while this run holds the lock.
    if (m_Exclusive && ftruncate(m_Fd, 0) != 0)
    {
    }
    m_Exclusive = false;
    close(m_Fd);  // releases the flock
    m_Fd = -1;
  }
}
}  // namespace VantrelFm
