// The time-shift ring file: records in, the oldest overwritten, payloads read back, the file
// gone from its folder at once and after a kill, stale files of earlier runs removed.

#include "TimeshiftRing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "support/InProcessAddon.h"

namespace
{
class TimeshiftRing : public ::testing::Test
{
protected:
  // A record of `bytes` bytes, each the record's number; with `written`, once it is in the file.
  bool Append(uint8_t tag, uint32_t bytes, bool written = true)
  {
    std::vector<uint8_t> data(bytes, tag);
    const bool appended =
      m_Ring.Append(cTimeshiftRing::eAudio, data.data(), bytes, 1000.0 * tag, 10.0);
    if (written)
    {
      EXPECT_TRUE(m_Ring.WaitWritten(5000));
    }
    return appended;
  }
  uint8_t Payload(uint64_t sequence)
  {
    cTimeshiftRing::sRecord record;
    if (!m_Ring.GetRecord(sequence, record))
      return 0;
    std::vector<uint8_t> data(record.bytes);
    EXPECT_TRUE(m_Ring.ReadPayload(record, 0, data.data(), record.bytes));
    for (uint8_t byte : data)
      EXPECT_EQ(data[0], byte);
    return data[0];
  }

  // What the folder holds besides the ring's files.
  static std::vector<std::string> SettingsOnly() { return {"PVRFMRadioAddonSettings.xml"}; }

  cInProcessAddon m_Addon;  // logging; its client folder holds the settings file
  cTimeshiftRing m_Ring;
};

TEST_F(TimeshiftRing, KeepsTheNewestRecordsThatFitAndReadsThemBack)
{
  // 10 s of audio: 1 920 000 bytes; records of 300 000 bytes, 6 fit, the wrap leaves a gap.
  ASSERT_TRUE(m_Ring.Open(m_Addon.Folder().Path(), 10.0));
  EXPECT_EQ(1920000u, m_Ring.Capacity());
  EXPECT_EQ(SettingsOnly(), m_Addon.Folder().List()) << "the file has no name once open";
  for (int i = 1; i <= 20; ++i)
  {
    ASSERT_TRUE(Append(static_cast<uint8_t>(i), i % 3 == 0 ? 1000 : 300000));
    // Whatever is held reads back as written.
    for (uint64_t s = m_Ring.FirstSequence(); s < m_Ring.EndSequence(); ++s)
      ASSERT_EQ(s + 1, Payload(s)) << "record " << s << " after " << i;
    EXPECT_LE(m_Ring.BytesHeld(), m_Ring.Capacity());
  }
  EXPECT_EQ(20u, m_Ring.EndSequence());
  EXPECT_GE(m_Ring.BytesHeld(), m_Ring.Capacity() - 2 * 300000);
  // A record that left the ring reads as gone.
  cTimeshiftRing::sRecord old;
  EXPECT_FALSE(m_Ring.GetRecord(0, old));

  cTimeshiftRing::sRecord found;
  ASSERT_TRUE(m_Ring.FindAudio(19500.0, found));
  EXPECT_EQ(19u, found.sequence + 1);
  ASSERT_TRUE(m_Ring.FindAudio(0.0, found));
  EXPECT_EQ(m_Ring.FirstSequence(), found.sequence);

  m_Ring.Clear();
  EXPECT_EQ(m_Ring.EndSequence(), m_Ring.FirstSequence());
  EXPECT_FALSE(m_Ring.FindAudio(0.0, found));
}

TEST_F(TimeshiftRing, ARecordOverwrittenWhileItIsReadIsNotHandedOut)
{
  ASSERT_TRUE(m_Ring.Open(m_Addon.Folder().Path(), 10.0));
  ASSERT_TRUE(Append(1, 1000000));
  cTimeshiftRing::sRecord first;
  ASSERT_TRUE(m_Ring.GetRecord(0, first));
  ASSERT_TRUE(Append(2, 1000000));  // does not fit beside it: the first goes
  std::vector<uint8_t> data(first.bytes);
  EXPECT_FALSE(m_Ring.ReadPayload(first, 0, data.data(), first.bytes));
  EXPECT_EQ(2, Payload(1));
}

// A disk that takes nothing for a while never holds the producer up: what it has not written
// is read from memory; once the memory is full the oldest unwritten records go (one line), and
// when the disk takes again the ring goes on.
TEST_F(TimeshiftRing, AStalledDiskNeverHoldsUpTheAppends)
{
  ASSERT_TRUE(m_Ring.Open(m_Addon.Folder().Path(), 120.0));
  m_Ring.HoldWrites(true);
  for (int i = 1; i <= 60; ++i)  // 18 MB, more than the memory keeps
    ASSERT_TRUE(Append(static_cast<uint8_t>(i), 300000, false));
  EXPECT_EQ(1u, m_Addon.Host().CountLog(ADDON::LOG_ERROR, "falls behind"));
  EXPECT_GT(m_Ring.FirstSequence(), 0u) << "the oldest unwritten records went";
  EXPECT_LE(60u - m_Ring.FirstSequence(), cTimeshiftRing::MEMORY_BYTES / 300000);
  for (uint64_t s = m_Ring.FirstSequence(); s < m_Ring.EndSequence(); ++s)
    ASSERT_EQ(s + 1, Payload(s)) << "from memory";
  m_Ring.HoldWrites(false);
  ASSERT_TRUE(m_Ring.WaitWritten(10000));
  for (int i = 61; i <= 100; ++i)  // the first ones leave the memory, read from the file
    ASSERT_TRUE(Append(static_cast<uint8_t>(i), 300000));
  for (uint64_t s = m_Ring.FirstSequence(); s < m_Ring.EndSequence(); ++s)
    ASSERT_EQ(s + 1, Payload(s));
  EXPECT_EQ(1u, m_Addon.Host().CountLog(ADDON::LOG_ERROR, "falls behind"));
}

TEST_F(TimeshiftRing, AFolderThatCannotTakeTheFileTurnsTheBufferOffWithOneLine)
{
  m_Addon.Folder().Write("file", "x");
  EXPECT_FALSE(m_Ring.Open(m_Addon.Folder().File("file"), 60.0));
  EXPECT_FALSE(m_Ring.IsOpen());
  EXPECT_FALSE(Append(1, 10));
  EXPECT_EQ(1u, m_Addon.Host().CountLog(ADDON::LOG_ERROR, "time-shift buffer off: cannot create"));
}

TEST_F(TimeshiftRing, AFileLeftByAKilledRunIsRemovedAndOneInUseIsNot)
{
  const std::string folder = m_Addon.Folder().Path();
  m_Addon.Folder().Write("vantrel-timeshift-99999-1.ring", "left by a killed run");
  m_Addon.Folder().Write("keep.ring", "not ours");
  // One whose name is still held by a running process (between creating and removing it).
  const std::string busy = m_Addon.Folder().File("vantrel-timeshift-1-1.ring");
  const int held = open(busy.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  const pid_t child = fork();
  if (child == 0)
    _exit(cTimeshiftRing::RemoveStale(folder));  // another process looks
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_EQ(1, WEXITSTATUS(status));
  close(held);
  EXPECT_EQ((std::vector<std::string>{"PVRFMRadioAddonSettings.xml", "keep.ring",
                                      "vantrel-timeshift-1-1.ring"}),
            m_Addon.Folder().List());
}

// A run killed while it time-shifts leaves nothing in the folder.
TEST_F(TimeshiftRing, SigkillLeavesNoFileBehind)
{
  const std::string folder = m_Addon.Folder().Path();
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t child = fork();
  if (child == 0)
  {
    cTimeshiftRing ring;
    std::vector<uint8_t> data(100000, 7);
    if (ring.Open(folder, 60.0))
      for (int i = 0; i < 20; ++i)
        ring.Append(cTimeshiftRing::eAudio, data.data(), 100000, i, 1.0);
    const char byte = ring.IsOpen() ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1)
      _exit(2);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(1, read(ready[0], &byte, 1));
  close(ready[0]);
  EXPECT_EQ(1, byte);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SettingsOnly(), m_Addon.Folder().List());
}
}  // namespace
