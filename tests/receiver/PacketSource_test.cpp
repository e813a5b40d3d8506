// The packet source without a dongle: the packets a demux read takes (stream-change marker,
// RDS from the UECP buffer, decoded audio) and their timestamps, from a scripted input, and the
// UECP buffer's framing.

#include "PacketSource.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "TimeshiftRing.h"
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

// ---- with a time-shift buffer -----------------------------------------------------------------

// A live input that the test releases block by block (the producer thread waits for it), each
// block "decoding" into FRAMES stereo frames of a signal that tells its frame number, and
// framing one UECP frame a second that names the second. A channel switch changes the signal.
class cLiveScript
{
public:
  static constexpr unsigned int FRAMES = 3146;  // 65.54 ms
  static constexpr double FRAME_TIME = 1000000.0 / 48000.0;

  static float Left(int channel, uint64_t frame)
  {
    return static_cast<float>(0.9 * std::sin(0.05 * static_cast<double>(frame) + channel));
  }
  static float Right(int channel, uint64_t frame)
  {
    return static_cast<float>(-0.8 * std::cos(0.031 * static_cast<double>(frame) + channel));
  }

  void Release(int blocks)
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Released += blocks;
    m_Changed.notify_all();
  }
  void EndInput()
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Ended = true;
    m_Changed.notify_all();
  }
  // Blocks decoded so far.
  int Decoded()
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Decoded;
  }
  // A new channel: the frames count from 0 with another signal.
  void Switch()
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_Channel;
    m_Frame = 0;
  }
  void Attach(cPacketSource* source) { m_Source = source; }

  cPacketSource::sInput Input()
  {
    cPacketSource::sInput input;
    input.context = this;
    input.CanDecode = [](void*) { return true; };
    input.TakeBlock = [](void* c, std::vector<ComplexType>& block) {
      return static_cast<cLiveScript*>(c)->Take(block);
    };
    input.Decode = [](void* c, std::vector<ComplexType>& block, float* out) {
      return static_cast<cLiveScript*>(c)->Decode(block, out);
    };
    input.CancelTake = [](void* c, bool cancel) {
      cLiveScript* script = static_cast<cLiveScript*>(c);
      std::lock_guard<std::mutex> lock(script->m_Lock);
      script->m_Cancelled = cancel;
      script->m_Changed.notify_all();
    };
    return input;
  }

private:
  bool Take(std::vector<ComplexType>& block)
  {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Changed.wait(lock, [this] { return m_Taken < m_Released || m_Cancelled || m_Ended; });
    if (m_Taken >= m_Released)
      return false;
    ++m_Taken;
    block.assign(FRAMES, ComplexType{0.0f, 0.0f});
    return true;
  }
  unsigned int Decode(std::vector<ComplexType>&, float* out)
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    for (unsigned int i = 0; i < FRAMES; ++i)
    {
      const uint64_t frame = m_Frame + i;
      out[2 * i] = Left(m_Channel, frame);
      out[2 * i + 1] = Right(m_Channel, frame);
      if (frame % 48000 == 0)
      {
        // Second number and channel, as the RDS of that moment.
        uint8_t uecp[] = {static_cast<uint8_t>(m_Channel), static_cast<uint8_t>(frame / 48000)};
        m_Source->AddUECPDataFrame(uecp, sizeof(uecp));
      }
    }
    m_Frame += FRAMES;
    ++m_Decoded;
    return 2 * FRAMES;
  }

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  cPacketSource* m_Source = nullptr;
  int m_Released = 0;
  int m_Taken = 0;
  int m_Decoded = 0;
  bool m_Cancelled = false;
  bool m_Ended = false;
  int m_Channel = 0;
  uint64_t m_Frame = 0;
};

class Timeshift : public PacketSource
{
protected:
  Timeshift()
  {
    m_Live.Attach(&m_Shifted);
    m_Shifted.SetBufferFolder(m_Addon.Folder().Path());
  }
  ~Timeshift() override { m_Shifted.Stop(); }

  void Open(double seconds)
  {
    m_Shifted.SetBufferLength(seconds);
    m_Shifted.Restart();
    ASSERT_TRUE(m_Shifted.CanTimeshift()) << m_Addon.Host().LogDump();
  }
  // Releases blocks and waits until the producer has them in the buffer.
  void Produce(int blocks)
  {
    const int target = m_Live.Decoded() + blocks;
    m_Live.Release(blocks);
    for (int i = 0; i < 2000 && m_Live.Decoded() < target; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(target, m_Live.Decoded());
    // The packet of the last block is appended right after its decode.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  struct sRead
  {
    int streamId = 0;
    double pts = 0.0;
    double duration = 0.0;
    std::vector<float> audio;
    std::vector<uint8_t> rds;
  };
  bool Next(sRead& out)
  {
    DemuxPacket* packet = m_Shifted.Read();
    if (!packet)
      return false;
    out.streamId = packet->iStreamId;
    out.pts = packet->pts;
    out.duration = packet->duration;
    out.audio.clear();
    out.rds.clear();
    if (out.streamId == 0)
      out.audio.assign(reinterpret_cast<const float*>(packet->pData),
                       reinterpret_cast<const float*>(packet->pData) + packet->iSize / 4);
    else if (out.streamId == 1)
      out.rds.assign(packet->pData, packet->pData + packet->iSize);
    m_Addon.Host().FreeDemuxPacket(packet);
    return true;
  }

  // Reads audio until live (no packet), checking each packet against the signal of `channel`
  // at the frame its pts tells, and that each packet follows the one before without a gap;
  // returns the frames read. `pts` carries the expected pts of the next packet (0: any).
  uint64_t ReadToLive(int channel, double& pts, std::vector<uint8_t>* rdsSeconds = nullptr)
  {
    uint64_t frames = 0;
    sRead r;
    while (Next(r))
    {
      if (r.streamId == 1)
      {
        // UECP: FE, channel, second, FF.
        EXPECT_EQ(4u, r.rds.size());
        if (r.rds.size() == 4)
        {
          EXPECT_EQ(channel, r.rds[1]);
          const double second = cPacketSource::FIRST_TIMESTAMP + r.rds[2] * 1000000.0;
          EXPECT_LE(second, r.pts + 0.5) << "RDS comes with the packet after its moment";
          EXPECT_GT(second, r.pts - 70000.0);
          if (rdsSeconds)
            rdsSeconds->push_back(r.rds[2]);
        }
        continue;
      }
      EXPECT_EQ(0, r.streamId);
      if (r.streamId != 0)
        break;
      if (pts > 0.0)
      {
        EXPECT_NEAR(pts, r.pts, 0.01) << "no gap, no repeat";
      }
      ExpectSignal(channel, r);
      pts = r.pts + r.duration;
      frames += r.audio.size() / 2;
    }
    return frames;
  }
  // The audio of a packet is the live signal at its pts, to 16-bit precision.
  static void ExpectSignal(int channel, const sRead& r)
  {
    const double position = (r.pts - cPacketSource::FIRST_TIMESTAMP) / cLiveScript::FRAME_TIME;
    const uint64_t first = static_cast<uint64_t>(std::llround(position));
    ASSERT_NEAR(position, static_cast<double>(first), 1e-3) << "pts on a frame";
    const size_t frames = r.audio.size() / 2;
    ASSERT_NEAR(r.duration, static_cast<double>(frames) * cLiveScript::FRAME_TIME, 1e-6);
    int wrong = 0;
    for (size_t i = 0; i + 1 < r.audio.size(); i += 2)
    {
      const uint64_t frame = first + i / 2;
      if (std::fabs(r.audio[i] - cLiveScript::Left(channel, frame)) > 1.6e-5f ||
          std::fabs(r.audio[i + 1] - cLiveScript::Right(channel, frame)) > 1.6e-5f)
        ++wrong;
    }
    EXPECT_EQ(0, wrong) << "packet at pts " << r.pts;
  }
  void ExpectMarker()
  {
    sRead r;
    ASSERT_TRUE(Next(r));
    EXPECT_EQ(DMX_SPECIALID_STREAMCHANGE, r.streamId);
  }

  cLiveScript m_Live;
  cPacketSource m_Shifted{m_Streams, m_Live.Input()};
};

TEST_F(Timeshift, PauseTenSecondsAndResumeLosesNothing)
{
  Open(60.0);
  ExpectMarker();
  Produce(16);
  double pts = cPacketSource::FIRST_TIMESTAMP;
  EXPECT_EQ(16u * cLiveScript::FRAMES, ReadToLive(0, pts));
  EXPECT_FALSE(m_Shifted.IsTimeshifting());

  m_Shifted.Pause(true);
  EXPECT_TRUE(m_Shifted.IsTimeshifting());
  Produce(153);  // ten seconds go on being produced
  sRead r;
  EXPECT_FALSE(Next(r)) << "nothing is read while paused";
  m_Shifted.Pause(false);

  // On from the paused position: every packet produced meanwhile, in order, as live made it.
  EXPECT_EQ(153u * cLiveScript::FRAMES, ReadToLive(0, pts));
  Produce(2);
  EXPECT_EQ(2u * cLiveScript::FRAMES, ReadToLive(0, pts));
}

TEST_F(Timeshift, SeekBackSixtySecondsAndForwardAgain)
{
  Open(120.0);
  ExpectMarker();
  Produce(1373);  // 90 s
  double pts = 0.0;
  ReadToLive(0, pts);
  const double live = pts;

  struct
  {
    double back;  // seconds behind live asked
    double landsBehind;
  } cases[] = {{60.0, 60.0}, {30.0, 30.0}, {0.0, 0.0}, {-5.0, 0.0}, {200.0, 120.0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.back);
    const double wanted = live - c.back * 1000000.0;
    double start = 0.0;
    ASSERT_TRUE(m_Shifted.Seek(static_cast<int>(wanted / 1000.0), c.back > 0.0, &start));
    // Back: to the frame asked; never past live; never before the oldest packet held.
    const double expected = c.back < 0.0    ? live
                            : c.back > 90.0 ? cPacketSource::FIRST_TIMESTAMP
                                            : std::floor(wanted / 1000.0) * 1000.0;
    EXPECT_NEAR(expected, start, cLiveScript::FRAME_TIME);
    EXPECT_EQ(c.back > 1.0, m_Shifted.IsTimeshifting());
    ExpectMarker();
    // The RDS of the moment landed on: the frames up to it, the last one its second.
    sRead r;
    if (start > cPacketSource::FIRST_TIMESTAMP)
    {
      ASSERT_TRUE(Next(r));
      ASSERT_EQ(1, r.streamId);
      ASSERT_GE(r.rds.size(), 4u);
      EXPECT_EQ(static_cast<int>((start - cPacketSource::FIRST_TIMESTAMP) / 1000000.0),
                r.rds[r.rds.size() - 2]);
      EXPECT_EQ(start, r.pts);
    }
    double from = start;
    std::vector<uint8_t> seconds;
    const uint64_t frames = ReadToLive(0, from, &seconds);
    EXPECT_NEAR((live - start) / cLiveScript::FRAME_TIME, static_cast<double>(frames), 1.0);
    for (size_t i = 1; i < seconds.size(); ++i)
      EXPECT_EQ(seconds[i - 1] + 1, seconds[i]);
  }
}

TEST_F(Timeshift, TheBufferWrapsAfterItsLengthAndKeepsTheNewest)
{
  Open(12.0);
  ExpectMarker();
  double pts = 0.0;
  for (int round = 0; round < 4; ++round)  // 4 x 10 s, read as it comes
  {
    Produce(153);
    ReadToLive(0, pts);
  }
  const time_t end = m_Shifted.GetBufferTimeEnd();
  EXPECT_LE(m_Shifted.GetBufferTimeStart(), end);
  EXPECT_LE(end - m_Shifted.GetBufferTimeStart(), 1);  // produced within a second
  EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(m_Shifted.GetPlayingTime()),
              2.0);

  double start = 0.0;
  ASSERT_TRUE(m_Shifted.Seek(0, true, &start));
  EXPECT_NEAR(pts - 12.0 * 1000000.0, start, 70000.0) << "the oldest packet held";
  ExpectMarker();
  double from = start;
  ReadToLive(0, from);
  EXPECT_NEAR(pts, from, 0.01);
}

TEST_F(Timeshift, APauseLongerThanTheBufferGoesOnFromItsOldestPacket)
{
  Open(12.0);
  ExpectMarker();
  Produce(10);
  double pts = 0.0;
  ReadToLive(0, pts);
  m_Shifted.Pause(true);
  Produce(400);  // 26 s
  m_Shifted.Pause(false);
  ExpectMarker();
  sRead r;
  ASSERT_TRUE(Next(r));
  if (r.streamId == 1)
  {
    ASSERT_TRUE(Next(r));  // the RDS before it
  }
  ASSERT_EQ(0, r.streamId);
  ExpectSignal(0, r);
  const double live =
    cPacketSource::FIRST_TIMESTAMP + 410 * cLiveScript::FRAMES * cLiveScript::FRAME_TIME;
  EXPECT_NEAR(live - 12.0 * 1000000.0, r.pts, 70000.0);
  double from = r.pts + r.duration;
  ReadToLive(0, from);
  EXPECT_NEAR(live, from, 0.01);
}

TEST_F(Timeshift, AChannelSwitchDuringAPauseStartsAFreshBuffer)
{
  Open(60.0);
  ExpectMarker();
  Produce(20);
  double pts = 0.0;
  ReadToLive(0, pts);
  m_Shifted.Pause(true);
  Produce(50);

  // As the receiver switches: the producer stops, the decoder starts again, the source too.
  m_Shifted.Suspend();
  m_Live.Switch();
  m_Shifted.Restart();
  EXPECT_FALSE(m_Shifted.IsTimeshifting()) << "a new channel plays live";
  Produce(5);
  ExpectMarker();
  double fresh = cPacketSource::FIRST_TIMESTAMP;
  EXPECT_EQ(5u * cLiveScript::FRAMES, ReadToLive(1, fresh)) << "nothing of the channel before";
  double start = 0.0;
  ASSERT_TRUE(m_Shifted.Seek(0, true, &start));
  EXPECT_EQ(cPacketSource::FIRST_TIMESTAMP, start);
}

// The setting counts from the next open or switch: 0 turns a running buffer off, another
// length starts a buffer of that length.
TEST_F(Timeshift, AChangedLengthTakesEffectAtTheNextSwitch)
{
  Open(60.0);
  ExpectMarker();
  Produce(3);
  m_Shifted.SetBufferLength(0.0);
  EXPECT_TRUE(m_Shifted.CanTimeshift()) << "until the next switch";
  m_Shifted.Suspend();
  m_Live.Switch();
  m_Shifted.Restart();
  EXPECT_FALSE(m_Shifted.CanTimeshift());
  m_Live.Release(1);
  ExpectMarker();
  sRead r;
  ASSERT_TRUE(Next(r));
  EXPECT_EQ(0, r.streamId);
  ExpectSignal(1, r);
  m_Shifted.Suspend();
  Open(20.0);
  EXPECT_TRUE(m_Shifted.CanTimeshift());
}

// The disk refuses more (here: the file size limit) while paused: the buffer is shortened to
// what was written, with one line, and listening goes on; far too little turns it off, and
// live goes on without it.
class TimeshiftDiskFull : public Timeshift
{
protected:
  void PauseUntilTheDiskIsFull(rlim_t limit, const char* line, bool stillShifting)
  {
    signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    Open(60.0);
    ExpectMarker();
    rlimit limited = before;
    limited.rlim_cur = limit;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    Produce(5);
    double pts = 0.0;
    ReadToLive(0, pts);
    m_Shifted.Pause(true);
    if (stillShifting)
      Produce(400);  // 26 s: 5 MB
    else
    {
      // The producer stops with the buffer.
      m_Live.Release(400);
      for (int i = 0; i < 2000 && m_Shifted.CanTimeshift() &&
                      m_Addon.Host().CountLog(ADDON::LOG_ERROR, line) == 0;
           ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(1u, m_Addon.Host().CountLog(ADDON::LOG_ERROR, line)) << m_Addon.Host().LogDump();
    EXPECT_EQ(1u, m_Addon.Host().CountLog(ADDON::LOG_ERROR, "time-shift")) << "one line";
    m_Shifted.Pause(false);
    sRead r;
    if (stillShifting)
    {
      ExpectMarker();  // behind by more than the shortened buffer
      do
        ASSERT_TRUE(Next(r));
      while (r.streamId == 1);
      ExpectSignal(0, r);
      pts = r.pts + r.duration;
      ReadToLive(0, pts);
    }
    else
    {
      // What was written is played, then (after the marker) live goes on without the buffer,
      // from the packet after the last one written, decoded by the reads themselves.
      while (Next(r) && r.streamId != DMX_SPECIALID_STREAMCHANGE)
        if (r.streamId == 0)
        {
          ExpectSignal(0, r);
          pts = r.pts + r.duration;
        }
      ASSERT_EQ(DMX_SPECIALID_STREAMCHANGE, r.streamId);
      EXPECT_FALSE(m_Shifted.CanTimeshift());
    }
    m_Live.Release(3);
    uint64_t frames = 0;
    double next = 0.0;
    for (int i = 0; i < 50 && frames < 3 * cLiveScript::FRAMES; ++i)
      if (Next(r) && r.streamId == 0)
      {
        frames += r.audio.size() / 2;
        next = r.pts + r.duration;
      }
    EXPECT_GE(frames, 3u * cLiveScript::FRAMES) << "live goes on";
    EXPECT_GT(next, pts);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &before));
  }
};

TEST_F(TimeshiftDiskFull, ShortensTheBufferToWhatWasWritten)
{
  PauseUntilTheDiskIsFull(4u << 20, "time-shift buffer shortened to", true);
}

TEST_F(TimeshiftDiskFull, TurnsTheBufferOffWhenTooLittleFits)
{
  PauseUntilTheDiskIsFull(1u << 20, "time-shift buffer off: writing", false);
}

TEST_F(Timeshift, WithoutABufferTheHostsCallsAnswerAsWithout)
{
  m_Shifted.SetBufferLength(0.0);
  m_Shifted.Restart();
  EXPECT_FALSE(m_Shifted.CanTimeshift());
  double start = 7.0;
  EXPECT_FALSE(m_Shifted.Seek(1000, true, &start));
  EXPECT_EQ(7.0, start);
  m_Shifted.Pause(true);
  EXPECT_FALSE(m_Shifted.IsTimeshifting());
  EXPECT_EQ(0, m_Shifted.GetPlayingTime());
  EXPECT_EQ(0, m_Shifted.GetBufferTimeStart());
  EXPECT_EQ(0, m_Shifted.GetBufferTimeEnd());
  // Each read decodes on the reader's thread, as it always has.
  m_Live.Release(1);
  ExpectMarker();
  sRead r;
  ASSERT_TRUE(Next(r));
  EXPECT_EQ(cPacketSource::FIRST_TIMESTAMP, r.pts);
  EXPECT_EQ(1, m_Live.Decoded());
  EXPECT_TRUE(m_Addon.Folder().List().size() <= 1u) << "no ring file";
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
