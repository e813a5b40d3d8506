// The receiver's live side on the add-on linked into the test program, with the stand-in host
// and the replay device: what the host cannot see directly (pending RDS bytes, the dialog's
// signal report) and open, switch and close cycled from a host thread while a demux thread
// reads and a third thread polls both signal reports (also run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "DemuxReader.h"
#include "RadioReceiver.h"
#include "SignalPoller.h"
#include "client.h"
#include "replay/ReplayControl.h"
#include "support/InProcessAddon.h"
#include "support/LiveStations.h"
#include "support/TestScene.h"

extern "C" void get_addon(PVRClient* table);

using namespace std::chrono_literals;

namespace
{
class ReceiverLive : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(cReplayControl::IsLoaded()) << cReplayControl::LibraryPath();
    m_Scene.AddDongle("Generic RTL2832U OEM");
    cLiveStations::AddTo(m_Scene, cLiveStations::Alpha());
    cLiveStations::AddTo(m_Scene, cLiveStations::Beta());
    cLiveStations::AddTo(m_Scene, cLiveStations::Gamma());
    m_Scene.Json()["speed"] = 4.0;
    std::string error;
    ASSERT_TRUE(m_Scene.Load(&error)) << error;
    m_Addon.reset(new cInProcessAddon(cLiveStations::SettingsXml(0)));
    ASSERT_EQ(ADDON_STATUS_OK, m_Addon->Status());
    memset(&m_Pvr, 0, sizeof(m_Pvr));
    get_addon(&m_Pvr);
  }

  void TearDown() override
  {
    m_Addon.reset();
    cReplayControl::Unload();
  }

  cRadioReceiver& Receiver() { return m_Addon->Receiver(); }
  VantrelHost::cHostRecorder& Host() { return m_Addon->Host(); }

  // One Read; the packet's stream id, or `none` for no packet. The packet goes back to the host.
  static constexpr int NONE = 1000;
  int ReadOne(int* size = nullptr)
  {
    DemuxPacket* packet = Receiver().Read();
    if (!packet)
      return NONE;
    const int id = packet->iStreamId;
    if (size)
      *size = packet->iSize;
    Host().FreeDemuxPacket(packet);
    return id;
  }

  cTestScene m_Scene;
  std::unique_ptr<cInProcessAddon> m_Addon;
  PVRClient m_Pvr;
};

TEST_F(ReceiverLive, WithoutAPacketFromTheHostThePendingRdsBytesStay)
{
  Receiver().Packets().SetBufferLength(0.0);  // each read decodes
  ASSERT_TRUE(Receiver().OpenChannel(cLiveStations::ChannelRecord(cLiveStations::CHANNEL_ALPHA)));
  ASSERT_EQ(DMX_SPECIALID_STREAMCHANGE, ReadOne());
  // Decode until the RDS chain has framed something.
  for (int i = 0; i < 200 && Receiver().Packets().GetPendingUECPSize() == 0; ++i)
    ASSERT_EQ(0, ReadOne());
  const size_t pending = Receiver().Packets().GetPendingUECPSize();
  ASSERT_GT(pending, 0u);

  Host().FailPacketAllocations(1);
  EXPECT_EQ(NONE, ReadOne());
  EXPECT_EQ(pending, Receiver().Packets().GetPendingUECPSize());
  int size = 0;
  EXPECT_EQ(1, ReadOne(&size));
  EXPECT_EQ(static_cast<int>(pending), size);
  EXPECT_EQ(0u, Receiver().Packets().GetPendingUECPSize());
  Receiver().CloseChannel();
}

TEST_F(ReceiverLive, TheDialogReportAgreesWithTheHostRecord)
{
  // Each read decodes, so the levels stay put between the two reports.
  Receiver().Packets().SetBufferLength(0.0);
  float ifDb = 1.0f, audioDb = 1.0f;
  bool stereo = true;
  EXPECT_FALSE(Receiver().GetSignalStatus(ifDb, audioDb, stereo));  // no channel
  ASSERT_TRUE(Receiver().OpenChannel(cLiveStations::ChannelRecord(cLiveStations::CHANNEL_ALPHA)));
  EXPECT_FALSE(Receiver().GetSignalStatus(ifDb, audioDb, stereo));  // marker not yet taken
  EXPECT_EQ(1.0f, ifDb);
  ASSERT_EQ(DMX_SPECIALID_STREAMCHANGE, ReadOne());
  ASSERT_TRUE(Receiver().GetSignalStatus(ifDb, audioDb, stereo));
  EXPECT_TRUE(std::isinf(ifDb) && ifDb < 0.0f);
  EXPECT_TRUE(std::isinf(audioDb) && audioDb < 0.0f);
  EXPECT_FALSE(stereo);

  // Two seconds of the stereo station.
  for (int i = 0; i < 40; ++i)
    ASSERT_NE(NONE, ReadOne());
  PVR_SIGNAL_STATUS record;
  memset(&record, 0, sizeof(record));
  ASSERT_TRUE(Receiver().GetSignalStatus(record));
  ASSERT_TRUE(Receiver().GetSignalStatus(ifDb, audioDb, stereo));
  EXPECT_TRUE(stereo);
  const std::string text(record.strAdapterStatus);
  char expected[64];
  snprintf(expected, sizeof(expected), "IF=%+5.1fdB", ifDb);
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
  snprintf(expected, sizeof(expected), "Audio=%+5.1fdB", audioDb);
  EXPECT_NE(std::string::npos, text.find(expected)) << text;
  const int32_t snr = record.iSNR;
  const int32_t signal = record.iSignal;
  EXPECT_EQ(static_cast<int32_t>((audioDb + 100.0f) * 656.0f), snr);
  EXPECT_EQ(static_cast<int32_t>(static_cast<double>(ifDb + 40.0f) * 2.5 * 656.0), signal);

  // Where nothing is on the air the soft mute takes the audio far below -100 dB: the
  // signal-to-noise figure stays at the bottom of its range, 0.
  Receiver().TuneTo(107.0e6);
  for (int i = 0; i < 40; ++i)
    ASSERT_NE(NONE, ReadOne());
  ASSERT_TRUE(Receiver().GetSignalStatus(ifDb, audioDb, stereo));
  ASSERT_TRUE(Receiver().GetSignalStatus(record));
  EXPECT_LT(audioDb, -100.0f);
  EXPECT_EQ(0, record.iSNR);
  Receiver().CloseChannel();
}

// Open, switch and close from one host thread, 200 times, while the demux thread reads (held
// back during each of those calls, as a host does) and another thread polls both reports.
TEST_F(ReceiverLive, OpenSwitchAndCloseCycleWhileTheHostReadsAndPolls)
{
  VantrelHost::cDemuxReader demux(m_Pvr);
  demux.SetKeepPackets(false);
  demux.SetIdleWait(1ms);
  // After each marker the audio starts at 1 000 000 and runs on without gaps.
  std::atomic<int> timelineErrors{0};
  std::atomic<int> markers{0};
  std::atomic<int> audioPackets{0};
  double nextPts = -1.0;  // demux thread only
  demux.SetPacketCallback([&](const VantrelHost::sDemuxPacket& packet) {
    if (packet.kind == VantrelHost::eDemuxStreamChange)
    {
      ++markers;
      nextPts = 1000000.0;
    }
    else if (packet.kind == VantrelHost::eDemuxAudio)
    {
      ++audioPackets;
      if (packet.pts != nextPts || packet.streamId != 0)
        ++timelineErrors;
      nextPts = packet.pts + packet.duration;
    }
  });

  std::atomic<int> dialogAnswers{0};
  VantrelHost::cSignalPoller poller(m_Pvr);
  poller.Start(1ms, [&] {
    float ifDb = 0.0f, audioDb = 0.0f;
    bool stereo = false;
    if (m_dataProc && m_dataProc->GetSignalStatus(ifDb, audioDb, stereo))
      ++dialogAnswers;
  });
  demux.Start();

  const uint32_t channels[] = {cLiveStations::CHANNEL_ALPHA, cLiveStations::CHANNEL_BETA,
                               cLiveStations::CHANNEL_GAMMA};
  int opened = 0;
  for (int cycle = 0; cycle < 200; ++cycle)
  {
    opened += demux.OpenLiveStream(cLiveStations::ChannelRecord(channels[cycle % 3])) ? 1 : 0;
    if (cycle % 10 == 0)
      std::this_thread::sleep_for(20ms);  // now and then some audio in between
    EXPECT_TRUE(demux.SwitchChannel(cLiveStations::ChannelRecord(channels[(cycle + 1) % 3])));
    demux.CloseLiveStream();
  }
  demux.Stop();
  poller.Stop();

  EXPECT_EQ(200, opened);
  EXPECT_EQ(0, timelineErrors.load());
  EXPECT_GT(markers.load(), 0);
  EXPECT_GT(audioPackets.load(), 0);
  EXPECT_GT(poller.Polls(), 0u);
  printf("markers %d, audio packets %d, status answers %llu and %d of %llu polls\n", markers.load(),
         audioPackets.load(), static_cast<unsigned long long>(poller.Answers()),
         dialogAnswers.load(), static_cast<unsigned long long>(poller.Polls()));
  EXPECT_EQ(0u, Host().PacketsOutstanding());
  EXPECT_EQ(0u, Host().BadPacketFrees());
  EXPECT_EQ(0u, Host().CountLog(3, "RtlSdr:"));

  m_Addon.reset();  // destroys the receiver, which closes the dongle
  EXPECT_EQ(0u, cReplayControl::DevicesOpen());
}
}  // namespace
