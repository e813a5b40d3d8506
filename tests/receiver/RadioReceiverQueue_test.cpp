// The sample queue between the device thread and the demux reads.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "RadioReceiver.h"
#include "support/InProcessAddon.h"

namespace
{
// Exercises the receiver's sample queue directly: WriteDataBuffer puts blocks in, SourceGetSamples
// takes them out one whole block at a time, and EndDataBuffer marks the end. Blocks are filled
// with one tag, positive in the real part and negated in the imaginary part, so a single sample
// tells which block came out. A read on an empty queue waits until a block or the end arrives, so
// the single-threaded tests write or end the queue before they read. The last two tests put the
// reader on a thread of its own.
std::vector<ComplexType> Block(size_t size, float tag)
{
  return std::vector<ComplexType>(size, ComplexType{tag, -tag});
}

class SampleQueue : public ::testing::Test
{
protected:
  cInProcessAddon m_Addon;
  // Bound to the add-on's receiver, so it must stay declared after m_Addon: members are
  // initialised in declaration order.
  cRadioReceiver& m_Receiver = m_Addon.Receiver();
};

TEST_F(SampleQueue, BlocksAreMovedThroughInArrivalOrder)
{
  std::vector<ComplexType> first = Block(65536, 1.0f);
  // Taken before the write, because WriteDataBuffer leaves the vector empty.
  const ComplexType* firstData = first.data();
  std::vector<ComplexType> second = Block(1000, 2.0f);
  m_Receiver.WriteDataBuffer(first);
  m_Receiver.WriteDataBuffer(second);
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(66536u, m_Receiver.SourceQueuedSamples());

  // Starts with seven stale samples to show that a read replaces the contents: the size becomes
  // 65536, not 65543.
  std::vector<ComplexType> out = Block(7, 9.0f);
  ASSERT_TRUE(m_Receiver.SourceGetSamples(out));
  EXPECT_EQ(firstData, out.data()) << "the block itself, not a copy";
  ASSERT_EQ(65536u, out.size());
  EXPECT_EQ(1.0f, out[0].re);
  EXPECT_EQ(1000u, m_Receiver.SourceQueuedSamples());
  ASSERT_TRUE(m_Receiver.SourceGetSamples(out));
  EXPECT_EQ(1000u, out.size());
  EXPECT_EQ(2.0f, out.back().re);
  EXPECT_EQ(-2.0f, out.back().im);
  EXPECT_EQ(0u, m_Receiver.SourceQueuedSamples());
}

TEST_F(SampleQueue, AnEmptyBlockChangesNothing)
{
  std::vector<ComplexType> empty;
  m_Receiver.WriteDataBuffer(empty);
  EXPECT_EQ(0u, m_Receiver.SourceQueuedSamples());
  // Without the end mark the read below would wait for a block, as the empty one queued nothing.
  m_Receiver.EndDataBuffer();
  std::vector<ComplexType> out;
  EXPECT_FALSE(m_Receiver.SourceGetSamples(out));
}

TEST_F(SampleQueue, AfterTheEndTheRemainingBlocksComeOutThenFalse)
{
  for (float tag : {1.0f, 2.0f, 3.0f})
  {
    std::vector<ComplexType> block = Block(10, tag);
    m_Receiver.WriteDataBuffer(block);
  }
  m_Receiver.EndDataBuffer();
  std::vector<ComplexType> out;
  for (float tag : {1.0f, 2.0f, 3.0f})
  {
    ASSERT_TRUE(m_Receiver.SourceGetSamples(out));
    EXPECT_EQ(tag, out[0].re);
  }
  // The end is lasting: a repeated read returns false again instead of waiting.
  EXPECT_FALSE(m_Receiver.SourceGetSamples(out));
  EXPECT_FALSE(m_Receiver.SourceGetSamples(out));
}

TEST_F(SampleQueue, KeepsAtMostTwentySecondsDroppingTheOldestWithOneErrorLine)
{
  m_Receiver.SetDeviceSampleRate(1000.0);  // 20 seconds are 20 000 samples
  for (int i = 1; i <= 30; ++i)
  {
    std::vector<ComplexType> block = Block(1000, static_cast<float>(i));
    m_Receiver.WriteDataBuffer(block);
  }
  // 30 blocks of 1000 make 30 000 samples, so the ten oldest go and tags 11 to 30 remain; the ten
  // drops share one log line.
  EXPECT_EQ(20000u, m_Receiver.SourceQueuedSamples());
  EXPECT_EQ(1u, m_Addon.Host().CountLog(ADDON::LOG_ERROR, "sample queue"))
    << m_Addon.Host().LogDump();

  m_Receiver.EndDataBuffer();
  std::vector<ComplexType> out;
  std::vector<float> tags;
  while (m_Receiver.SourceGetSamples(out))
    tags.push_back(out[0].re);
  ASSERT_EQ(20u, tags.size());
  EXPECT_EQ(11.0f, tags.front());
  EXPECT_EQ(30.0f, tags.back());
}

TEST_F(SampleQueue, ABlockLargerThanTheLimitIsStillDelivered)
{
  m_Receiver.SetDeviceSampleRate(100.0);  // limit 2 000 samples
  std::vector<ComplexType> block = Block(5000, 1.0f);
  m_Receiver.WriteDataBuffer(block);
  // 5000 samples exceed the limit of 2000, yet the only block in the queue is not dropped.
  EXPECT_EQ(5000u, m_Receiver.SourceQueuedSamples());
  std::vector<ComplexType> out;
  ASSERT_TRUE(m_Receiver.SourceGetSamples(out));
  EXPECT_EQ(5000u, out.size());
}

// A waiting reader gets every block of a producer thread in order, and false at the end.
TEST_F(SampleQueue, ProducerThreadAndWaitingReader)
{
  const int blocks = 300;
  std::vector<float> received;
  std::thread reader([&] {
    std::vector<ComplexType> out;
    while (m_Receiver.SourceGetSamples(out))
      received.push_back(out[0].re);
  });
  std::thread producer([&] {
    for (int i = 0; i < blocks; ++i)
    {
      std::vector<ComplexType> block = Block(64, static_cast<float>(i));
      m_Receiver.WriteDataBuffer(block);
      if (i % 50 == 0)
        std::this_thread::yield();
    }
    m_Receiver.EndDataBuffer();
  });
  // The reader's loop finishes only after the producer's EndDataBuffer; once both are joined,
  // received can be read without a lock.
  producer.join();
  reader.join();
  ASSERT_EQ(static_cast<size_t>(blocks), received.size());
  for (int i = 0; i < blocks; ++i)
    EXPECT_EQ(static_cast<float>(i), received[static_cast<size_t>(i)]);
  EXPECT_EQ(0u, m_Receiver.SourceQueuedSamples());
}

// A reader waiting on an empty queue is woken by a few blocks.
TEST_F(SampleQueue, AWaitingReaderIsWokenByArrivingBlocks)
{
  std::vector<ComplexType> out;
  std::thread reader([&] { EXPECT_TRUE(m_Receiver.SourceGetSamples(out)); });
  for (int i = 0; i < 4; ++i)
  {
    std::vector<ComplexType> block = Block(16, static_cast<float>(i));
    m_Receiver.WriteDataBuffer(block);
  }
  // EndDataBuffer is not called here, so only an arriving block can release the reader; otherwise
  // this join would hang.
  reader.join();
  ASSERT_EQ(16u, out.size());
  // However late the reader wakes, it gets the oldest block, tag 0; the other three stay queued.
  EXPECT_EQ(0.0f, out[0].re);
}
}  // namespace
