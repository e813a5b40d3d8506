// The time-shift ring file and its index.

#include "TimeshiftRing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "HostGlobals.h"
#include "TimeshiftWriter.h"

// Keeps a sliding window of recent records in three places that move under one lock: an index of
// sequence numbers, a memory ring and a file. Append copies a payload into memory and indexes it;
// WriteNext later gathers unwritten records, evicts what their file range overwrites, and does the
// disk write with the lock released. Open must come before Append, and Close ends the writer
// thread before it closes the file. Readers go by sequence number, and ReadPayload takes the bytes
// from memory while they are there, else from the file. One condition wakes readers, the writer
// and flush waiters alike, so changes of state broadcast on it.
const char* const cTimeshiftRing::FILE_PREFIX = "vantrel-timeshift-";
const char* const cTimeshiftRing::FILE_SUFFIX = ".ring";

namespace
{
// Follows the system clock, which can be set forwards or backwards, so two of these times need not
// differ by the time that really passed.
double WallClock()
{
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::string InFolder(const std::string& folder, const std::string& name)
{
  // Tested first because back() on an empty string is undefined. "/tmp" and "/tmp/" give the same
  // path.
  if (folder.empty())
    return "./" + name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool EndsWith(const std::string& text, const std::string& end)
{
  // The size test comes first: without it the subtraction would wrap for a text shorter than the
  // ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
}  // namespace

cTimeshiftRing::cTimeshiftRing() = default;

cTimeshiftRing::~cTimeshiftRing() { Close(); }

// Closes an earlier ring first, then builds the new one from a clean index. Sequence numbers and
// the memory head count on from before, so a number from the earlier ring never matches a new
// record.
bool cTimeshiftRing::Open(const std::string& folder, double seconds)
{
  Close();
  uint64_t wanted = static_cast<uint64_t>(seconds * BYTES_PER_SECOND);
  const uint64_t least = static_cast<uint64_t>(MIN_SECONDS * BYTES_PER_SECOND);

  static int counter = 0;
  // The process id keeps processes apart and the counter keeps the rings within one apart; process
  // 1234 starts with "vantrel-timeshift-1234-1.ring". O_EXCL makes the open fail rather than take
  // over a file that already has the name.
  const std::string path = InFolder(folder, FILE_PREFIX + std::to_string(getpid()) + "-" +
                                              std::to_string(++counter) + FILE_SUFFIX);
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0)
  {
    AddonLog(ADDON::LOG_ERROR, "time-shift buffer off: cannot create '%s' (%s)", path.c_str(),
             strerror(errno));
    return false;
  }
  // Held while the name exists, so that another start does not take it for a stale one.
  flock(file, LOCK_EX | LOCK_NB);
  unlink(path.c_str());

  struct statvfs disk
  {
  };
  // When the free space cannot be read, the wanted size stands, and a disk that fills up is dealt
  // with in WriteNext.
  if (fstatvfs(file, &disk) == 0)
  {
    const uint64_t available = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    // Compared before subtracting, as the values are unsigned. With 100,000,000 bytes available,
    // 32,891,136 are left after the reserve, about 171 s of audio, so a wanted 600 s is shortened
    // to 2.9 minutes.
    const uint64_t room = available > DISK_RESERVE ? available - DISK_RESERVE : 0;
    if (room < wanted)
    {
      if (room < least)
      {
        AddonLog(ADDON::LOG_ERROR,
                 "time-shift buffer off: %.0f MB free in '%s', %.0f MB are needed at least",
                 available / 1e6, folder.c_str(), (least + DISK_RESERVE) / 1e6);
        close(file);
        return false;
      }
      AddonLog(ADDON::LOG_ERROR,
               "time-shift buffer shortened to %.1f minutes: %.0f MB free in '%s'",
               room / BYTES_PER_SECOND / 60.0, available / 1e6, folder.c_str());
      wanted = room;
    }
  }

  {
    PLATFORM::CLockObject lock(m_Lock);
    m_File = file;
    m_Path = path;
    // A whole number of stereo frames: a remainder of 1 to 3 bytes is cut off.
    m_Capacity = wanted - wanted % BYTES_PER_FRAME;
    m_WritePosition = 0;
    m_Lapped = false;
    m_Failed = false;
    m_Stalled = false;
    m_Records.clear();
    // Nothing is waiting to be written: the next append gets exactly this number.
    m_Unwritten = m_NextSequence;
    // Allocated at the first Open and kept through Close; old contents do no harm, because only
    // indexed records are read.
    if (m_Memory.size() != MEMORY_BYTES)
      m_Memory.assign(MEMORY_BYTES, 0);
  }
  // Close leaves this true, which would end every wait of the new writer at once. It needs no lock
  // here, as no writer thread exists yet.
  m_StopWriter = false;
  m_Writer = std::make_unique<cTimeshiftWriter>(*this);
  m_Writer->CreateThread(true);
  return true;
}

void cTimeshiftRing::Close()
{
  // The writer first: it uses the file.
  if (m_Writer)
  {
    // Only asks the thread to stop. The broadcast then ends its wait, and the second StopThread
    // waits for it to finish; the lock must be free by then, since the writer takes it again on
    // its way out of the wait.
    m_Writer->StopThread(-1);
    {
      PLATFORM::CLockObject lock(m_Lock);
      m_StopWriter = true;
      m_Appended.Broadcast();
    }
    m_Writer->StopThread(0);
    m_Writer.reset();
  }
  PLATFORM::CLockObject lock(m_Lock);
  ++m_Generation;
  if (m_File >= 0)
    close(m_File);
  m_File = -1;
  m_Records.clear();
  m_Capacity = 0;
  m_WakeFlag = true;
  m_Appended.Broadcast();
}

// The file stays open at its present capacity and a failure stays in force. The new generation
// tells a write in progress not to enter its positions into the emptied index.
void cTimeshiftRing::Clear()
{
  PLATFORM::CLockObject lock(m_Lock);
  ++m_Generation;
  m_Records.clear();
  m_Unwritten = m_NextSequence;
  m_Stalled = false;
  m_WritePosition = 0;
  m_Lapped = false;
  m_WakeFlag = true;
  m_Appended.Broadcast();
}

bool cTimeshiftRing::HasFailed() const
{
  PLATFORM::CLockObject lock(m_Lock);
  return m_Failed;
}

// Without a wrap, a write from 1000 to 1400 drops the records starting at 1000 to 1399. With one,
// from 9800 and to 400, it drops those starting at 9800 or later and those below 400. Must run
// before the bytes are written, as ReadPayload relies on it. Records not on disk end the loop:
// their filePosition means nothing yet.
void cTimeshiftRing::EvictForWrite(uint64_t from, uint64_t to, bool wrapped)
{
  // Under the lock. The records are laid out in the order they were written, the oldest just
  // ahead of the write position: those starting where the writer sweeps now go. After a wrap
  // the sweep runs from the old position to the end and on from the start.
  while (!m_Records.empty() && m_Records.front().onDisk)
  {
    const uint64_t start = m_Records.front().filePosition;
    const bool swept = wrapped ? (start >= from || start < to) : (start >= from && start < to);
    if (!swept)
      break;
    m_Records.pop_front();
  }
}

// Carries on after short writes and interruptions. The position is given with each call, so the
// descriptor's own offset is not used and readers can use the same file meanwhile.
bool cTimeshiftRing::WriteAll(int file, const void* data, uint32_t bytes, uint64_t position,
                              int& error)
{
  const char* p = static_cast<const char*>(data);
  uint32_t done = 0;
  while (done < bytes)
  {
    const ssize_t n = pwrite(file, p + done, bytes - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      // A write that takes nothing sets no errno; it counts as a full disk, so that WriteNext may
      // shorten the ring.
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<uint32_t>(n);
  }
  return true;
}

// The caller holds the lock, or an append could overwrite the bytes during the copy. Offsets only
// grow and are reduced here: 20 bytes at offset 8,388,600 are 8 from the end of the memory and 12
// from its start.
void cTimeshiftRing::CopyFromMemory(uint64_t offset, void* out, uint32_t bytes) const
{
  const size_t at = static_cast<size_t>(offset % MEMORY_BYTES);
  const size_t first = bytes < MEMORY_BYTES - at ? bytes : MEMORY_BYTES - at;
  memcpy(out, m_Memory.data() + at, first);
  memcpy(static_cast<uint8_t*>(out) + first, m_Memory.data(), bytes - first);
}

bool cTimeshiftRing::Append(eKind kind, const void* data, uint32_t bytes, double pts,
                            double duration)
{
  PLATFORM::CLockObject lock(m_Lock);
  // A record larger than the file ring could never be placed, and one larger than the memory would
  // overwrite itself.
  if (m_File < 0 || m_Failed || bytes > m_Capacity || bytes > MEMORY_BYTES)
    return false;

  // Records the writer has not reached and whose bytes this append overwrites in memory are
  // lost: they, and all before them, leave the buffer.
  const uint64_t end = m_MemoryHead + bytes;
  bool lost = false;
  while (!m_Records.empty())
  {
    // Records can leave the front before they are written, so m_Unwritten may lag behind it. With
    // m_Unwritten at 40 and the front at 45, the oldest unwritten record is 45.
    const uint64_t unwritten =
      m_Unwritten > m_Records.front().sequence ? m_Unwritten : m_Records.front().sequence;
    const sRecord* oldest = Find(unwritten);
    if (!oldest || oldest->memoryOffset + MEMORY_BYTES >= end)
      break;
    while (!m_Records.empty() && m_Records.front().sequence <= unwritten)
      m_Records.pop_front();
    m_Unwritten = unwritten + 1;
    lost = true;
  }
  if (lost && !m_Stalled)
  {
    m_Stalled = true;
    AddonLog(ADDON::LOG_ERROR,
             "time-shift buffer: the disk of '%s' falls behind; what it had not taken is dropped",
             m_Path.c_str());
  }

  // Never more than the ring's length behind the newest, also while the writer catches up.
  const double span = static_cast<double>(m_Capacity) / BYTES_PER_SECOND * 1000000.0;
  while (!m_Records.empty() && pts - m_Records.front().pts > span)
    m_Records.pop_front();

  // The same split at the end of the memory as in CopyFromMemory.
  const size_t at = static_cast<size_t>(m_MemoryHead % MEMORY_BYTES);
  const size_t first = bytes < MEMORY_BYTES - at ? bytes : MEMORY_BYTES - at;
  memcpy(m_Memory.data() + at, data, first);
  memcpy(m_Memory.data(), static_cast<const uint8_t*>(data) + first, bytes - first);

  sRecord record;
  record.sequence = m_NextSequence++;
  record.memoryOffset = m_MemoryHead;
  record.bytes = bytes;
  record.kind = kind;
  record.pts = pts;
  record.duration = duration;
  record.wallTime = WallClock();
  m_Records.push_back(record);
  m_MemoryHead = end;
  m_Appended.Broadcast();
  return true;
}

// Works in three steps: gather a batch under the lock, write it without the lock, then enter the
// positions under the lock again. Anything may be appended, dropped or cleared during the write,
// so the last step looks each record up anew.
bool cTimeshiftRing::WriteNext()
{
  // The oldest unwritten records that lie one after the other in the file, in one write.
  uint64_t sequence = 0;
  uint64_t position = 0;
  uint64_t generation = 0;
  uint32_t bytes = 0;
  std::vector<uint32_t> sizes;
  int file = -1;
  {
    PLATFORM::CLockObject lock(m_Lock);
    if (m_File < 0 || m_Failed || m_Held || m_Records.empty())
      return false;
    sequence = m_Unwritten > m_Records.front().sequence ? m_Unwritten : m_Records.front().sequence;
    const sRecord* record = Find(sequence);
    if (!record)
      return false;
    position = m_WritePosition;
    bool wrapped = false;
    // A record is never split over the end of the file. With a capacity of 1,920,000 and the
    // position at 1,915,000, a record of 12,000 bytes goes to 0 and the last 5,000 bytes stay
    // unused in this lap.
    if (position + record->bytes > m_Capacity)
    {
      wrapped = true;
      position = 0;
      m_Lapped = true;
    }
    for (uint64_t s = sequence; s < m_NextSequence && sizes.size() < WRITE_BATCH; ++s)
    {
      const sRecord* next = Find(s);
      if (!next || position + bytes + next->bytes > m_Capacity)
        break;
      // Grows only, and keeps what the batch has gathered so far. No other method touches this
      // buffer, so it can be written out after the lock is released.
      if (m_WriteBuffer.size() < bytes + next->bytes)
        m_WriteBuffer.resize(bytes + next->bytes);
      CopyFromMemory(next->memoryOffset, m_WriteBuffer.data() + bytes, next->bytes);
      bytes += next->bytes;
      sizes.push_back(next->bytes);
    }
    // Starts from the old write position, not the new one, so that after a wrap the records at the
    // end of the file leave too.
    EvictForWrite(m_WritePosition, position + bytes, wrapped);
    generation = m_Generation;
    file = m_File;
  }

  int error = 0;
  bool written = WriteAll(file, m_WriteBuffer.data(), bytes, position, error);

  PLATFORM::CLockObject lock(m_Lock);
  if (generation != m_Generation)
    return true;  // cleared or closed meanwhile: these records are gone
  if (!written)
  {
    const uint64_t least = static_cast<uint64_t>(MIN_SECONDS * BYTES_PER_SECOND);
    // In the first lap the disk ran out: the ring ends where the file does, if that is enough.
    const bool shorten =
      !m_Lapped && position >= least && (error == ENOSPC || error == EFBIG || error == EDQUOT);
    if (shorten)
    {
      m_Capacity = position - position % BYTES_PER_FRAME;
      m_Lapped = true;
      AddonLog(ADDON::LOG_ERROR,
               "time-shift buffer shortened to %.1f minutes: writing '%s' failed (%s)",
               m_Capacity / BYTES_PER_SECOND / 60.0, m_Path.c_str(), strerror(error));
      m_WritePosition = position;
      // The batch now goes to the start of the file, so the oldest records there leave first. This
      // second write runs under the lock.
      EvictForWrite(position, bytes, true);
      position = 0;
      written = bytes <= m_Capacity && WriteAll(file, m_WriteBuffer.data(), bytes, position, error);
    }
    if (!written)
    {
      // Stays set until the next Open; Append then refuses, while records still indexed can be
      // read.
      m_Failed = true;
      m_WakeFlag = true;
      m_Appended.Broadcast();
      AddonLog(ADDON::LOG_ERROR, "time-shift buffer off: writing '%s' failed (%s)", m_Path.c_str(),
               strerror(error));
      return false;
    }
  }
  // Moves on past skipped records too, or the later ones would get wrong positions: sizes 100, 50
  // and 80 from 1000 on lie at 1000, 1100 and 1150.
  uint64_t at = position;
  for (size_t i = 0; i < sizes.size(); ++i)
  {
    // (Found by its place: records that left meanwhile are skipped.)
    if (const sRecord* record = Find(sequence + i))
    {
      sRecord& held = m_Records[static_cast<size_t>(record->sequence - m_Records.front().sequence)];
      held.onDisk = true;
      held.filePosition = at;
    }
    at += sizes[i];
  }
  m_WritePosition = position + bytes;
  // Append may have dropped records beyond this batch during the write; the mark must not go back
  // to them.
  if (sequence + sizes.size() > m_Unwritten)
    m_Unwritten = sequence + sizes.size();
  if (m_Unwritten >= m_NextSequence)
    m_Stalled = false;
  m_Appended.Broadcast();
  return true;
}

void cTimeshiftRing::WaitForWork(uint32_t ms)
{
  PLATFORM::CLockObject lock(m_Lock);
  // A batch to write (or anything, when asked to flush), or the stop.
  auto work = [](void* param) {
    const cTimeshiftRing* ring = static_cast<const cTimeshiftRing*>(param);
    // How many indexed records are still unwritten, counted from the front when m_Unwritten lags
    // behind it. Fewer than WRITE_BATCH wait for more unless a flush is asked for.
    const uint64_t waiting =
      ring->m_Records.empty()
        ? 0
        : ring->m_NextSequence - std::max(ring->m_Unwritten, ring->m_Records.front().sequence);
    return ring->m_StopWriter ||
           (!ring->m_Held && waiting > 0 && (waiting >= WRITE_BATCH || ring->m_Flush));
  };
  m_Appended.Wait(m_Lock, work, this, ms);
}

// True also when the ring has failed or is closed, so true alone does not prove that the records
// are in the file. While writes are held, it runs into the timeout.
bool cTimeshiftRing::WaitWritten(uint32_t ms)
{
  PLATFORM::CLockObject lock(m_Lock);
  m_Flush = true;
  m_Appended.Broadcast();
  auto written = [](void* param) {
    const cTimeshiftRing* ring = static_cast<const cTimeshiftRing*>(param);
    return ring->m_Unwritten >= ring->m_NextSequence || ring->m_Failed || ring->m_File < 0;
  };
  const bool done = m_Appended.Wait(m_Lock, written, this, ms);
  m_Flush = false;
  return done;
}

void cTimeshiftRing::HoldWrites(bool hold)
{
  PLATFORM::CLockObject lock(m_Lock);
  m_Held = hold;
  m_Appended.Broadcast();
}

// Records join at the back with consecutive numbers and leave only from the front, so a number's
// distance from the front is its index: with 100 in front, 103 is at 3. The caller holds the lock,
// and the pointer is good only until the index changes or the lock is released.
const cTimeshiftRing::sRecord* cTimeshiftRing::Find(uint64_t sequence) const
{
  if (m_Records.empty() || sequence < m_Records.front().sequence ||
      sequence > m_Records.back().sequence)
    return nullptr;
  return &m_Records[static_cast<size_t>(sequence - m_Records.front().sequence)];
}

uint64_t cTimeshiftRing::FirstSequence() const
{
  PLATFORM::CLockObject lock(m_Lock);
  // When empty this equals EndSequence, so the range from first to end is empty as well.
  return m_Records.empty() ? m_NextSequence : m_Records.front().sequence;
}

uint64_t cTimeshiftRing::EndSequence() const
{
  PLATFORM::CLockObject lock(m_Lock);
  return m_NextSequence;
}

bool cTimeshiftRing::GetRecord(uint64_t sequence, sRecord& record) const
{
  PLATFORM::CLockObject lock(m_Lock);
  const sRecord* found = Find(sequence);
  if (!found)
    return false;
  record = *found;
  return true;
}

// When there is no audio, both arguments are left as they were.
bool cTimeshiftRing::GetAudioRange(sRecord& first, sRecord& last) const
{
  PLATFORM::CLockObject lock(m_Lock);
  bool any = false;
  for (const sRecord& record : m_Records)
    if (record.kind == eAudio)
    {
      first = record;
      any = true;
      break;
    }
  for (auto it = m_Records.rbegin(); any && it != m_Records.rend(); ++it)
    if (it->kind == eAudio)
    {
      last = *it;
      break;
    }
  return any;
}

// The search covers all kinds of record, then steps to the nearest audio. With audio at 0, RDS at
// 50, audio at 50 and RDS at 100, a pts of 70 gives low = 3, and looking back finds the audio at
// 50.
bool cTimeshiftRing::FindAudio(double pts, sRecord& record) const
{
  PLATFORM::CLockObject lock(m_Lock);
  // The records' pts grow with their sequence: the last audio record starting at or before
  // `pts`.
  size_t low = 0;
  size_t high = m_Records.size();
  while (low < high)
  {
    const size_t middle = low + (high - low) / 2;
    if (m_Records[middle].pts <= pts)
      low = middle + 1;
    else
      high = middle;
  }
  // `low` is the first record after `pts`; look back for audio, else forward.
  for (size_t i = low; i-- > 0;)
    if (m_Records[i].kind == eAudio)
    {
      record = m_Records[i];
      return true;
    }
  for (size_t i = low; i < m_Records.size(); ++i)
    if (m_Records[i].kind == eAudio)
    {
      record = m_Records[i];
      return true;
    }
  return false;
}

bool cTimeshiftRing::ReadPayload(const sRecord& record, uint32_t skip, void* out,
                                 uint32_t bytes) const
{
  // Subtracting after the first test cannot wrap, while skip + bytes could overflow. Of a 100-byte
  // record with skip 60, 40 bytes can be read and 41 are refused.
  if (skip > record.bytes || bytes > record.bytes - skip)
    return false;
  int file = -1;
  uint64_t position = 0;
  {
    PLATFORM::CLockObject lock(m_Lock);
    const sRecord* held = Find(record.sequence);
    if (!held)
      return false;
    // Memory is preferred: it also serves records not yet in the file, and the lock keeps the
    // producer from overwriting them during the copy. The file is read without the lock, so a slow
    // disk does not block Append.
    if (InMemory(held->memoryOffset))
    {
      CopyFromMemory(held->memoryOffset + skip, out, bytes);
      return true;
    }
    if (!held->onDisk)
      return false;
    file = m_File;
    position = held->filePosition;
  }
  char* p = static_cast<char*>(out);
  uint32_t done = 0;
  while (done < bytes)
  {
    const ssize_t n =
      pread(file, p + done, bytes - done, static_cast<off_t>(position + skip + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<uint32_t>(n);
  }
  // Still indexed: the writer had not reached these bytes.
  PLATFORM::CLockObject lock(m_Lock);
  return Find(record.sequence) != nullptr;
}

bool cTimeshiftRing::WaitFor(uint64_t sequence, uint32_t ms)
{
  PLATFORM::CLockObject lock(m_Lock);
  // A wake from before this call does not end the wait; only one raised from here on does.
  m_WakeFlag = false;
  // The predicate gets a single pointer, so the ring and the number travel together.
  struct sWaiting
  {
    const cTimeshiftRing* ring;
    uint64_t sequence;
  } waiting{this, sequence};
  auto ready = [](void* param) {
    const sWaiting* w = static_cast<const sWaiting*>(param);
    return w->ring->m_NextSequence > w->sequence || w->ring->m_WakeFlag || w->ring->m_Failed ||
           w->ring->m_File < 0;
  };
  m_Appended.Wait(m_Lock, ready, &waiting, ms);
  // A record that was appended but has already left the ring gives false, as do a timeout and a
  // wake without it.
  return m_NextSequence > sequence && Find(sequence) != nullptr;
}

void cTimeshiftRing::Wake()
{
  PLATFORM::CLockObject lock(m_Lock);
  m_WakeFlag = true;
  m_Appended.Broadcast();
}

uint64_t cTimeshiftRing::Capacity() const
{
  PLATFORM::CLockObject lock(m_Lock);
  return m_Capacity;
}

// Counts payloads that are so far only in memory, but not the unused bytes at the end of the file.
// It walks the whole index under the lock.
uint64_t cTimeshiftRing::BytesHeld() const
{
  PLATFORM::CLockObject lock(m_Lock);
  uint64_t held = 0;
  for (const sRecord& record : m_Records)
    held += record.bytes;
  return held;
}

int cTimeshiftRing::RemoveStale(const std::string& folder)
{
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir)
    return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir))
  {
    const std::string name = entry->d_name;
    if (name.compare(0, strlen(FILE_PREFIX), FILE_PREFIX) != 0 || !EndsWith(name, FILE_SUFFIX))
      continue;
    const std::string path = InFolder(folder, name);
    // O_NOFOLLOW makes the open fail for a symbolic link of that name, which is then passed over.
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0)
      continue;
    // A running process holds its file's lock until it has removed the name.
    if (flock(file, LOCK_EX | LOCK_NB) == 0 && unlink(path.c_str()) == 0)
      ++removed;
    close(file);
  }
  closedir(dir);
  return removed;
}
