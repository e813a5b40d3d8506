#include "SettingsStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tinyxml.h>
#include <utility>
#include <vector>

#include "Platform.h"

const char* const cSettingsStore::TEMPORARY_MARK = ".new-";

namespace
{
// Length of the random part of a temporary file's name, and its alphabet.
const size_t RANDOM_PART_LENGTH = 8;
const char RANDOM_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int MAX_NAME_ATTEMPTS = 100;
const int MAX_KEPT_FILES = 1000;
const int MAX_LINK_HOPS = 40;  // the kernel's own limit for a path

timespec Now(clockid_t clock = CLOCK_REALTIME)
{
  timespec now{};
  clock_gettime(clock, &now);
  return now;
}

// When the add-on was loaded into this process: a temporary file last written before then
// belongs to no save of this process. On the coarse clock that file times are taken from, so
// that a file written after the loading never looks older.
const timespec g_LoadTime = Now(CLOCK_REALTIME_COARSE);

bool Before(const timespec& a, const timespec& b)
{
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::string FolderOf(const std::string& path)
{
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string InFolder(const std::string& folder, const std::string& name)
{
  std::string path = folder;
  path += '/';
  path += name;
  return path;
}

std::string NameOf(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Random bytes from the kernel; without them (a kernel too old for getrandom) a mix of the
// clock, the process id and a counter, which the exclusive creation and retries make do.
void RandomBytes(unsigned char* bytes, size_t count)
{
  if (getrandom(bytes, count, GRND_NONBLOCK) == static_cast<ssize_t>(count))
    return;
  static std::atomic<uint64_t> counter{0};
  const timespec now = Now();
  uint64_t state = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                   (static_cast<uint64_t>(getpid()) << 16) ^
                   counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i)
  {
    // splitmix64 steps
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    bytes[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}

std::string RandomPart()
{
  unsigned char bytes[RANDOM_PART_LENGTH];
  RandomBytes(bytes, sizeof(bytes));
  std::string part(RANDOM_PART_LENGTH, 'x');
  for (size_t i = 0; i < RANDOM_PART_LENGTH; ++i)
    part[i] = RANDOM_ALPHABET[bytes[i] % (sizeof(RANDOM_ALPHABET) - 1)];
  return part;
}

bool AllOf(const std::string& text, size_t from, size_t to, int (*test)(int))
{
  if (from >= to)
    return false;
  for (size_t i = from; i < to; ++i)
    if (!test(static_cast<unsigned char>(text[i])))
      return false;
  return true;
}

// Whether `name` is a temporary file name of the file `base`: "<base>.new-" followed by the
// random part, or by "<pid>-<sequence>" (the names of earlier versions).
bool IsTemporaryName(const std::string& name, const std::string& base)
{
  const std::string prefix = base + cSettingsStore::TEMPORARY_MARK;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  const size_t from = prefix.size();
  if (name.size() - from == RANDOM_PART_LENGTH && AllOf(name, from, name.size(), isalnum))
    return true;
  const size_t dash = name.find('-', from);
  return dash != std::string::npos && AllOf(name, from, dash, isdigit) &&
         AllOf(name, dash + 1, name.size(), isdigit);
}

// Skips to just past `terminator`, or to the end when it does not occur.
size_t SkipPast(const std::string& text, size_t from, const char* terminator)
{
  size_t at = text.find(terminator, from);
  return at == std::string::npos ? text.size() : at + strlen(terminator);
}

// Reads a whole file; false with a reason when it cannot be read or is too big.
bool ReadText(const std::string& path, std::string& text, std::string& reason)
{
  // Not blocking: a FIFO in place of the file must not hold the reader up.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!file)
  {
    reason = strerror(errno);
    if (fd >= 0)
      close(fd);
    return false;
  }
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
  {
    reason = "not a regular file";
    fclose(file);
    return false;
  }
  if (info.st_size > cSettingsStore::MAX_FILE_SIZE)
  {
    reason = StringUtils::Format("file of %lld bytes is larger than %lld bytes",
                                 static_cast<long long>(info.st_size),
                                 static_cast<long long>(cSettingsStore::MAX_FILE_SIZE));
    fclose(file);
    return false;
  }
  text.resize(static_cast<size_t>(info.st_size));
  size_t got = text.empty() ? 0 : fread(&text[0], 1, text.size(), file);
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed)
  {
    reason = "read error";
    return false;
  }
  text.resize(got);
  return true;
}

// Line ends as TinyXML's own file loading leaves them: CR LF and a lone CR become LF.
void NormaliseLineEnds(std::string& text)
{
  size_t out = 0;
  for (size_t in = 0; in < text.size(); ++in)
  {
    if (text[in] == '\r')
    {
      text[out++] = '\n';
      if (in + 1 < text.size() && text[in + 1] == '\n')
        ++in;
    }
    else
      text[out++] = text[in];
  }
  text.resize(out);
}

// Creates a folder and the folders above it that are missing.
bool CreateFolders(const std::string& folder)
{
  if (folder.empty())
    return false;
  for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1))
  {
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return false;
    if (at == std::string::npos)
      return true;
  }
}

// Creates a temporary file beside `target` exclusively, under a name with a random part, and
// tries other names while one is taken.
int CreateTemporary(const std::string& target, std::string& temporary)
{
  for (int attempt = 0; attempt < MAX_NAME_ATTEMPTS; ++attempt)
  {
    temporary = target + cSettingsStore::TEMPORARY_MARK + RandomPart();
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

// The document as SaveFile writes it, in memory.
bool Render(const TiXmlDocument& document, std::string& text)
{
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  if (!stream)
    return false;
  const bool printed = document.SaveFile(stream);
  const bool closed = fclose(stream) == 0;
  if (printed && closed && buffer)
    text.assign(buffer, size);
  free(buffer);
  return printed && closed;
}

// Writes all bytes, or fails with errno set. The file size limit makes the kernel raise
// SIGXFSZ, which would end the process before the temporary file is removed: the signal is
// held back for the write and a pending one is taken away afterwards, so that the limit shows
// as the write error EFBIG instead.
bool WriteAll(int fd, const std::string& text)
{
  sigset_t sizeSignal;
  sigset_t previous;
  sigemptyset(&sizeSignal);
  sigaddset(&sizeSignal, SIGXFSZ);
  const bool masked = pthread_sigmask(SIG_BLOCK, &sizeSignal, &previous) == 0;

  bool written = true;
  size_t done = 0;
  while (done < text.size())
  {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      if (n == 0)
        errno = EIO;
      written = false;
      break;
    }
    done += static_cast<size_t>(n);
  }

  if (masked && !sigismember(&previous, SIGXFSZ))
  {
    const int error = errno;
    const timespec zero{0, 0};
    while (sigtimedwait(&sizeSignal, nullptr, &zero) == SIGXFSZ)
    {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
  }
  return written;
}
}  // namespace

cSettingsStore::cSettingsStore(std::string path)
  : m_Path(std::move(path))
{
}

bool cSettingsStore::Read(TiXmlDocument& document, std::string& reason)
{
  struct stat info;
  m_Exists = stat(m_Path.c_str(), &info) == 0;
  m_ChannelEntries = 0;

  std::string text;
  if (!ReadText(m_Path, text, reason))
    return false;
  if (!NestingWithin(text, MAX_NESTING, m_ChannelEntries))
  {
    reason = StringUtils::Format("elements nested deeper than %d levels", MAX_NESTING);
    return false;
  }
  // The text already read is parsed, so the checks above hold for what TinyXML sees.
  NormaliseLineEnds(text);
  document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error())
  {
    reason = StringUtils::Format("%s at line %d, column %d", document.ErrorDesc(),
                                 document.ErrorRow(), document.ErrorCol());
    return false;
  }
  return true;
}

bool cSettingsStore::KeepAside(std::string& keptAs, std::string& reason) const
{
  const std::string target = FollowLinks(m_Path);
  // Only a file is moved: a device or a folder a link leads to stays where it is.
  struct stat info;
  if (lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
  {
    reason = "not a regular file";
    return false;
  }
  keptAs = KeptName(target);
  if (keptAs.empty())
  {
    reason = strerror(EEXIST);
    return false;
  }
  if (rename(target.c_str(), keptAs.c_str()) == 0)
    return true;
  reason = strerror(errno);
  return false;
}

std::string cSettingsStore::KeptName(const std::string& target)
{
  for (int attempt = 0; attempt < MAX_KEPT_FILES; ++attempt)
  {
    std::string name = target + ".corrupt";
    if (attempt > 0)
      name += StringUtils::Format(".%d", attempt);
    struct stat info;
    if (lstat(name.c_str(), &info) != 0)
      return name;
  }
  return std::string();
}

bool cSettingsStore::Save(const TiXmlDocument& document, std::string& reason) const
{
  std::string text;
  if (!Render(document, text))
  {
    reason = "cannot format the settings document";
    return false;
  }

  // Through a link the file it points to is replaced, so the link keeps working.
  const std::string target = FollowLinks(m_Path);
  std::string temporary;
  int fd = CreateTemporary(target, temporary);
  if (fd < 0 && errno == ENOENT && CreateFolders(FolderOf(target)))
    fd = CreateTemporary(target, temporary);
  if (fd < 0)
  {
    reason = StringUtils::Format("cannot create '%s': %s", temporary.c_str(), strerror(errno));
    return false;
  }
  struct stat info;
  if (lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
  {
    // Nothing but a file is replaced: not a device or a folder a link leads to.
    reason = StringUtils::Format("cannot replace '%s': not a regular file", target.c_str());
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  if (lstat(target.c_str(), &info) == 0)
    (void)fchmod(fd, info.st_mode & 07777);  // keep the old file's permissions

  bool written = WriteAll(fd, text);
  int error = errno;
  if (written && fsync(fd) != 0)
  {
    written = false;
    error = errno;
  }
  if (close(fd) != 0 && written)
  {
    written = false;
    error = errno;
  }
  if (!written)
  {
    reason = StringUtils::Format("cannot write '%s': %s", temporary.c_str(), strerror(error));
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), target.c_str()) != 0)
  {
    reason = StringUtils::Format("cannot replace '%s': %s", target.c_str(), strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

int cSettingsStore::RemoveStaleTemporaries() const
{
  const std::string target = FollowLinks(m_Path);
  const std::string folder = FolderOf(target);
  const std::string base = NameOf(target);
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return 0;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir))
  {
    const std::string name = entry->d_name;
    if (!IsTemporaryName(name, base))
      continue;
    const std::string path = InFolder(folder, name);
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        Before(info.st_mtim, g_LoadTime))
      stale.push_back(path);
  }
  closedir(dir);
  int removed = 0;
  for (const std::string& path : stale)
    if (unlink(path.c_str()) == 0)
      ++removed;
  return removed;
}

std::string cSettingsStore::FollowLinks(const std::string& path)
{
  std::string current = path;
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop)
  {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      break;
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlink(current.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size())
      break;
    std::string target(buffer.data(), static_cast<size_t>(length));
    if (target[0] != '/' && current.find('/') != std::string::npos)
      target = InFolder(FolderOf(current), target);
    current = target;
  }
  return current;
}

bool cSettingsStore::NestingWithin(const std::string& text, int maxDepth, int& channels)
{
  // The names of the three outer levels, enough to recognise "radio" / "channels" / "channel".
  static const char* const CHANNEL_PATH[] = {"radio", "channels", "channel"};
  const int pathLength = 3;
  bool onPath[pathLength] = {false, false, false};

  channels = 0;
  bool within = true;
  int depth = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n)
  {
    if (text[i] != '<')
    {
      ++i;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0)
      i = SkipPast(text, i + 4, "-->");
    else if (text.compare(i, 9, "<![CDATA[") == 0)
      i = SkipPast(text, i + 9, "]]>");
    else if (text.compare(i, 2, "<?") == 0)
      i = SkipPast(text, i + 2, "?>");
    else if (text.compare(i, 2, "<!") == 0)
      i = SkipPast(text, i + 2, ">");
    else if (text.compare(i, 2, "</") == 0)
    {
      --depth;
      i = SkipPast(text, i + 2, ">");
    }
    else
    {
      // An opening tag: its name, then its end outside quoted attribute values.
      size_t j = i + 1;
      while (j < n && !isspace(static_cast<unsigned char>(text[j])) && text[j] != '/' &&
             text[j] != '>')
        ++j;
      const size_t nameLength = j - (i + 1);
      char quote = 0;
      for (; j < n; ++j)
      {
        if (quote)
        {
          if (text[j] == quote)
            quote = 0;
        }
        else if (text[j] == '"' || text[j] == '\'')
          quote = text[j];
        else if (text[j] == '>')
          break;
      }
      const bool selfClosing = j < n && j > i + 1 && text[j - 1] == '/';
      if (!selfClosing)
      {
        ++depth;
        if (depth > maxDepth)
          within = false;
        if (depth >= 1 && depth <= pathLength)
        {
          const char* expected = CHANNEL_PATH[depth - 1];
          onPath[depth - 1] = (depth == 1 || onPath[depth - 2]) && nameLength == strlen(expected) &&
                              text.compare(i + 1, nameLength, expected) == 0;
          if (depth == pathLength && onPath[depth - 1])
            ++channels;
        }
      }
      i = j + 1;
    }
  }
  return within;
}
