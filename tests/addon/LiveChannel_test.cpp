// Live reception end to end: the built add-on in the host stand-in, the replay device as the
// dongle, stations made by the station generator. The host side opens, switches and closes
// channels, runs a demux thread and polls the signal status, as a media-center host does.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DemuxReader.h"
#include "SignalPoller.h"
#include "UecpParser.h"
#include "UecpStationInfo.h"
#include "replay/ReplayControl.h"
#include "support/LiveAddonFixture.h"
#include "support/LiveStations.h"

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

// A field of a packed host record, copied out (the test macros bind references).
template <typename T>
T Value(T field)
{
  return field;
}

// Audio frames in a run of packets.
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

class LiveChannel : public cLiveAddonFixture
{
protected:
  // Writes the channel list with the device index and starts the add-on on the scene.
  void Start(int deviceIndex = 0)
  {
    cLiveAddonFixture::Start(cLiveStations::SettingsXml(deviceIndex));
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

  // Replay pace: well above real time, within what the decoder keeps up with.
  static constexpr double SPEED = 4.0;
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

  // Three seconds of audio.
  std::vector<sDemuxPacket> packets = PlayFor(3 * 48000);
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
  EXPECT_GT(leftOwn, 0.1);
  EXPECT_GT(rightOwn, 0.1);
  // Each channel carries its own tone above the other one's. The decoder separates the
  // channels by about 6 dB; a mono output would show both tones equally.
  EXPECT_GT(leftOwn, 1.6 * leftOther);
  EXPECT_GT(rightOwn, 1.6 * rightOther);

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
  EXPECT_TRUE(report.Stereo()) << report.AdapterStatus();
  EXPECT_EQ(DONGLE, report.AdapterName());
  EXPECT_EQ(alpha.ps, report.ProviderName());
  EXPECT_EQ(1000000.0, Value(report.status.dAudioBitrate));
  EXPECT_EQ(0.0, Value(report.status.dVideoBitrate));
  EXPECT_EQ(0.0, Value(report.status.dDolbyBitrate));
  m_Demux->Stop();
  EXPECT_EQ(0u, Host().PacketsOutstanding());
}
}  // namespace

namespace
{
// The levels of the signal status, read from its text: IF and Audio (dB).
std::pair<double, double> Levels(const sSignalReport& report)
{
  double frequency = 0.0, ifDb = 0.0, basebandDb = 0.0, audioDb = 0.0;
  char mode[16] = {0};
  EXPECT_EQ(5, sscanf(report.AdapterStatus().c_str(),
                      "Freq.=%lfMHz - %15s - IF=%lfdB BB=%lfdB Audio=%lfdB", &frequency, mode,
                      &ifDb, &basebandDb, &audioDb))
    << report.AdapterStatus();
  return {ifDb, audioDb};
}

// On a steady station the level meters have settled after a second: they read then what they
// read two seconds later.
TEST_F(LiveChannel, TheLevelsSettleWithinASecond)
{
  StartWithStations();
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_ALPHA)) << Host().LogDump();
  PlayFor(48000);
  const std::pair<double, double> early = Levels(cSignalPoller::Poll(m_Addon->Pvr()));
  PlayFor(2 * 48000);
  const std::pair<double, double> late = Levels(cSignalPoller::Poll(m_Addon->Pvr()));
  EXPECT_NEAR(early.first, late.first, 0.5);
  EXPECT_NEAR(early.second, late.second, 0.5);
  m_Demux->Stop();
}
}  // namespace

namespace
{
// ---- switching --------------------------------------------------------------------------------

TEST_F(LiveChannel, SwitchingRetunesAndRestartsTheStreamsForTheNewStation)
{
  StartWithStations();
  const sLiveStation& beta = cLiveStations::Beta();
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_ALPHA));
  PlayFor(48000);
  m_Demux->Stop();
  m_Demux->ClearPackets();

  ASSERT_TRUE(Switch(cLiveStations::CHANNEL_BETA));
  EXPECT_TRUE(Host().HasLog(LOG_DEBUG, "changing to channel 2"));
  EXPECT_TRUE(Host().HasLog(LOG_INFO, "device tuned for:  100.150000 MHz"));
  EXPECT_EQ(100150000u, cReplayControl::FrequencyHistory().back());
  // Until the marker is taken there is no status.
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, cSignalPoller::Poll(m_Addon->Pvr()).result);

  std::vector<sDemuxPacket> packets = PlayFor(3 * 48000);
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(VantrelHost::eDemuxStreamChange, packets.front().kind);
  EXPECT_EQ(2u, packets.front().streams.size());
  const std::vector<sDemuxPacket> audio = OfKind(packets, VantrelHost::eDemuxAudio);
  ASSERT_FALSE(audio.empty());
  EXPECT_DOUBLE_EQ(1000000.0, audio.front().pts);
  EXPECT_EQ(0, audio.front().streamId);

  // RDS bytes left from the old station may lead; the station received last is the new one.
  const sRdsSeen seen = ParseRds(packets);
  ASSERT_FALSE(seen.psNames.empty());
  EXPECT_EQ(beta.ps, seen.psNames.back());
  EXPECT_EQ(beta.pi, seen.info.pi);
  const std::vector<float> samples = cDemuxReader::AudioSamples(packets);
  EXPECT_GT(cLiveStations::ToneAmplitude(samples, 0, beta.leftTone, 48000, 96000), 0.1);
  EXPECT_LT(cLiveStations::ToneAmplitude(samples, 0, cLiveStations::Alpha().leftTone, 48000, 96000),
            0.01);

  sSignalReport report = cSignalPoller::Poll(m_Addon->Pvr());
  ASSERT_EQ(PVR_ERROR_NO_ERROR, report.result);
  // The text tells the station's carrier as measured, not the dongle's centre.
  double shownMHz = 0.0;
  ASSERT_EQ(1, sscanf(report.AdapterStatus().c_str(), "Freq.=%lfMHz - ", &shownMHz))
    << report.AdapterStatus();
  EXPECT_NEAR(beta.frequency / 1e6, shownMHz, 0.003) << report.AdapterStatus();
  EXPECT_EQ(beta.ps, report.ProviderName());

  // A channel that is not stored, or lies out of band, leaves the dongle where it is.
  const size_t retunes = cReplayControl::FrequencyHistory().size();
  EXPECT_FALSE(Switch(99));
  EXPECT_FALSE(Switch(cLiveStations::CHANNEL_OUT_OF_BAND));
  EXPECT_EQ(retunes, cReplayControl::FrequencyHistory().size());
  EXPECT_EQ(100150000u, cReplayControl::FrequencyHistory().back());
  report = cSignalPoller::Poll(m_Addon->Pvr());
  ASSERT_EQ(PVR_ERROR_NO_ERROR, report.result);
  shownMHz = 0.0;
  ASSERT_EQ(1, sscanf(report.AdapterStatus().c_str(), "Freq.=%lfMHz - ", &shownMHz))
    << report.AdapterStatus();
  EXPECT_NEAR(beta.frequency / 1e6, shownMHz, 0.003) << report.AdapterStatus();
}

TEST_F(LiveChannel, SwitchingWithoutAnOpenChannelDoesNothing)
{
  StartWithStations();
  EXPECT_FALSE(Switch(cLiveStations::CHANNEL_BETA));
  EXPECT_TRUE(Host().HasLog(LOG_DEBUG, "changing to channel 2"));
  EXPECT_EQ(0u, cReplayControl::OpenCount());
  EXPECT_TRUE(cReplayControl::FrequencyHistory().empty());
}

// ---- devices ----------------------------------------------------------------------------------

struct sDeviceCase
{
  const char* name;
  std::vector<std::string> dongles;
  int deviceIndex;
  bool opens;
  std::vector<std::pair<int, std::string>> lines;  // logged, in this order
  std::vector<std::string> absent;                 // parts of lines that must not appear
};

class DeviceChoice : public LiveChannel, public ::testing::WithParamInterface<sDeviceCase>
{
};

TEST_P(DeviceChoice, ChoosesTheDongleOrReportsWhy)
{
  const sDeviceCase& c = GetParam();
  for (const std::string& dongle : c.dongles)
    m_Scene.AddDongle(dongle);
  cLiveStations::AddTo(m_Scene, cLiveStations::Alpha());
  Start(c.deviceIndex);

  EXPECT_EQ(c.opens, Open(cLiveStations::CHANNEL_ALPHA)) << Host().LogDump();
  const std::vector<VantrelHost::sLogEntry> log = Host().LogEntries();
  size_t at = 0;
  for (const auto& line : c.lines)
  {
    while (at < log.size() && !(log[at].level == line.first && log[at].text == line.second))
      ++at;
    EXPECT_LT(at, log.size()) << "missing or out of order: [" << line.first << "] " << line.second
                              << "\n"
                              << Host().LogDump();
  }
  for (const std::string& part : c.absent)
    for (int level : {LOG_DEBUG, LOG_INFO, LOG_ERROR})
      EXPECT_EQ(0u, Host().CountLog(level, part)) << part;
  EXPECT_EQ(c.opens ? 1u : 0u, cReplayControl::DevicesOpen());
}

INSTANTIATE_TEST_SUITE_P(
  Dongles, DeviceChoice,
  ::testing::Values(
    sDeviceCase{"none_chosen_yet",
                {DONGLE},
                -1,
                true,
                {{LOG_INFO, "Found 1 device(s):"},
                 {LOG_INFO, "  0: Generic RTL2832U OEM"},
                 {LOG_INFO, "Using device 0: Generic RTL2832U OEM"}},
                {"invalid device index"}},
    sDeviceCase{"out_of_range",
                {DONGLE},
                3,
                true,
                {{LOG_ERROR, "invalid device index 3"},
                 {LOG_INFO, "Found 1 device(s):"},
                 {LOG_INFO, "  0: Generic RTL2832U OEM"},
                 {LOG_INFO, "Using device 0: Generic RTL2832U OEM"}},
                {}},
    sDeviceCase{"second_of_two",
                {DONGLE, SECOND_DONGLE},
                1,
                true,
                {{LOG_INFO, "Using device 1: Second Test Dongle"}},
                {"Found ", "invalid device index"}},
    sDeviceCase{"no_dongle", {}, 0, false, {{LOG_ERROR, "No devices present"}}, {"Using device"}}),
  [](const ::testing::TestParamInfo<sDeviceCase>& info) { return std::string(info.param.name); });

TEST_F(LiveChannel, ADongleThatCannotBeOpenedFailsTheOpen)
{
  m_Scene.AddDongle(DONGLE);
  m_Scene.Json()["faults"] = {{"open", -13}};
  Start();
  EXPECT_FALSE(Open(cLiveStations::CHANNEL_ALPHA));
  EXPECT_TRUE(Host().HasLog(
    LOG_ERROR, "Device open failed: Failed to open RTL-SDR device (Permission denied)"))
    << Host().LogDump();
  EXPECT_EQ(0u, cReplayControl::DevicesOpen());
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, cSignalPoller::Poll(m_Addon->Pvr()).result);
  EXPECT_FALSE(m_Demux->ReadOnce().has_value());
}

struct sSettingCase
{
  const char* call;
  const char* text;
};

class DeviceSetting : public LiveChannel, public ::testing::WithParamInterface<sSettingCase>
{
};

TEST_P(DeviceSetting, AFailingSettingFailsTheOpenWithItsText)
{
  m_Scene.AddDongle(DONGLE);
  m_Scene.Json()["faults"] = {{"settings", {{GetParam().call, -1}}}};
  Start();
  EXPECT_FALSE(Open(cLiveStations::CHANNEL_ALPHA));
  EXPECT_TRUE(
    Host().HasLog(LOG_ERROR, std::string("Device configuration failed: ") + GetParam().text))
    << Host().LogDump();
  // The dongle stays open, nothing streams, there is no channel to report on.
  EXPECT_EQ(1u, cReplayControl::DevicesOpen());
  EXPECT_EQ(0u, cReplayControl::StreamAttempts());
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, cSignalPoller::Poll(m_Addon->Pvr()).result);
  PVR_STREAM_PROPERTIES properties;
  memset(&properties, 0, sizeof(properties));
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, m_Addon->Pvr().GetStreamProperties(&properties));
}

INSTANTIATE_TEST_SUITE_P(
  Settings, DeviceSetting,
  ::testing::Values(sSettingCase{"rtlsdr_set_sample_rate", "rtlsdr_set_sample_rate failed"},
                    sSettingCase{"rtlsdr_set_center_freq", "rtlsdr_set_center_freq failed"},
                    sSettingCase{"rtlsdr_set_tuner_gain_mode",
                                 "rtlsdr_set_tuner_gain_mode could not set automatic gain"},
                    sSettingCase{"rtlsdr_set_agc_mode", "rtlsdr_set_agc_mode failed"},
                    sSettingCase{"rtlsdr_reset_buffer", "rtlsdr_reset_buffer failed"}),
  [](const ::testing::TestParamInfo<sSettingCase>& info) {
    return std::string(info.param.call).substr(strlen("rtlsdr_"));
  });

class CodecLookup : public LiveChannel, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(CodecLookup, AnUnknownCodecFailsTheOpenAndStopsTheDongle)
{
  m_Scene.AddDongle(DONGLE);
  cLiveStations::AddTo(m_Scene, cLiveStations::Alpha());
  m_Scene.Json()["speed"] = SPEED;
  Start();
  Host().SetCodecUnknown(GetParam());
  EXPECT_FALSE(Open(cLiveStations::CHANNEL_ALPHA));
  // Nothing was logged about it, but the device thread does not run on for nobody.
  EXPECT_EQ(0u, Host().CountLog(LOG_ERROR, ""));
  const uint64_t delivered = cReplayControl::BuffersDelivered();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(delivered, cReplayControl::BuffersDelivered());
  EXPECT_EQ(1u, cReplayControl::DevicesOpen());
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, cSignalPoller::Poll(m_Addon->Pvr()).result);
  PVR_STREAM_PROPERTIES properties;
  memset(&properties, 0, sizeof(properties));
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, m_Addon->Pvr().GetStreamProperties(&properties));
  EXPECT_EQ(0u, properties.iStreamCount);

  // With the codec known again the next open works.
  Host().SetCodec(
    GetParam(), std::string(GetParam()) == "rds" ? OMBIX_CODEC_TYPE_RDS : OMBIX_CODEC_TYPE_AUDIO,
    std::string(GetParam()) == "rds" ? +VantrelHost::cHostRecorder::CODEC_ID_RDS
                                     : +VantrelHost::cHostRecorder::CODEC_ID_PCM_F32LE);
  EXPECT_TRUE(Open(cLiveStations::CHANNEL_ALPHA));
  EXPECT_FALSE(OfKind(PlayFor(4800), VantrelHost::eDemuxAudio).empty());
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecLookup, ::testing::Values("pcm_f32le", "rds"));

// ---- streaming faults -------------------------------------------------------------------------

TEST_F(LiveChannel, AfterFiveFailedRestartsTheQueuedAudioComesOutThenNothing)
{
  m_Scene.AddDongle(DONGLE);
  cLiveStations::AddTo(m_Scene, cLiveStations::Gamma());
  // Every attempt delivers three buffers, then fails.
  m_Scene.Json()["faults"] = {{"stream", {{"code", -5}, {"after_buffers", 3}}}};
  m_Scene.Json()["speed"] = SPEED;
  Start();
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_GAMMA));
  m_Demux->Start();

  // Five restarts a second apart, then the thread gives up.
  auto gaveUp = [this] {
    return Host().HasLog(LOG_ERROR, "RtlSdr: All restarts failed, exiting!");
  };
  for (int i = 0; i < 100 && !gaveUp(); ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(gaveUp()) << Host().LogDump();
  std::vector<std::string> restarts;
  for (const VantrelHost::sLogEntry& entry : Host().LogEntries())
    if (entry.text.find(" trying restart ") != std::string::npos)
    {
      EXPECT_EQ(LOG_INFO, entry.level);
      restarts.push_back(entry.text.substr(entry.text.rfind(' ') + 1));
    }
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), restarts);
  EXPECT_EQ(6u, cReplayControl::StreamAttempts());

  // Every block delivered is decoded and handed out; after that the reads find nothing.
  ASSERT_TRUE(m_Demux->WaitFor(
    [](const std::vector<sDemuxPacket>& packets) {
      return OfKind(packets, VantrelHost::eDemuxAudio).size() == 18;
    },
    5s))
    << OfKind(m_Demux->Packets(), VantrelHost::eDemuxAudio).size();
  m_Demux->Stop();
  EXPECT_FALSE(m_Demux->ReadOnce().has_value());
  EXPECT_EQ(18u, OfKind(m_Demux->Packets(), VantrelHost::eDemuxAudio).size());
  EXPECT_EQ(18u, cReplayControl::BuffersDelivered());
}

TEST_F(LiveChannel, ShortBuffersAreDroppedAndTheAudioTimelineStaysWhole)
{
  m_Scene.AddDongle(DONGLE);
  cLiveStations::AddTo(m_Scene, cLiveStations::Gamma());
  m_Scene.Json()["faults"] = {{"short_buffers", {{"every", 4}, {"length", 65536}}}};
  m_Scene.Json()["speed"] = SPEED;
  Start();
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_GAMMA));
  const std::vector<sDemuxPacket> audio = OfKind(PlayFor(48000), VantrelHost::eDemuxAudio);
  EXPECT_GE(Host().CountLog(LOG_ERROR, "RtlSdr: short read, samples lost"), 2u);
  EXPECT_EQ(0u, Host().CountLog(LOG_INFO, "trying restart"));
  double pts = 1000000.0;
  for (const sDemuxPacket& packet : audio)
  {
    EXPECT_EQ(pts, packet.pts);
    pts += packet.duration;
  }
}

TEST_F(LiveChannel, ClosingWhileStreamingStopsTheDongleWithoutARestart)
{
  StartWithStations();
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_ALPHA));
  PlayFor(24000);

  const auto start = std::chrono::steady_clock::now();
  m_Demux->CloseLiveStream();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  const uint64_t delivered = cReplayControl::BuffersDelivered();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(delivered, cReplayControl::BuffersDelivered());
  EXPECT_EQ(1u, cReplayControl::StreamAttempts());
  EXPECT_EQ(1u, cReplayControl::DevicesOpen());  // kept open until the next open
  EXPECT_EQ(0u, Host().CountLog(LOG_INFO, "trying restart"));
  EXPECT_EQ(0u, Host().CountLog(LOG_ERROR, "RtlSdr:"));
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, cSignalPoller::Poll(m_Addon->Pvr()).result);

  // Reads after the close find no stream.
  m_Demux->Stop();
  EXPECT_FALSE(m_Demux->ReadOnce().has_value());
  EXPECT_EQ(0u, Host().PacketsOutstanding());
}

// ---- the host's side of the demux -------------------------------------------------------------

TEST_F(LiveChannel, AfterAnAbortReadsGiveNothingUntilTheNextOpen)
{
  StartWithStations();
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_GAMMA));
  PlayFor(24000);
  m_Demux->Stop();

  m_Demux->DemuxAbort();
  PVR_STREAM_PROPERTIES properties;
  memset(&properties, 0, sizeof(properties));
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, m_Addon->Pvr().GetStreamProperties(&properties));
  EXPECT_EQ(0u, properties.iStreamCount);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(m_Demux->ReadOnce().has_value());
  EXPECT_EQ(3u, Host().CountLog(LOG_DEBUG, "radio audio stream id not found"));

  ASSERT_TRUE(Open(cLiveStations::CHANNEL_GAMMA));
  m_Demux->ClearPackets();
  std::optional<sDemuxPacket> marker = m_Demux->ReadOnce();
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(DMX_SPECIALID_STREAMCHANGE, marker->streamId);
  // The streams are announced again at the same positions.
  ASSERT_EQ(2u, marker->streams.size());
  EXPECT_EQ(1u, marker->streams[0].iPhysicalId);
  EXPECT_EQ(2u, marker->streams[1].iPhysicalId);
  std::optional<sDemuxPacket> audio = m_Demux->ReadOnce();
  ASSERT_TRUE(audio.has_value());
  EXPECT_EQ(VantrelHost::eDemuxAudio, audio->kind);
  EXPECT_EQ(1000000.0, audio->pts);
}

TEST_F(LiveChannel, WithoutAPacketFromTheHostTheMarkerComesNextTimeAndTheBlockIsLost)
{
  StartWithStations();
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_GAMMA));  // no RDS: every read is audio

  Host().FailPacketAllocations(1);
  EXPECT_FALSE(m_Demux->ReadOnce().has_value());
  std::optional<sDemuxPacket> marker = m_Demux->ReadOnce();
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(DMX_SPECIALID_STREAMCHANGE, marker->streamId);

  std::optional<sDemuxPacket> first = m_Demux->ReadOnce();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(VantrelHost::eDemuxAudio, first->kind);
  Host().FailPacketAllocations(1);
  EXPECT_FALSE(m_Demux->ReadOnce().has_value());
  std::optional<sDemuxPacket> next = m_Demux->ReadOnce();
  ASSERT_TRUE(next.has_value());
  ASSERT_EQ(VantrelHost::eDemuxAudio, next->kind);
  // The lost block took no time on the host's timeline.
  EXPECT_EQ(first->pts + first->duration, next->pts);
  EXPECT_EQ(2u, Host().PacketAllocationsRefused());
}

// ---- a slow host --------------------------------------------------------------------------------

TEST_F(LiveChannel, AQueueOfMoreThanTwentySecondsDropsTheOldestWithOneLinePerOpen)
{
  m_Scene.AddDongle(DONGLE);
  cLiveStations::AddTo(m_Scene, cLiveStations::Gamma());
  m_Scene.Json()["speed"] = 0;  // as fast as the replay can
  Start();
  ASSERT_EQ(ADDON_STATUS_OK, m_Addon->SetSetting("timeshift_minutes", 0));  // nothing decodes
  const char* const dropped = "dropping the oldest blocks";
  for (int open = 1; open <= 2; ++open)
  {
    const uint64_t before = cReplayControl::BuffersDelivered();
    ASSERT_TRUE(Open(cLiveStations::CHANNEL_GAMMA));
    // Nobody reads until more than twenty seconds of input have arrived.
    for (int i = 0; i < 300 && cReplayControl::BuffersDelivered() - before < 330; ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_GE(cReplayControl::BuffersDelivered() - before, 330u);
    EXPECT_EQ(static_cast<size_t>(open), Host().CountLog(LOG_ERROR, dropped)) << Host().LogDump();

    // The first audio read warns that the input grows (once per open).
    ASSERT_TRUE(m_Demux->ReadOnce().has_value());
    ASSERT_TRUE(m_Demux->ReadOnce().has_value());
    ASSERT_TRUE(m_Demux->ReadOnce().has_value());
    EXPECT_EQ(static_cast<size_t>(open),
              Host().CountLog(LOG_ERROR, "Input buffer is growing (system too slow)"));
    m_Demux->CloseLiveStream();
  }
}
// Before the first block the levels are 0: minus infinity in the text, the lowest signal
// strength and a signal-to-noise figure of 0, the bottom of its range. Without a time-shift
// buffer nothing decodes before the host reads, so the first poll comes before the first block.
TEST_F(LiveChannel, BeforeTheFirstBlockTheStatusShowsNoLevels)
{
  StartWithStations();
  ASSERT_EQ(ADDON_STATUS_OK, m_Addon->SetSetting("timeshift_minutes", 0));
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_ALPHA)) << Host().LogDump();
  std::optional<sDemuxPacket> first = m_Demux->ReadOnce();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(DMX_SPECIALID_STREAMCHANGE, first->streamId);

  sSignalReport empty = cSignalPoller::Poll(m_Addon->Pvr());
  ASSERT_EQ(PVR_ERROR_NO_ERROR, empty.result);
  // (The frequency is the station's; none is measured yet, so it is the one tuned.)
  EXPECT_EQ("Freq.= 94.0000MHz - Mono - IF= -infdB  BB= -infdB  Audio= -infdB  CNR= -infdB",
            empty.AdapterStatus());
  EXPECT_EQ(INT32_MIN, Value(empty.status.iSignal));
  EXPECT_EQ(0, Value(empty.status.iSNR));
  m_Demux->CloseLiveStream();
}

// ---- time shift through the host's calls ------------------------------------------------------

// As a media center pauses live radio and winds it back: the reads stop while paused and go on
// from the paused position without a gap; a seek lands on the time asked, announced with the
// marker. The stand-in records the calls.
TEST_F(LiveChannel, PauseResumeAndSeekBackThroughTheHostsCalls)
{
  StartWithStations();
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_ALPHA)) << Host().LogDump();
  EXPECT_TRUE(m_Demux->CanPauseStream());
  EXPECT_TRUE(m_Demux->CanSeekStream());
  PlayFor(48000);

  m_Demux->Pause(true);
  std::this_thread::sleep_for(300ms);  // the read in progress ends
  const size_t before = m_Demux->Packets().size();
  std::this_thread::sleep_for(700ms);  // about 3 s of input at the replay's pace
  EXPECT_EQ(before, m_Demux->Packets().size()) << "nothing read while paused";
  EXPECT_TRUE(m_Addon->Pvr().IsTimeshifting());
  const auto resumed = std::chrono::steady_clock::now();
  m_Demux->Pause(false);
  ASSERT_TRUE(m_Demux->WaitFor(
    [before](const std::vector<sDemuxPacket>& packets) { return packets.size() > before; }, 5s));
  const double firstPacketMs =
    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - resumed).count();
  // (This host reads as fast as it may, so it soon catches up with live again.)
  PlayFor(Frames(m_Demux->Packets()) + 4 * 48000);

  // Every audio packet follows the one before it: nothing lost or repeated over the pause.
  const std::vector<sDemuxPacket> audio = OfKind(m_Demux->Packets(), VantrelHost::eDemuxAudio);
  ASSERT_GT(audio.size(), 60u);
  for (size_t i = 1; i < audio.size(); ++i)
    ASSERT_NEAR(audio[i - 1].pts + audio[i - 1].duration, audio[i].pts, 0.01) << i;

  // Back two seconds from where it plays, to the millisecond asked.
  const int asked = static_cast<int>(m_Demux->PlayingPts() / 1000.0) - 2000;
  const size_t mark = m_Demux->Packets().size();
  double start = 0.0;
  ASSERT_TRUE(m_Demux->SeekTime(asked, true, &start));
  const double seekErrorMs = std::fabs(start / 1000.0 - asked);
  EXPECT_LE(seekErrorMs, 20.0);
  PlayFor(Frames(m_Demux->Packets()) + 48000);
  // (A packet read just before the seek may still come in before its marker.)
  std::vector<sDemuxPacket> after = m_Demux->Packets();
  after.erase(after.begin(), after.begin() + static_cast<long>(mark));
  while (!after.empty() && after.front().kind != VantrelHost::eDemuxStreamChange)
    after.erase(after.begin());
  ASSERT_FALSE(after.empty()) << "a marker after the seek";
  const std::vector<sDemuxPacket> replayed = OfKind(after, VantrelHost::eDemuxAudio);
  ASSERT_FALSE(replayed.empty());
  EXPECT_EQ(start, replayed.front().pts);

  const std::vector<VantrelHost::sTimeshiftCall> calls = m_Demux->TimeshiftCalls();
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(VantrelHost::sTimeshiftCall::ePause, calls[0].kind);
  EXPECT_EQ(VantrelHost::sTimeshiftCall::eResume, calls[1].kind);
  EXPECT_EQ(VantrelHost::sTimeshiftCall::eSeek, calls[2].kind);
  EXPECT_TRUE(calls[2].result);
  EXPECT_EQ(start, calls[2].startPts);
  // The figures, for the record (timing is not asserted).
  RecordProperty("first_packet_after_resume_ms", std::to_string(firstPacketMs));
  RecordProperty("seek_error_ms", std::to_string(seekErrorMs));
  printf("first packet after resume: %.1f ms; seek landed %.3f ms from the time asked\n",
         firstPacketMs, seekErrorMs);
  m_Demux->Stop();
  m_Demux->CloseLiveStream();
}

// With the setting at 0 the host's time-shift calls answer as they always have.
TEST_F(LiveChannel, WithoutABufferThereIsNothingToPauseOrSeek)
{
  StartWithStations();
  ASSERT_EQ(ADDON_STATUS_OK, m_Addon->SetSetting("timeshift_minutes", 0));
  ASSERT_TRUE(Open(cLiveStations::CHANNEL_ALPHA)) << Host().LogDump();
  PlayFor(48000);
  EXPECT_FALSE(m_Demux->CanPauseStream());
  EXPECT_FALSE(m_Demux->CanSeekStream());
  double start = 0.0;
  EXPECT_FALSE(m_Demux->SeekTime(1000, true, &start));
  EXPECT_FALSE(m_Addon->Pvr().IsTimeshifting());
  EXPECT_EQ(0, m_Addon->Pvr().GetPlayingTime());
  EXPECT_EQ(0, m_Addon->Pvr().GetBufferTimeStart());
  EXPECT_EQ(0, m_Addon->Pvr().GetBufferTimeEnd());
  EXPECT_EQ(0u, Host().CountLog(ADDON::LOG_ERROR, "time-shift"));
  m_Demux->Stop();
  m_Demux->CloseLiveStream();
}
}  // namespace
