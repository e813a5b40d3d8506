#include "OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace VantrelFm
{
const char* const cOutputFile::TEMPORARY_MARK = ".part-";

namespace
{
const size_t RANDOM_PART_LENGTH = 6;
const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int MAX_NAME_ATTEMPTS = 100;

std::string RandomPart()
{
  unsigned char bytes[RANDOM_PART_LENGTH];
  if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bytes)))
  {
    // No kernel randomness: the clock and the process id; the exclusive create retries.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long state = static_cast<unsigned long long>(now.tv_nsec) ^
                               (static_cast<unsigned long long>(getpid()) << 20);
    for (unsigned char& byte : bytes)
    {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      byte = static_cast<unsigned char>(state >> 56);
    }
  }
  std::string part(RANDOM_PART_LENGTH, 'x');
  for (size_t i = 0; i < RANDOM_PART_LENGTH; ++i)
    part[i] = ALPHABET[bytes[i] % (sizeof(ALPHABET) - 1)];
  return part;
}

bool IsTemporaryOf(const std::string& entry, const std::string& name)
{
  const std::string prefix = name + cOutputFile::TEMPORARY_MARK;
  if (entry.size() != prefix.size() + RANDOM_PART_LENGTH || entry.compare(0, prefix.size(), prefix))
    return false;
  for (size_t i = prefix.size(); i < entry.size(); ++i)
    if (!strchr(ALPHABET, entry[i]) || entry[i] == '\0')
      return false;
  return true;
}

// Whether the entry still is the file behind the descriptor.
bool StillThere(int folder, const std::string& name, int fd)
{
  struct stat byName;
  struct stat byFd;
  return fstatat(folder, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(fd, &byFd) == 0 && byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

// The permissions a new file gets: 0666 less the umask (read without changing it for long).
mode_t NewFileMode()
{
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

// Writes are held back from raising SIGXFSZ (the file size limit) for the whole program: a
// write beyond the limit then fails with EFBIG, and the temporary file is removed instead of
// the program ending with it on the disk.
void IgnoreSizeSignal()
{
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  if (sigaction(SIGXFSZ, nullptr, &action) == 0 && action.sa_handler == SIG_DFL)
    signal(SIGXFSZ, SIG_IGN);
}
}  // namespace

cOutputFile::~cOutputFile() { Discard(); }

bool cOutputFile::Check(const std::string& path, const char* what, std::string& error)
{
  cFolderEntry entry;
  if (!entry.Resolve(path, error))
  {
    error = std::string(what) + " " + error;
    return false;
  }
  if (entry.Kind() == cFolderEntry::eFolder)
  {
    error = std::string(what) + " " + path + " is a folder: give a file";
    return false;
  }
  if (entry.Kind() == cFolderEntry::eOther)
  {
    error = std::string(what) + " " + path + " is " + cFolderEntry::Describe(entry.Info()) +
            ": give a file";
    return false;
  }
  return true;
}

int cOutputFile::RemoveLeftovers(int folder, const std::string& name)
{
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!dir)
  {
    if (listed >= 0)
      close(listed);
    return 0;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(dir))
    if (IsTemporaryOf(entry->d_name, name))
      candidates.push_back(entry->d_name);
  closedir(dir);
  int removed = 0;
  for (const std::string& candidate : candidates)
  {
    const int fd =
      openat(folder, candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat info;
    // A writer holds its lock as long as it lives: a lock taken here is a dead writer's file.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        StillThere(folder, candidate, fd) && unlinkat(folder, candidate.c_str(), 0) == 0)
      ++removed;
    close(fd);
  }
  return removed;
}

bool cOutputFile::Open(const std::string& path, const char* what, std::string& error)
{
  Discard();
  if (!Check(path, what, error) || !m_Entry.Resolve(path, error))
    return false;
  m_Path = path;
  const int folder = m_Entry.Folder();
  if (m_Entry.Kind() == cFolderEntry::eStream)
  {
    // A device or a pipe takes the stream as it comes; there is nothing to replace. A pipe
    // without a reader is refused at once instead of waiting for one.
    m_Fd = openat(folder, m_Entry.Name().c_str(),
                  O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_Fd < 0)
    {
      error = std::string("cannot write ") + what + " " + path + ": " + strerror(errno);
      return false;
    }
    fcntl(m_Fd, F_SETFL, fcntl(m_Fd, F_GETFL) & ~O_NONBLOCK);
    return true;
  }

  IgnoreSizeSignal();
  RemoveLeftovers(folder, m_Entry.Name());
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS && m_Fd < 0; ++attempt)
  {
    m_Temporary = m_Entry.Name() + TEMPORARY_MARK + RandomPart();
    m_Fd =
      openat(folder, m_Temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_Fd < 0 && errno != EEXIST)
      break;
    if (m_Fd < 0)
      continue;
    // Locked before anything is written; a run clearing leftovers between the create and the
    // lock would have taken the name away: then another one.
    if (flock(m_Fd, LOCK_EX | LOCK_NB) != 0 || !StillThere(folder, m_Temporary, m_Fd))
    {
      close(m_Fd);
      m_Fd = -1;
    }
  }
  if (m_Fd < 0)
  {
    error = std::string("cannot write ") + what + " " + path + ": cannot create a file in " +
            m_Entry.FolderPath() + ": " + strerror(errno);
    m_Temporary.clear();
    return false;
  }
  return true;
}

FILE* cOutputFile::Stream()
{
  if (!m_Stream && m_Fd >= 0)
  {
    const int copy = fcntl(m_Fd, F_DUPFD_CLOEXEC, 0);
    m_Stream = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (!m_Stream && copy >= 0)
      close(copy);
  }
  return m_Stream;
}

void cOutputFile::CloseStream()
{
  if (m_Stream)
    fclose(m_Stream);
  m_Stream = nullptr;
}

bool cOutputFile::Commit(std::string& error)
{
  if (m_Fd < 0)
    return true;
  bool ok = true;
  int failure = 0;
  if (m_Stream)
  {
    ok = fflush(m_Stream) == 0 && !ferror(m_Stream);
    failure = errno;
    if (fclose(m_Stream) != 0 && ok)
    {
      ok = false;
      failure = errno;
    }
    m_Stream = nullptr;
  }
  if (m_Temporary.empty())
  {
    // Written directly.
    if (close(m_Fd) != 0 && ok)
    {
      ok = false;
      failure = errno;
    }
    m_Fd = -1;
    if (!ok)
      error = "cannot write " + m_Path + ": " + strerror(failure);
    return ok;
  }
  const int folder = m_Entry.Folder();
  if (ok && fsync(m_Fd) != 0)
  {
    ok = false;
    failure = errno;
  }
  // The previous file's permissions, or a new file's.
  struct stat previous;
  const mode_t mode =
    fstatat(folder, m_Entry.Name().c_str(), &previous, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(previous.st_mode)
      ? previous.st_mode & 07777
      : NewFileMode();
  if (ok && fchmod(m_Fd, mode) != 0)
  {
    ok = false;
    failure = errno;
  }
  if (ok && renameat(folder, m_Temporary.c_str(), folder, m_Entry.Name().c_str()) != 0)
  {
    ok = false;
    failure = errno;
  }
  if (!ok)
  {
    error = "cannot write " + m_Path + ": " + strerror(failure) + " (the previous file is kept)";
    Discard();
    return false;
  }
  // The rename itself reaches the disk with the folder.
  fsync(folder);
  close(m_Fd);
  m_Fd = -1;
  m_Temporary.clear();
  return true;
}

void cOutputFile::Discard()
{
  CloseStream();
  if (m_Fd >= 0)
  {
    if (!m_Temporary.empty() && StillThere(m_Entry.Folder(), m_Temporary, m_Fd))
      unlinkat(m_Entry.Folder(), m_Temporary.c_str(), 0);
    close(m_Fd);
  }
  m_Fd = -1;
  m_Temporary.clear();
}
}  // namespace VantrelFm
