// Live reception end to end: the built add-on in the host stand-in, the replay device as the
// dongle, stations made by the station generator. The host side opens, switches and closes
// channels, runs a demux thread and polls the signal status, as a media-center host does.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AddonLoader.h"
#include "DemuxReader.h"
#include "SignalPoller.h"
#include "UecpParser.h"
#include "UecpStationInfo.h"
#include "replay/ReplayControl.h"
#include "support/LiveStations.h"
#include "support/TempFolder.h"
#include "support/TestScene.h"

using namespace std::chrono_literals;
using VantrelHost::cDemuxReader;
using VantrelHost::cSignalPoller;
using VantrelHost::sDemuxPacket;
using VantrelHost::sSignalReport;

namespace
{
const char* const DONGLE = "Generic RTL2832U OEM";
const char* const SECOND_DONGLE = "Second Test Dongle";
const int LOG_DEBUG = 0;
const int LOG_INFO = 1;
const int LOG_ERROR = 3;

// Audio frames of a packet and the packets' timeline.
size_t Frames(const std::vector<sDemuxPacket>& packets)
{
  return cDemuxReader::AudioSamples(packets).size() / 2;
}

std::vector<sDemuxPacket> OfKind(const std::vector<sDemuxPacket>& packets,
                                 VantrelHost::eDemuxPacketKind kind)
{
  std::vector<sDemuxPacket> found;
  for (const sDemuxPacket& packet : packets)
    if (packet.kind == kind)
      found.push_back(packet);
  return found;
}

// Station information of the RDS packets, through the host's UECP parser.
struct sRdsSeen
{
  RdsStationInfo info;
  uint64_t frames = 0;
  uint64_t badFrames = 0;
  std::vector<std::string> psNames;  // every PS received, in order
};

sRdsSeen ParseRds(const std::vector<sDemuxPacket>& packets)
{
  sRdsSeen seen;
  cUecpParser parser;
  cUecpStationInfo station;
  for (const sDemuxPacket& packet : packets)
  {
    if (packet.kind != VantrelHost::eDemuxRds)
      continue;
    std::vector<UecpFrame> frames;
    parser.Feed(packet.bytes.data(), packet.bytes.size(), frames);
    for (const UecpFrame& frame : frames)
      if (station.Apply(frame) == UECP_PS)
        seen.psNames.push_back(station.Info().ps);
  }
  seen.info = station.Info();
  seen.frames = parser.FramesAccepted();
  seen.badFrames = parser.CrcErrors() + parser.MalformedFrames();
  return seen;
}

class LiveChannel : public ::testing::Test
{
protected:
  // The replay device is loaded before the add-on and stays for the whole program.
  static void SetUpTestSuite()
  {
    static void* replay = dlopen(VANTREL_REPLAY_DIR "/librtlsdr.so.0", RTLD_NOW | RTLD_GLOBAL);
    (void)replay;
  }

  void SetUp() override
  {
    ASSERT_TRUE(cReplayControl::IsLoaded()) << cReplayControl::LibraryPath();
  }

  void TearDown() override
  {
    if (m_Demux)
    {
      m_Demux->Stop();
      m_Demux->CloseLiveStream();
    }
    m_Demux.reset();
    m_Addon.reset();
    cReplayControl::Unload();
  }

  // Loads the scene, writes the channel list with the device index and creates the add-on.
  void Start(int deviceIndex = 0)
  {
    std::string error;
    ASSERT_TRUE(m_Scene.Load(&error)) << error;
    m_Client.Write("PVRFMRadioAddonSettings.xml", cLiveStations::SettingsXml(deviceIndex));
    m_Addon.reset(new VantrelHost::cAddonLoader);
    ASSERT_TRUE(m_Addon->IsLoaded()) << m_Addon->LoadError();
    ASSERT_EQ(ADDON_STATUS_OK, m_Addon->Create(m_Client.Path()));
    m_Demux.reset(new cDemuxReader(m_Addon->Pvr()));
  }

  // One dongle, the two stereo stations and the mono one.
  void StartWithStations(int deviceIndex = 0)
  {
    m_Scene.AddDongle(DONGLE);
    cLiveStations::AddTo(m_Scene, cLiveStations::Alpha());
    cLiveStations::AddTo(m_Scene, cLiveStations::Beta());
    cLiveStations::AddTo(m_Scene, cLiveStations::Gamma());
    m_Scene.Json()["speed"] = SPEED;
    Start(deviceIndex);
  }

  bool Open(uint32_t id) { return m_Demux->OpenLiveStream(cLiveStations::ChannelRecord(id)); }
  bool Switch(uint32_t id) { return m_Demux->SwitchChannel(cLiveStations::ChannelRecord(id)); }

  // Reads on the demux thread until `frames` audio frames have arrived; the packets so far.
  std::vector<sDemuxPacket> PlayFor(size_t frames, std::chrono::milliseconds timeout = 30s)
  {
    if (!m_Demux->IsRunning())
      m_Demux->Start();
    EXPECT_TRUE(m_Demux->WaitFor(
      [frames](const std::vector<sDemuxPacket>& packets) { return Frames(packets) >= frames; },
      timeout))
      << "audio frames received: " << Frames(m_Demux->Packets());
    return m_Demux->Packets();
  }

  VantrelHost::cHostRecorder& Host() { return m_Addon->Host(); }

  // Replay pace: well above real time, within what the decoder keeps up with.
  static constexpr double SPEED = 4.0;

  cTestScene m_Scene;
  cTempFolder m_Client;
  std::unique_ptr<VantrelHost::cAddonLoader> m_Addon;
  std::unique_ptr<cDemuxReader> m_Demux;
};

// ---- a stored channel -------------------------------------------------------------------------

TEST_F(LiveChannel, OpeningAStoredChannelPlaysItsAudioAndRds)
{
  StartWithStations();
  const sLiveStation& alpha = cLiveStations::Alpha();
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_ALPHA)) << Host().LogDump();

  // The configuration lines: the dongle 250 kHz above the station.
  EXPECT_TRUE(Host().HasLog(LOG_INFO, "Using device 0: Generic RTL2832U OEM"));
  EXPECT_TRUE(Host().HasLog(LOG_INFO, "device tuned for:  94.250000 MHz"));
  EXPECT_TRUE(Host().HasLog(LOG_INFO, "LNA gain:          auto"));
  EXPECT_TRUE(Host().HasLog(LOG_INFO, "IF sample rate:    1000000"));
  EXPECT_TRUE(Host().HasLog(LOG_INFO, "RTL AGC mode:      enabled"));
  EXPECT_TRUE(Host().HasLog(LOG_INFO, "baseband downsampling factor 4"));
  EXPECT_TRUE(Host().HasLog(LOG_INFO, "audio sample rate: 48000"));
  EXPECT_TRUE(Host().HasLog(LOG_INFO, "audio bandwidth:   15.000 kHz"));
  EXPECT_EQ(std::vector<uint32_t>{94250000u}, cReplayControl::FrequencyHistory());

  // No status until the host has taken the stream-change marker.
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, cSignalPoller::Poll(m_Addon->Pvr()).result);

  std::optional<sDemuxPacket> first = m_Demux->ReadOnce();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(DMX_SPECIALID_STREAMCHANGE, first->streamId);
  EXPECT_EQ(0, first->size);
  ASSERT_EQ(PVR_ERROR_NO_ERROR, first->propertiesResult);
  ASSERT_EQ(2u, first->streams.size());
  const ADDON::OmbixPvrStream& audio = first->streams[0];
  const ADDON::OmbixPvrStream& rds = first->streams[1];
  EXPECT_EQ(1u, audio.iPhysicalId);
  EXPECT_EQ(OMBIX_CODEC_TYPE_AUDIO, audio.iCodecType);
  EXPECT_EQ(+VantrelHost::cHostRecorder::CODEC_ID_PCM_F32LE, audio.iCodecId);
  EXPECT_EQ(2u, rds.iPhysicalId);
  EXPECT_EQ(OMBIX_CODEC_TYPE_RDS, rds.iCodecType);
  EXPECT_EQ(+VantrelHost::cHostRecorder::CODEC_ID_RDS, rds.iCodecId);
  for (const ADDON::OmbixPvrStream& stream : first->streams)
  {
    EXPECT_EQ(2, stream.iChannels);
    EXPECT_EQ(48000, stream.iSampleRate);
    EXPECT_EQ(32, stream.iBitsPerSample);
    EXPECT_EQ(3072000, stream.iBitRate);
    EXPECT_EQ(-1, stream.iIdentifier);
    EXPECT_EQ(0, memcmp(stream.strLanguage, "\0\0\0\0", 4));
  }

  // Before the first block the levels are 0: minus infinity in the text, the lowest integers.
  sSignalReport empty = cSignalPoller::Poll(m_Addon->Pvr());
  ASSERT_EQ(PVR_ERROR_NO_ERROR, empty.result);
  EXPECT_EQ("Freq.= 94.2500MHz - Mono - IF= -infdB  BB= -infdB  Audio= -infdB",
            empty.AdapterStatus());
  EXPECT_EQ(INT32_MIN, empty.status.iSignal);
  EXPECT_EQ(INT32_MIN, empty.status.iSNR);

  // Three seconds of audio.
  const auto start = std::chrono::steady_clock::now();
  std::vector<sDemuxPacket> packets = PlayFor(3 * 48000);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("3 s of audio in %.2f s\n", took);
  const std::vector<sDemuxPacket> audioPackets = OfKind(packets, VantrelHost::eDemuxAudio);
  ASSERT_FALSE(audioPackets.empty());
  EXPECT_DOUBLE_EQ(1000000.0, audioPackets.front().pts);
  double pts = 1000000.0;
  for (const sDemuxPacket& packet : audioPackets)
  {
    EXPECT_EQ(0, packet.streamId);
    EXPECT_EQ(pts, packet.pts);
    EXPECT_DOUBLE_EQ(packet.samples.size() * 1000000.0 * 0.5 / 48000.0, packet.duration);
    pts += packet.duration;
  }

  // The tones on their channels, after the loops have settled.
  const std::vector<float> samples = cDemuxReader::AudioSamples(packets);
  const size_t from = 48000, frames = 96000;
  const double leftOwn = cLiveStations::ToneAmplitude(samples, 0, alpha.leftTone, from, frames);
  const double leftOther = cLiveStations::ToneAmplitude(samples, 0, alpha.rightTone, from, frames);
  const double rightOwn = cLiveStations::ToneAmplitude(samples, 1, alpha.rightTone, from, frames);
  const double rightOther = cLiveStations::ToneAmplitude(samples, 1, alpha.leftTone, from, frames);
  printf("left %.4f / %.4f, right %.4f / %.4f\n", leftOwn, leftOther, rightOwn, rightOther);
  EXPECT_GT(leftOwn, 0.1);
  EXPECT_GT(rightOwn, 0.1);
  EXPECT_GT(leftOwn, 10.0 * leftOther);
  EXPECT_GT(rightOwn, 10.0 * rightOther);

  // RDS: valid UECP frames with the station's PS and RadioText, on stream id 1, each stamped
  // with the time of the audio packet that follows it.
  const std::vector<sDemuxPacket> rdsPackets = OfKind(packets, VantrelHost::eDemuxRds);
  ASSERT_FALSE(rdsPackets.empty());
  for (size_t i = 0; i + 1 < packets.size(); ++i)
  {
    if (packets[i].kind != VantrelHost::eDemuxRds)
      continue;
    EXPECT_EQ(1, packets[i].streamId);
    if (packets[i + 1].kind == VantrelHost::eDemuxAudio)
    {
      EXPECT_EQ(packets[i + 1].pts, packets[i].pts);
    }
  }
  const sRdsSeen seen = ParseRds(packets);
  EXPECT_GT(seen.frames, 0u);
  EXPECT_EQ(0u, seen.badFrames);
  EXPECT_EQ(alpha.pi, seen.info.pi);
  EXPECT_EQ(alpha.ps, seen.info.ps);
  EXPECT_EQ(alpha.radioText, seen.info.radioText);

  // The signal status of a locked stereo station.
  sSignalReport report = cSignalPoller::Poll(m_Addon->Pvr());
  ASSERT_EQ(PVR_ERROR_NO_ERROR, report.result);
  printf("%s\n", report.AdapterStatus().c_str());
  EXPECT_TRUE(report.Stereo()) << report.AdapterStatus();
  EXPECT_EQ(DONGLE, report.AdapterName());
  EXPECT_EQ(alpha.ps, report.ProviderName());
  EXPECT_EQ(1000000.0, report.status.dAudioBitrate);
  EXPECT_EQ(0.0, report.status.dVideoBitrate);
  EXPECT_EQ(0.0, report.status.dDolbyBitrate);
  EXPECT_EQ(0u, Host().PacketsOutstanding());
}
}  // namespace
