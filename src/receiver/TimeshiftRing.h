#pragma once
// The time-shift buffer's storage: a ring file of records (16-bit stereo PCM audio packets and
// UECP byte runs, each with the pts it belongs to and the wall-clock time it was produced) and
// the index of the records it holds, in memory. One producer appends; readers look records up
// by their sequence number and read their payload. An append only copies the payload into a
// memory ring of the newest records (MEMORY_BYTES) and indexes it: the writer thread
// (cTimeshiftWriter) puts the records into the file behind it, so a slow disk never holds the
// producer up; should the disk fall so far behind that unwritten records leave the memory, they
// and everything before them leave the buffer (one line). Writing overwrites the oldest records,
// which leave the index before their bytes are written over, so a reader that finds its record
// still indexed after reading knows the bytes it read were that record's.
//
// The file is removed from its folder as soon as it is open (its space returns to the disk
// when it is closed, also when the process is killed); a file of an earlier run that was
// killed between creating and removing it is removed by RemoveStale.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform.h"

class cTimeshiftWriter;

class cTimeshiftRing
{
public:
  enum eKind : uint8_t
  {
    eAudio = 0,
    eRds = 1
  };
  struct sRecord
  {
    uint64_t sequence = 0;
    uint64_t filePosition = 0;
    uint32_t bytes = 0;
    eKind kind = eAudio;
    double pts = 0.0;
    double duration = 0.0;      // audio: its length in the host's time base
    double wallTime = 0.0;      // seconds since the epoch when it was produced
    uint64_t memoryOffset = 0;  // where its payload went in the memory ring (counted on)
    bool onDisk = false;        // written to the file at filePosition
  };

  static const char* const FILE_PREFIX;
  static const char* const FILE_SUFFIX;
  static constexpr uint32_t BYTES_PER_FRAME = 4;  // two 16-bit samples
  static constexpr double FRAME_RATE = 48000.0;
  static constexpr double BYTES_PER_SECOND = BYTES_PER_FRAME * FRAME_RATE;
  // The shortest buffer worth keeping: below this the buffer goes off.
  static constexpr double MIN_SECONDS = 10.0;
  // Kept free on the disk when the buffer is sized to what fits.
  static constexpr uint64_t DISK_RESERVE = 64ull * 1024 * 1024;
  // The newest records in memory (about 43 s of audio): what the disk may lag behind by.
  static constexpr uint64_t MEMORY_BYTES = 8ull * 1024 * 1024;
  // Records the writer waits for and writes at once (about two seconds of audio): one wake
  // and one write for several packets.
  static constexpr size_t WRITE_BATCH = 32;

  cTimeshiftRing();
  virtual ~cTimeshiftRing();
  cTimeshiftRing(const cTimeshiftRing&) = delete;
  cTimeshiftRing& operator=(const cTimeshiftRing&) = delete;

  // Creates the ring file in `folder` for `seconds` of audio, shortened to what the disk has
  // room for. False (with one error line) when it cannot be created or too little fits.
  bool Open(const std::string& folder, double seconds);
  void Close();
  bool IsOpen() const { return m_File >= 0; }
  // Drops every record (a new channel starts).
  void Clear();

  // Producer: appends a record. A write that fails shortens the ring to what was written when
  // that is long enough, else the buffer goes off: false, with one error line, and the file is
  // closed for writing (what it holds can still be read).
  bool Append(eKind kind, const void* data, uint32_t bytes, double pts, double duration);
  // True once an append has failed for good.
  bool HasFailed() const;

  // Sequence numbers: the oldest record held, and the one the next append gets.
  uint64_t FirstSequence() const;
  uint64_t EndSequence() const;
  bool GetRecord(uint64_t sequence, sRecord& record) const;
  // The oldest and newest audio records; false when there is none.
  bool GetAudioRange(sRecord& first, sRecord& last) const;
  // The audio record holding `pts` (the first when it lies before, the last when after).
  bool FindAudio(double pts, sRecord& record) const;
  // Reads `bytes` of a record's payload from `skip` on. False when the record has left the
  // ring (now or while it was read): what was read is not its payload.
  bool ReadPayload(const sRecord& record, uint32_t skip, void* out, uint32_t bytes) const;
  // Waits up to `ms` for the record `sequence` to be appended (or the ring to be cleared or
  // closed, or Wake); true when it is there.
  bool WaitFor(uint64_t sequence, uint32_t ms);
  void Wake();

  // Writer thread: puts the oldest records not yet in the file there (up to WRITE_BATCH in one
  // write); false when there is none.
  bool WriteNext();
  // Writer thread: waits up to `ms` for a batch of records to write.
  void WaitForWork(uint32_t ms);
  // Waits up to `ms` until every record appended is in the file (or writing failed).
  bool WaitWritten(uint32_t ms);
  // Test hook, a disk that takes nothing for a while: the writer writes nothing while held.
  void HoldWrites(bool hold);

  uint64_t Capacity() const;
  uint64_t BytesHeld() const;
  // Removes the ring files in `folder` that no running process holds; returns how many.
  static int RemoveStale(const std::string& folder);

private:
  void EvictForWrite(uint64_t from, uint64_t to, bool wrapped);
  static bool WriteAll(int file, const void* data, uint32_t bytes, uint64_t position, int& error);
  // The position of the first record with that sequence (under the lock).
  const sRecord* Find(uint64_t sequence) const;

  // The memory ring's bytes for a record starting at `offset` are still there.
  bool InMemory(uint64_t offset) const { return offset + MEMORY_BYTES >= m_MemoryHead; }
  void CopyFromMemory(uint64_t offset, void* out, uint32_t bytes) const;

  int m_File = -1;
  std::string m_Path;
  uint64_t m_Capacity = 0;
  uint64_t m_WritePosition = 0;
  bool m_Lapped = false;  // the writer has wrapped at least once
  bool m_Failed = false;
  uint64_t m_NextSequence = 0;
  mutable PLATFORM::CMutex m_Lock;
  PLATFORM::CCondition<bool> m_Appended;
  bool m_WakeFlag = false;
  std::deque<sRecord> m_Records;
  std::vector<uint8_t> m_Memory;
  uint64_t m_MemoryHead = 0;
  uint64_t m_Unwritten = 0;   // sequence of the oldest record not yet in the file
  uint64_t m_Generation = 0;  // counted by Clear and Close: a write under way is for nothing
  bool m_Stalled = false;     // told that the disk fell behind, until it catches up
  bool m_Held = false;
  bool m_Flush = false;                // WaitWritten waits: write what there is, batch or not
  bool m_StopWriter = false;           // Close: the writer's wait ends
  std::vector<uint8_t> m_WriteBuffer;  // writer thread
  std::unique_ptr<cTimeshiftWriter> m_Writer;
};
