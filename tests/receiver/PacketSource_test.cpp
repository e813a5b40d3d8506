// The packet source without a dongle: the packets a demux read takes (stream-change marker,
// RDS from the UECP buffer, decoded audio) and their timestamps, from a scripted input, and the
// UECP buffer's framing.

#include "PacketSource.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

#include "support/InProcessAddon.h"

namespace
{
// The live side as a script: blocks of samples, each "decoded" into a ramp of floats whose
// count is given per block; the input ends when the script does.
struct sScriptedInput
{
  bool canDecode = true;
  std::deque<std::vector<ComplexType>> blocks;
  std::deque<unsigned int> floats;
  unsigned int taken = 0;  // the float count of the block taken last
  float nextValue = 0.0f;

  static bool CanDecode(void* context) { return static_cast<sScriptedInput*>(context)->canDecode; }
  static bool TakeBlock(void* context, std::vector<ComplexType>& block)
  {
    sScriptedInput* input = static_cast<sScriptedInput*>(context);
    if (input->blocks.empty())
      return false;
    block.swap(input->blocks.front());
    input->blocks.pop_front();
    input->taken = input->floats.front();
    input->floats.pop_front();
    return true;
  }
  static unsigned int Decode(void* context, std::vector<ComplexType>& block, float* out)
  {
    sScriptedInput* input = static_cast<sScriptedInput*>(context);
    const unsigned int count = input->taken;
    EXPECT_LE(count, 2 * block.size());
    for (unsigned int i = 0; i < count; ++i)
      out[i] = (input->nextValue += 1.0f);
    return count;
  }
  void Add(size_t samples, unsigned int decoded)
  {
    blocks.emplace_back(samples, ComplexType{0.5f, -0.5f});
    floats.push_back(decoded);
  }
  cPacketSource::sInput Input()
  {
    cPacketSource::sInput input;
    input.context = this;
    input.CanDecode = &CanDecode;
    input.TakeBlock = &TakeBlock;
    input.Decode = &Decode;
    return input;
  }
};

class PacketSource : public ::testing::Test
{
protected:
  PacketSource()
  {
    std::vector<ADDON::OmbixPvrStream> streams(2);
    for (size_t i = 0; i < streams.size(); ++i)
    {
      ADDON::OmbixStreamProperties::ClearStream(streams[i]);
      streams[i].iPhysicalId = static_cast<uint32_t>(i + 1);
      streams[i].iCodecType = i == 0 ? OMBIX_CODEC_TYPE_AUDIO : OMBIX_CODEC_TYPE_RDS;
    }
    m_Streams.UpdateStreams(streams);
  }

  struct sPacket
  {
    int streamId = 0;
    int size = 0;
    double pts = 0.0;
    double duration = 0.0;
    std::vector<uint8_t> payload;
  };
  // One read; false for no packet. The packet goes back to the host.
  bool ReadOne(sPacket& out)
  {
    DemuxPacket* packet = m_Source.Read();
    if (!packet)
      return false;
    out.streamId = packet->iStreamId;
    out.size = packet->iSize;
    out.pts = packet->pts;
    out.duration = packet->duration;
    out.payload.assign(packet->pData, packet->pData + (packet->pData ? packet->iSize : 0));
    m_Addon.Host().FreeDemuxPacket(packet);
    return true;
  }

  cInProcessAddon m_Addon;
  ADDON::OmbixStreamProperties m_Streams;
  sScriptedInput m_Script;
  cPacketSource m_Source{m_Streams, m_Script.Input()};
};

TEST_F(PacketSource, MarkerFirstThenRdsBeforeAudioWithTheNextPacketsTimestamp)
{
  m_Script.Add(3146, 6292);
  m_Script.Add(3146, 6290);
  m_Source.Restart();
  uint8_t frame[] = {0x01, 0xFE};
  ASSERT_TRUE(m_Source.AddUECPDataFrame(frame, sizeof(frame)));

  sPacket p;
  ASSERT_TRUE(ReadOne(p));
  EXPECT_EQ(DMX_SPECIALID_STREAMCHANGE, p.streamId);
  EXPECT_EQ(0, p.size);
  EXPECT_FALSE(m_Source.IsStreamChangePending());

  ASSERT_TRUE(ReadOne(p));
  EXPECT_EQ(1, p.streamId);
  EXPECT_EQ(cPacketSource::FIRST_TIMESTAMP, p.pts);
  EXPECT_EQ((std::vector<uint8_t>{0xFE, 0x01, 0xFD, 0x01, 0xFF}), p.payload);

  ASSERT_TRUE(ReadOne(p));
  EXPECT_EQ(0, p.streamId);
  EXPECT_EQ(6292 * 4, p.size);
  EXPECT_EQ(cPacketSource::FIRST_TIMESTAMP, p.pts);
  EXPECT_NEAR(65541.67, p.duration, 0.005);
  const double second = p.pts + p.duration;

  // Frames framed while a block was decoded go out before the next audio packet, stamped with
  // its timestamp.
  ASSERT_TRUE(m_Source.AddUECPDataFrame(frame, 1));
  ASSERT_TRUE(m_Source.AddUECPDataFrame(frame, 1));
  ASSERT_TRUE(ReadOne(p));
  EXPECT_EQ(1, p.streamId);
  EXPECT_EQ(6, p.size);
  EXPECT_EQ(second, p.pts);
  ASSERT_TRUE(ReadOne(p));
  EXPECT_EQ(0, p.streamId);
  EXPECT_EQ(second, p.pts);
  EXPECT_FLOAT_EQ(6293.0f, reinterpret_cast<const float*>(p.payload.data())[0]);

  // The input has ended: nothing more, at once.
  EXPECT_FALSE(ReadOne(p));

  // A restart (a switch) stamps from the first timestamp again, after a new marker.
  m_Script.Add(100, 200);
  m_Source.Restart();
  ASSERT_TRUE(ReadOne(p));
  EXPECT_EQ(DMX_SPECIALID_STREAMCHANGE, p.streamId);
  ASSERT_TRUE(ReadOne(p));
  EXPECT_EQ(cPacketSource::FIRST_TIMESTAMP, p.pts);
}

TEST_F(PacketSource, WithoutAPacketFromTheHostNothingIsWrittenAndTheBlockIsLost)
{
  m_Script.Add(1000, 2000);
  m_Script.Add(1000, 1000);
  m_Source.Restart();
  sPacket p;
  m_Addon.Host().FailPacketAllocations(1);
  EXPECT_FALSE(ReadOne(p));
  EXPECT_TRUE(m_Source.IsStreamChangePending()) << "the marker goes out next time";
  ASSERT_TRUE(ReadOne(p));
  EXPECT_EQ(DMX_SPECIALID_STREAMCHANGE, p.streamId);

  m_Addon.Host().FailPacketAllocations(1);
  EXPECT_FALSE(ReadOne(p));
  ASSERT_TRUE(ReadOne(p));
  EXPECT_EQ(1000 * 4, p.size) << "the second block: the first was lost";
  EXPECT_EQ(cPacketSource::FIRST_TIMESTAMP, p.pts) << "a lost block does not advance the time";
}

TEST_F(PacketSource, WithoutAStreamOrADecoderThereIsNoPacket)
{
  m_Script.Add(1000, 2000);
  uint8_t frame[] = {0x42};
  m_Source.AddUECPDataFrame(frame, 1);
  m_Streams.Clear();
  sPacket p;
  EXPECT_FALSE(ReadOne(p));
  EXPECT_EQ(1u, m_Addon.Host().CountLog(ADDON::LOG_DEBUG, "rds stream id not found"));
  EXPECT_EQ(3u, m_Source.GetPendingUECPSize()) << "the bytes stay pending";

  m_Source.TakeUECPData([](const std::vector<uint8_t>&) { return true; });
  EXPECT_FALSE(ReadOne(p));
  m_Script.canDecode = false;
  std::vector<ADDON::OmbixPvrStream> audio(1);
  ADDON::OmbixStreamProperties::ClearStream(audio[0]);
  audio[0].iPhysicalId = cPacketSource::AUDIO_STREAM_ID;
  audio[0].iCodecType = OMBIX_CODEC_TYPE_AUDIO;
  m_Streams.UpdateStreams(audio);
  EXPECT_FALSE(ReadOne(p));
  EXPECT_EQ(2u, m_Addon.Host().CountLog(ADDON::LOG_DEBUG, "radio audio stream id not found"));
  EXPECT_EQ(1u, m_Script.blocks.size()) << "no block is taken";
}

// ---- UECP buffer ------------------------------------------------------------------------------

using UecpBuffer = PacketSource;

std::vector<uint8_t> Pending(cPacketSource& source)
{
  std::vector<uint8_t> bytes;
  source.TakeUECPData([&bytes](const std::vector<uint8_t>& pending) {
    bytes = pending;
    return false;  // leave them pending
  });
  return bytes;
}

TEST_F(UecpBuffer, UecpFramesAreFramedAndStuffed)
{
  const struct
  {
    std::vector<uint8_t> frame;
    std::vector<uint8_t> stored;
  } cases[] = {
    {{0x00, 0x01, 0x02}, {0xFE, 0x00, 0x01, 0x02, 0xFF}},
    {{0xFE}, {0xFE, 0xFD, 0x01, 0xFF}},
    {{0x10, 0xFD, 0xFE, 0xFF, 0xFC}, {0xFE, 0x10, 0xFD, 0x00, 0xFD, 0x01, 0xFD, 0x02, 0xFC, 0xFF}},
    {{}, {0xFE, 0xFF}},
  };
  for (const auto& c : cases)
  {
    std::vector<uint8_t> frame = c.frame;
    EXPECT_TRUE(m_Source.AddUECPDataFrame(frame.data(), static_cast<unsigned>(frame.size())));
    EXPECT_EQ(c.stored, Pending(m_Source));
    EXPECT_TRUE(m_Source.TakeUECPData([](const std::vector<uint8_t>&) { return true; }));
  }
}

TEST_F(UecpBuffer, PendingFramesQueueUpInOrderUntilTaken)
{
  uint8_t a[] = {0x01};
  uint8_t b[] = {0x02, 0xFF};
  m_Source.AddUECPDataFrame(a, sizeof(a));
  m_Source.AddUECPDataFrame(b, sizeof(b));
  EXPECT_EQ((std::vector<uint8_t>{0xFE, 0x01, 0xFF, 0xFE, 0x02, 0xFD, 0x02, 0xFF}),
            Pending(m_Source));
  // A consumer that could not send them leaves them pending; one that did empties the buffer.
  EXPECT_FALSE(m_Source.TakeUECPData([](const std::vector<uint8_t>&) { return false; }));
  EXPECT_EQ(8u, m_Source.GetPendingUECPSize());
  EXPECT_TRUE(m_Source.TakeUECPData([](const std::vector<uint8_t>&) { return true; }));
  EXPECT_EQ(0u, m_Source.GetPendingUECPSize());
  EXPECT_FALSE(m_Source.TakeUECPData([](const std::vector<uint8_t>&) { return true; }));
}

TEST_F(UecpBuffer, UecpFramesAreRefusedOnlyBeyond16384PendingBytes)
{
  for (size_t pending : {16384u, 16385u})
  {
    m_Source.TakeUECPData([](const std::vector<uint8_t>&) { return true; });
    std::vector<uint8_t> big(pending - 2, 0x11);  // framing adds two bytes
    ASSERT_TRUE(m_Source.AddUECPDataFrame(big.data(), static_cast<unsigned>(big.size())));
    ASSERT_EQ(pending, m_Source.GetPendingUECPSize());
    uint8_t one[] = {0x22};
    EXPECT_EQ(pending == 16384u, m_Source.AddUECPDataFrame(one, 1)) << pending;
  }
  EXPECT_FALSE(m_Source.AddUECPDataFrame(nullptr, 3));
}

TEST_F(UecpBuffer, FramesFromTwoThreadsStayWhole)
{
  auto add = [this](uint8_t value) {
    for (int i = 0; i < 500; ++i)
    {
      uint8_t frame[] = {value, value, value};
      m_Source.AddUECPDataFrame(frame, sizeof(frame));
    }
  };
  std::thread one(add, 0x01);
  std::thread two(add, 0x02);
  one.join();
  two.join();
  std::vector<uint8_t> bytes = Pending(m_Source);
  ASSERT_EQ(1000u * 5u, bytes.size());
  for (size_t i = 0; i < bytes.size(); i += 5)
  {
    EXPECT_EQ(0xFE, bytes[i]);
    EXPECT_EQ(bytes[i + 1], bytes[i + 2]);
    EXPECT_EQ(bytes[i + 1], bytes[i + 3]);
    EXPECT_EQ(0xFF, bytes[i + 4]);
  }
}
}  // namespace
