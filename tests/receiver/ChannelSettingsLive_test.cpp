// The channel dialog over a live channel, end to end: the built add-on in the host stand-in,
// the replay device as the dongle, stations from the station generator on the air near the
// channel played, a host demux thread, and the dialog's window played by a script. The dialog
// thread runs with its real period (1.25 s), so seeks are kept to a few steps.
//
// On the air (the dongle's band is 1 MHz wide, so the neighbours are always mixed in):
//   94.6 MHz stereo "ALPHA FM"   94.8 MHz mono   95.0 MHz nothing (channel 1, played)
//   95.2 MHz mono (channel 4)    95.4 MHz stereo, PS " UP 954 " (channel 2)
//   95.75 MHz stereo, between two 0.1 MHz steps
//   97.0 MHz mono with RDS, PS "K" 0x97 "LN 1" 0x91 " " (channel 3)

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChannelSettings.h"
#include "DemuxReader.h"
#include "SignalPoller.h"
#include "replay/ReplayControl.h"
#include "support/LiveAddonFixture.h"
#include "support/LiveStations.h"
#include "support/StoredChannels.h"

using namespace std::chrono_literals;
using TestSettings::ReadStoredSettings;
using TestSettings::SettingsWithChannels;
using TestSettings::sStoredSettings;
using VantrelHost::cSignalPoller;
using VantrelHost::sDemuxPacket;
using VantrelHost::sWindowStep;

namespace
{
const uint32_t CHANNEL_START = 1;   // 95.0 MHz
const uint32_t CHANNEL_STEREO = 2;  // 95.4 MHz
const uint32_t CHANNEL_UMLAUT = 3;  // 97.0 MHz
const uint32_t CHANNEL_MONO = 4;    // 95.2 MHz
const uint32_t OFFSET = 250000;     // the dongle sits a quarter of its rate above the station

// The level label as the dialog writes it ("%+5.1f" for both), finite values only.
const char* const LEVELS = "IF= *[-+][0-9]+\\.[0-9]dB Audio= *[-+][0-9]+\\.[0-9]dB";
const int WAIT_MS = 20000;

const sLiveStation& Stereo()
{
  // A name with blanks round it, as stations pad their PS.
  static const sLiveStation station{"dialog-stereo", 95.4e6,     1500.0,       3000.0, true, true,
                                    0xB505,          " UP 954 ", "Seek target"};
  return station;
}
const char* const STEREO_NAME = "UP 954";

const sLiveStation& Umlaut()
{
  // RDS 0x97 is o with diaeresis, 0x91 a with diaeresis.
  static const sLiveStation station{"umlaut", 97.0e6, 1000.0,           1000.0,  false,
                                    true,     0xD404, "K\x97LN 1\x91 ", "Umlaut"};
  return station;
}
const char* const UMLAUT_NAME = "K\xC3\xB6LN 1\xC3\xA4";

PVR_CHANNEL Record(uint32_t uniqueId) { return cLiveStations::ChannelRecord(uniqueId); }

class LiveDialog : public cLiveAddonFixture
{
protected:
  void SetUp() override
  {
    cLiveAddonFixture::SetUp();
    if (HasFatalFailure())
      return;
    m_Scene.AddDongle("Generic RTL2832U OEM");
    m_Scene.Json()["noise_floor_db"] = -45;
    m_Scene.Json()["speed"] = 1;  // the dialog's period is real time
    StartOnTheAir();
  }

  // The stations on the air (in a scene with a dongle) and the add-on started on them.
  virtual void StartOnTheAir()
  {
    m_Scene.AddStation(94.6e6, cLiveStations::Recording(cLiveStations::Alpha()));
    m_Scene.AddStation(94.8e6, cLiveStations::Recording(cLiveStations::Gamma()));
    m_Scene.AddStation(95.2e6, cLiveStations::Recording(cLiveStations::Gamma()));
    cLiveStations::AddTo(m_Scene, Stereo());
    m_Scene.AddStation(95.75e6, cLiveStations::Recording(cLiveStations::Alpha()));
    cLiveStations::AddTo(m_Scene, Umlaut());
    Start(SettingsWithChannels({{1, 95.0e6, "Start", ""},
                                {2, 95.4e6, "Stereo", ""},
                                {3, 97.0e6, "Umlaut", ""},
                                {4, 95.2e6, "Mono", ""}},
                               5));
  }

  // Opens a stored channel and plays it until the signal status answers.
  void Play(uint32_t id, bool startDemux = true)
  {
    ASSERT_TRUE(m_Demux->OpenLiveStream(Record(id))) << Host().LogDump();
    if (!startDemux)
      return;
    m_Demux->Start();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (cSignalPoller::Poll(m_Addon->Pvr()).result != PVR_ERROR_NO_ERROR)
    {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no signal status";
      std::this_thread::sleep_for(10ms);
    }
  }

  PVR_ERROR Dialog(uint32_t id, bool addMode, std::vector<sWindowStep> script)
  {
    return m_Addon->RunChannelDialog(Record(id), addMode, std::move(script));
  }

  static uint32_t DongleFrequency()
  {
    std::vector<uint32_t> history = cReplayControl::FrequencyHistory();
    return history.empty() ? 0 : history.back();
  }

  sStoredSettings Stored() { return ReadStoredSettings(m_Client.File(SETTINGS)); }
  std::vector<std::string> Shown() { return Host().LabelHistory(33); }
  // Waits until the frequency label has shown `label` (a seek may be past it by then).
  sWindowStep ShownOnce(const std::string& label)
  {
    return sWindowStep::WaitUntil(
      [this, label] {
        const std::vector<std::string> shown = Shown();
        return std::find(shown.begin(), shown.end(), label) != shown.end();
      },
      WAIT_MS);
  }
};

// ---- adding and editing -----------------------------------------------------------------------

TEST_F(LiveDialog, AddingStartsAtThePlayingStationAndStoresTheGeneratedOrTheRdsName)
{
  Play(CHANNEL_STEREO);
  // OK at once: no RDS name has reached the dialog yet.
  ASSERT_EQ(PVR_ERROR_NO_ERROR, Dialog(0, true, {sWindowStep::Click(5)}));
  EXPECT_EQ("95.4 MHz", Shown().front());
  EXPECT_EQ(95400000u + OFFSET, DongleFrequency());

  // OK once the name is shown, with the levels displayed meanwhile.
  ASSERT_EQ(PVR_ERROR_NO_ERROR,
            Dialog(0, true,
                   {sWindowStep::WaitLabel(38, LEVELS, WAIT_MS),
                    sWindowStep::WaitLabel(37, STEREO_NAME, WAIT_MS), sWindowStep::Click(5)}));
  EXPECT_EQ(0, Host().FailedWindowWaits())
    << "levels " << Host().Label(38) << ", name " << Host().Label(37);
  float ifDb = 0.0f;
  float audioDb = 0.0f;
  ASSERT_EQ(2, sscanf(Host().Label(38).c_str(), "IF=%fdB Audio=%fdB", &ifDb, &audioDb));
  EXPECT_GT(ifDb, -20.0f) << "a strong station is tuned";
  EXPECT_EQ(95400000u + OFFSET, DongleFrequency());

  sStoredSettings stored = Stored();
  ASSERT_EQ(6u, stored.channels.size());
  EXPECT_EQ(5, stored.channels[4].uniqueId);
  EXPECT_EQ(95400000.0, stored.channels[4].frequency);
  EXPECT_EQ("FM 95.4 MHz", stored.channels[4].name);
  EXPECT_EQ(6, stored.channels[5].uniqueId);
  EXPECT_EQ(STEREO_NAME, stored.channels[5].name) << "the name is stored trimmed";
  EXPECT_EQ(7, stored.nextUniqueId);
}

TEST_F(LiveDialog, TheRdsNameIsShownAndStoredInUtf8)
{
  Play(CHANNEL_UMLAUT);
  ASSERT_EQ(
    PVR_ERROR_NO_ERROR,
    Dialog(0, true, {sWindowStep::WaitLabel(37, UMLAUT_NAME, WAIT_MS), sWindowStep::Click(5)}));
  EXPECT_EQ(0, Host().FailedWindowWaits()) << "name shown: " << Host().Label(37);
  sStoredSettings stored = Stored();
  ASSERT_EQ(5u, stored.channels.size());
  EXPECT_EQ(UMLAUT_NAME, stored.channels[4].name);
  EXPECT_NE(std::string::npos,
            m_Client.Read(SETTINGS).find(std::string("<name>") + UMLAUT_NAME + "</name>"));
}

struct sRetuneCase
{
  const char* name;
  bool addMode;
  uint32_t edited;
  std::vector<sWindowStep> steps;  // frequency steps, then OK or Cancel
  uint32_t dongleAfter;            // station the dongle is left on
  int storedIndex;                 // channel whose frequency is checked (-1: file unchanged)
  double storedFrequency;
};

void PrintTo(const sRetuneCase& c, std::ostream* out) { *out << c.name; }

class LiveDialogRetune : public LiveDialog, public ::testing::WithParamInterface<sRetuneCase>
{
};

TEST_P(LiveDialogRetune, TheDongleFollowsTheDialogAndEndsWhereTheUserExpects)
{
  const sRetuneCase& c = GetParam();
  Play(CHANNEL_START);
  const std::string before = m_Client.Read(SETTINGS);
  ASSERT_EQ(PVR_ERROR_NO_ERROR, Dialog(c.edited, c.addMode, c.steps));

  // Each step retuned the running dongle.
  std::vector<uint32_t> history = cReplayControl::FrequencyHistory();
  std::vector<std::string> shown = Shown();
  ASSERT_GE(shown.size(), 3u);
  for (size_t i = 1; i + 1 < shown.size(); ++i)
  {
    const uint32_t station = static_cast<uint32_t>(std::lround(std::stod(shown[i]) * 1e6));
    EXPECT_NE(history.end(), std::find(history.begin(), history.end(), station + OFFSET))
      << shown[i];
  }
  EXPECT_EQ(c.dongleAfter + OFFSET, DongleFrequency());
  // The host's signal display names the station received (measured, or the one tuned where
  // there is none).
  const std::string status = cSignalPoller::Poll(m_Addon->Pvr()).AdapterStatus();
  double shownMHz = 0.0;
  ASSERT_EQ(1, sscanf(status.c_str(), "Freq.=%lfMHz", &shownMHz)) << status;
  EXPECT_NEAR(c.dongleAfter / 1e6, shownMHz, 0.003) << status;

  if (c.storedIndex < 0)
  {
    EXPECT_EQ(before, m_Client.Read(SETTINGS));
    return;
  }
  sStoredSettings stored = Stored();
  ASSERT_EQ(4u, stored.channels.size());
  EXPECT_EQ(c.storedFrequency, stored.channels[static_cast<size_t>(c.storedIndex)].frequency);
  // A later switch to the edited channel tunes where it is now stored.
  ASSERT_TRUE(m_Demux->SwitchChannel(Record(c.edited)));
  EXPECT_EQ(static_cast<uint32_t>(c.storedFrequency) + OFFSET, DongleFrequency());
}

INSTANTIATE_TEST_SUITE_P(
  Table, LiveDialogRetune,
  ::testing::Values(
    sRetuneCase{"CancelTunesBackToThePlayingStation",
                true,
                0,
                {sWindowStep::Click(35), sWindowStep::Click(34), sWindowStep::Click(6)},
                95000000,
                -1,
                0.0},
    sRetuneCase{"EditingThePlayingChannelStaysOnItsNewFrequency",
                false,
                CHANNEL_START,
                {sWindowStep::Click(34), sWindowStep::Click(34), sWindowStep::Click(5)},
                95200000,
                0,
                95200000.0},
    sRetuneCase{"EditingAnotherChannelTunesBackToThePlayingOne",
                false,
                CHANNEL_UMLAUT,
                {sWindowStep::Click(32), sWindowStep::Click(5)},
                95000000,
                2,
                96900000.0}),
  [](const ::testing::TestParamInfo<sRetuneCase>& info) { return std::string(info.param.name); });

TEST_F(LiveDialog, NoUecpFrameLeavesWhileTheDialogIsOpen)
{
  // The demux thread starts inside the dialog, so every RDS element is first decoded while
  // the dialog is registered.
  Play(CHANNEL_STEREO, false);
  std::vector<sDemuxPacket> during;
  ASSERT_EQ(PVR_ERROR_NO_ERROR, Dialog(0, true,
                                       {sWindowStep::Call([this] { m_Demux->Start(); }),
                                        sWindowStep::WaitLabel(37, STEREO_NAME, WAIT_MS),
                                        sWindowStep::WaitLabel(38, LEVELS, WAIT_MS),
                                        sWindowStep::Call([&] { during = m_Demux->Packets(); }),
                                        sWindowStep::Click(6)}));
  ASSERT_EQ(0, Host().FailedWindowWaits()) << Host().Label(37);
  size_t audio = 0;
  for (const sDemuxPacket& packet : during)
  {
    EXPECT_NE(VantrelHost::eDemuxRds, packet.kind) << "packet " << packet.sequence;
    audio += packet.kind == VantrelHost::eDemuxAudio;
  }
  EXPECT_GT(audio, 0u);

  // Without the dialog the RDS of a station reaches the host.
  ASSERT_TRUE(m_Demux->SwitchChannel(Record(CHANNEL_UMLAUT)));
  EXPECT_TRUE(m_Demux->WaitFor(
    [](const std::vector<sDemuxPacket>& packets) {
      return std::any_of(packets.begin(), packets.end(), [](const sDemuxPacket& packet) {
        return packet.kind == VantrelHost::eDemuxRds;
      });
    },
    20s));
}

TEST_F(LiveDialog, WhenTheLiveChannelClosesTheDialogGoesOnWithoutRetuningOrLevels)
{
  Play(CHANNEL_START);
  size_t levelsAtClose = 0;
  ASSERT_EQ(PVR_ERROR_NO_ERROR,
            Dialog(0, true,
                   {sWindowStep::WaitLabel(38, LEVELS, WAIT_MS), sWindowStep::Call([&] {
                      m_Demux->Stop();
                      m_Demux->CloseLiveStream();
                      levelsAtClose = Host().LabelHistory(38).size();
                    }),
                    sWindowStep::Pause(3000), sWindowStep::Click(34), sWindowStep::Click(5)}));
  EXPECT_EQ(0, Host().FailedWindowWaits());
  EXPECT_EQ(95000000u + OFFSET, DongleFrequency()) << "nothing is retuned without a channel";
  std::vector<std::string> shown = Shown();
  EXPECT_EQ("95.1 MHz", shown[shown.size() - 2]);
  // At most the period under way when the channel closed still shows levels.
  EXPECT_LE(Host().LabelHistory(38).size(), levelsAtClose + 1);
  EXPECT_EQ(95100000.0, Stored().channels.back().frequency);
}

// ---- seeking ----------------------------------------------------------------------------------

struct sSeekCase
{
  const char* name;
  int button;
  std::vector<std::string> shown;  // frequency labels from opening to OK
  double stored;
};

void PrintTo(const sSeekCase& c, std::ostream* out) { *out << c.name; }

class LiveDialogSeek : public LiveDialog, public ::testing::WithParamInterface<sSeekCase>
{
};

TEST_P(LiveDialogSeek, SeekingPassesTheMonoStationAndStopsOnTheStereoOne)
{
  const sSeekCase& c = GetParam();
  Play(CHANNEL_START);
  const std::string target = c.shown[c.shown.size() - 2];
  ASSERT_EQ(PVR_ERROR_NO_ERROR,
            Dialog(0, true,
                   {sWindowStep::Click(c.button), sWindowStep::WaitLabel(33, target, WAIT_MS),
                    // Two more periods: the seek has stopped there.
                    sWindowStep::Pause(3000), sWindowStep::Click(5)}));
  EXPECT_EQ(0, Host().FailedWindowWaits());
  EXPECT_EQ(c.shown, Shown());
  EXPECT_EQ(c.stored, Stored().channels.back().frequency);
  EXPECT_EQ(95000000u + OFFSET, DongleFrequency());
}

INSTANTIATE_TEST_SUITE_P(
  Table, LiveDialogSeek,
  ::testing::Values(
    sSeekCase{
      "Up", 36, {"95.0 MHz", "95.1 MHz", "95.2 MHz", "95.3 MHz", "95.4 MHz", "95.0 MHz"}, 95.4e6},
    sSeekCase{"Down",
              30,
              {"95.0 MHz", "94.9 MHz", "94.8 MHz", "94.7 MHz", "94.6 MHz", "95.0 MHz"},
              94.6e6}),
  [](const ::testing::TestParamInfo<sSeekCase>& info) { return std::string(info.param.name); });

TEST_F(LiveDialog, ASecondClickStopsTheSeek)
{
  Play(CHANNEL_START);
  // (The seek waits at the mono station for its pilot, long enough for the second click.)
  ASSERT_EQ(PVR_ERROR_NO_ERROR,
            Dialog(0, true,
                   {sWindowStep::Click(36), sWindowStep::WaitLabel(33, "95.2 MHz", WAIT_MS),
                    sWindowStep::Click(36), sWindowStep::Pause(3000), sWindowStep::Click(6)}));
  EXPECT_EQ(0, Host().FailedWindowWaits());
  EXPECT_EQ((std::vector<std::string>{"95.0 MHz", "95.1 MHz", "95.2 MHz", "95.0 MHz"}), Shown());
}

TEST_F(LiveDialog, ASeekStartedOnAStereoStationStepsAtLeastOnce)
{
  Play(CHANNEL_STEREO);
  ASSERT_EQ(PVR_ERROR_NO_ERROR,
            Dialog(0, true,
                   {// The dialog thread has seen the stereo station before the seek starts.
                    sWindowStep::WaitLabel(38, LEVELS, WAIT_MS), sWindowStep::Click(36),
                    ShownOnce("95.5 MHz"), sWindowStep::Click(6)}));
  EXPECT_EQ(0, Host().FailedWindowWaits()) << "shown: " << Shown().back();
  EXPECT_EQ(95400000u + OFFSET, DongleFrequency());
}

// A seek from a stereo station leaves it (100 kHz beside it its pilot still comes through) and
// ends on the next station's carrier, also when that lies between two 0.1 MHz steps.
TEST_F(LiveDialog, ASeekLeavesTheStationAndEndsOnTheNextOnesCentre)
{
  Play(CHANNEL_STEREO);
  ASSERT_EQ(PVR_ERROR_NO_ERROR,
            Dialog(0, true,
                   {sWindowStep::WaitLabel(38, LEVELS, WAIT_MS), sWindowStep::Click(36),
                    sWindowStep::WaitLabel(33, "95.75 MHz", WAIT_MS),
                    // Two more periods: the seek has stopped there.
                    sWindowStep::Pause(2600), sWindowStep::Click(5)}));
  EXPECT_EQ(0, Host().FailedWindowWaits());
  const std::vector<std::string> shown = Shown();
  ASSERT_GE(shown.size(), 6u);
  EXPECT_EQ((std::vector<std::string>{"95.4 MHz", "95.5 MHz", "95.6 MHz", "95.7 MHz"}),
            std::vector<std::string>(shown.begin(), shown.begin() + 4));
  EXPECT_EQ("95.75 MHz", shown[shown.size() - 2]);
  EXPECT_EQ(95.75e6, Stored().channels.back().frequency);
  EXPECT_EQ(95400000u + OFFSET, DongleFrequency());
}

TEST_F(LiveDialog, ClosingDuringASeekEndsTheThreadAndLeavesThePlayingStationTuned)
{
  Play(CHANNEL_START);
  ASSERT_EQ(
    PVR_ERROR_NO_ERROR,
    Dialog(0, true, {sWindowStep::Click(36), ShownOnce("95.1 MHz"), sWindowStep::Action(10)}));
  EXPECT_EQ(0u, Host().CountLog(ADDON::LOG_ERROR, "channel dialog thread did not end"));
  EXPECT_EQ(95000000u + OFFSET, DongleFrequency());
  // No seek step comes after the dialog has gone.
  const size_t retunes = cReplayControl::FrequencyHistory().size();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(retunes, cReplayControl::FrequencyHistory().size());
}

// A seek across the band as a user starts it at its bottom: it steps as fast as the decoder
// judges each frequency, passes the mono station on the way and the empty band, and stops on the
// stereo station at the top, in real time within 20 s (a step of 0.1 MHz every 1.25 s took
// four minutes).
class LiveDialogBandSeek : public LiveDialog
{
protected:
  void StartOnTheAir() override
  {
    m_Scene.AddStation(98.0e6, cLiveStations::Recording(cLiveStations::Gamma()));
    m_Scene.AddStation(107.9e6, cLiveStations::Recording(cLiveStations::Alpha()));
    Start(SettingsWithChannels({{1, 87.5e6, "Bottom", ""}}, 2));
  }
};

TEST_F(LiveDialogBandSeek, ASeekFromTheBottomReachesTheTopStationWithinTwentySeconds)
{
  Play(1);
  using Clock = std::chrono::steady_clock;
  Clock::time_point started;
  Clock::time_point reached;
  ASSERT_EQ(PVR_ERROR_NO_ERROR,
            Dialog(0, true,
                   {sWindowStep::Call([&] { started = Clock::now(); }), sWindowStep::Click(36),
                    sWindowStep::WaitLabel(33, "107.9 MHz", 60000),
                    sWindowStep::Call([&] { reached = Clock::now(); }),
                    // Past two level periods: the seek has stopped there.
                    sWindowStep::Pause(3000), sWindowStep::Click(5)}));
  EXPECT_EQ(0, Host().FailedWindowWaits());
  const double seconds = std::chrono::duration<double>(reached - started).count();
  EXPECT_LE(seconds, 20.0);
  RecordProperty("seek_seconds", std::to_string(seconds));
  // Every step once, up to the station and no further; then back to the channel played.
  std::vector<std::string> expected;
  for (int tenth = 875; tenth <= 1079; ++tenth)
    expected.push_back(cChannelSettings::FrequencyLabel(static_cast<uint32_t>(tenth) * 100000));
  expected.push_back("87.5 MHz");
  EXPECT_EQ(expected, Shown());
  EXPECT_EQ(107.9e6, Stored().channels.back().frequency);
}
}  // namespace
