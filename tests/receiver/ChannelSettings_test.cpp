// The channel dialog without a live channel: the built add-on driven through the loader, its
// window played by the stand-in GUI library from a script; the labels the user sees and the
// settings file it leaves. Plus the window file itself and the dialog's step and label rules.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "AddonLoader.h"
#include "ChannelSettings.h"
#include "RadioReceiver.h"
#include "support/ChannelRecord.h"
#include "support/InProcessAddon.h"
#include "support/StoredChannels.h"
#include "support/TempFolder.h"

namespace VantrelHost
{
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// sWindowStep. Without it, a failing test with a step as its parameter would print the raw bytes
// of the step.
void PrintTo(const sWindowStep& step, std::ostream* out)
{
  *out << "step " << step.kind << " id " << step.id;
}
}  // namespace VantrelHost

using TestSettings::ReadStoredSettings;
using TestSettings::SettingsWithChannels;
using TestSettings::sStoredChannel;
using TestSettings::sStoredSettings;
using VantrelHost::cAddonLoader;
using VantrelHost::sWindowEvent;
using VantrelHost::sWindowStep;

namespace
{
const char* const SETTINGS = "PVRFMRadioAddonSettings.xml";

class ChannelDialog : public ::testing::Test
{
protected:
  // With both arguments left at their defaults no settings file is written, so the add-on starts
  // in an empty folder. Passing only a counter still writes a file, one with no channels in it.
  void Start(const std::vector<sStoredChannel>& channels = {}, int next = 0)
  {
    ASSERT_TRUE(m_Addon.IsLoaded()) << m_Addon.LoadError();
    if (!channels.empty() || next != 0)
      m_Folder.Write(SETTINGS, SettingsWithChannels(channels, next));
    ASSERT_EQ(ADDON_STATUS_OK, m_Addon.Create(m_Folder.Path()));
    // Taken after Create, so whatever the add-on does to the file while starting counts as the
    // state before the dialog.
    m_FileBefore = m_Folder.Read(SETTINGS);
  }
  sStoredSettings Stored() { return ReadStoredSettings(m_Folder.File(SETTINGS)); }
  // Compares the whole text, so a rewrite with identical content also passes as unchanged.
  bool FileUnchanged() { return m_Folder.Read(SETTINGS) == m_FileBefore; }
  VantrelHost::cHostRecorder& Host() { return m_Addon.Host(); }

  // Declared before the add-on and therefore destroyed after it, so the folder object outlives
  // everything the add-on does while it is torn down.
  cTempFolder m_Folder;
  cAddonLoader m_Addon;
  std::string m_FileBefore;
};

TEST_F(ChannelDialog, EditingAnUnknownChannelIsRefusedWithoutAWindow)
{
  Start({{1, 95800000.0, "One", ""}}, 2);
  // The click on OK could only be played in an open window. The empty request list below shows
  // that the id is looked up before the host is asked for one.
  EXPECT_EQ(-7,
            m_Addon.RunChannelDialog(ChannelRecord(42, "Gone"), false, {sWindowStep::Click(5)}));
  EXPECT_TRUE(Host().HasLog(ADDON::LOG_ERROR, "channel 'Gone' id 42 unknown"));
  EXPECT_TRUE(Host().WindowRequests().empty());
  EXPECT_TRUE(FileUnchanged());
}

TEST_F(ChannelDialog, AddingWithoutALiveChannelStartsAt875AndStoresTheGeneratedName)
{
  Start();
  // In add mode the record's id 0 is not used for the new channel: it is stored under id 1, the
  // first one handed out without a settings file.
  ASSERT_EQ(0, m_Addon.RunChannelDialog(ChannelRecord(0), true, {sWindowStep::Click(5)}));

  ASSERT_EQ(1u, Host().WindowRequests().size());
  const VantrelHost::sWindowRequest request = Host().WindowRequests()[0];
  EXPECT_EQ("ChannelTuner.xml", request.xmlFilename);
  EXPECT_EQ("Tarnvale", request.defaultSkin);
  EXPECT_FALSE(request.forceFallback);
  EXPECT_TRUE(request.asDialog);
  EXPECT_EQ("87.5 MHz", Host().Label(33));
  // The dash stands for "no station name", which is why the name stored below is generated from
  // the frequency.
  EXPECT_EQ("-", Host().Label(37));
  EXPECT_TRUE(Host().LabelHistory(38).empty()) << "levels are only shown with a live channel";
  EXPECT_EQ(1, Host().WindowDestroys());
  EXPECT_EQ(0, Host().WindowsAlive());

  sStoredSettings stored = Stored();
  ASSERT_EQ(1u, stored.channels.size());
  EXPECT_EQ(1, stored.channels[0].uniqueId);
  EXPECT_EQ(87500000.0, stored.channels[0].frequency);
  EXPECT_EQ("FM 87.5 MHz", stored.channels[0].name);
  EXPECT_EQ("", stored.channels[0].icon);
  EXPECT_EQ(2, stored.nextUniqueId);
  EXPECT_GE(Host().ChannelUpdateTriggers(), 1);
  // Asks the running add-on rather than the file, so the new channel must also be in its own list
  // without a restart.
  std::vector<PVR_CHANNEL> listed = m_Addon.ListChannels();
  ASSERT_EQ(1u, listed.size());
  EXPECT_STREQ("FM 87.5 MHz", listed[0].strChannelName);
}

TEST_F(ChannelDialog, AddingSkipsUniqueIdsThatStoredChannelsAlreadyHave)
{
  // An edited file whose counter points at ids in use.
  Start({{2, 90000000.0, "Two", ""}, {3, 91000000.0, "Three", ""}}, 2);
  ASSERT_EQ(0, m_Addon.RunChannelDialog(ChannelRecord(0), true, {sWindowStep::Click(5)}));
  sStoredSettings stored = Stored();
  ASSERT_EQ(3u, stored.channels.size());
  // The counter starts at 2; ids 2 and 3 are taken, so the new channel gets 4 and the counter is
  // left one past it, at 5.
  EXPECT_EQ(4, stored.channels[2].uniqueId);
  EXPECT_EQ(5, stored.nextUniqueId);
}

struct sStepCase
{
  // Also becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores only.
  const char* name;
  double start;
  std::vector<sWindowStep> steps;
  const char* label;  // frequency shown after the steps
  double stored;
  // Doubles as the index of the expected label, because entry 0 of the history is the label at
  // opening. It counts frequency changes, not clicks: the two seek clicks of
  // SeekWithoutLiveChannel give 0.
  size_t retunes;  // steps that change the frequency
};

void PrintTo(const sStepCase& c, std::ostream* out) { *out << c.name; }

class ChannelDialogSteps : public ChannelDialog, public ::testing::WithParamInterface<sStepCase>
{
};

TEST_P(ChannelDialogSteps, StepsWrapAtTheBandEndsAndOkStoresTheFrequency)
{
  const sStepCase& c = GetParam();
  // Channel 8 is a bystander: its frequency is compared at the end to show that storing touches
  // the edited entry alone.
  Start({{7, c.start, "Seven", ""}, {8, 99000000.0, "Eight", ""}}, 9);
  std::vector<sWindowStep> script = c.steps;
  // OK is added here so that the rows of the table hold nothing but the steps under test.
  script.push_back(sWindowStep::Click(5));
  ASSERT_EQ(0, m_Addon.RunChannelDialog(ChannelRecord(7), false, script));

  std::vector<std::string> shown = Host().LabelHistory(33);
  // One label at opening, one per retune, one when OK tunes back.
  ASSERT_EQ(c.retunes + 2, shown.size());
  // Up10kTo9975 makes 5 retunes, so 7 labels are expected and shown[5] is "99.75 MHz". The entry
  // after it belongs to the closing and is not the result of a step.
  EXPECT_EQ(c.label, shown[c.retunes]);
  for (const sWindowEvent& event : Host().WindowEvents())
    EXPECT_TRUE(event.result) << "event " << event.kind << " " << event.id;

  sStoredSettings stored = Stored();
  ASSERT_EQ(2u, stored.channels.size());
  EXPECT_EQ(7, stored.channels[0].uniqueId);
  EXPECT_EQ(c.stored, stored.channels[0].frequency);
  EXPECT_EQ("Seven", stored.channels[0].name) << "editing changes only the frequency";
  EXPECT_EQ(99000000.0, stored.channels[1].frequency);
  EXPECT_EQ(9, stored.nextUniqueId);
}

// A step past a band end lands on the opposite end and drops the overshoot: 107.5 + 1 gives 108.5,
// which becomes 87.5, and 88.4 - 1 gives 87.4, which becomes 108.0. Landing exactly on an end is
// still inside, so 107 + 1 stays at 108.0.
INSTANTIATE_TEST_SUITE_P(
  Table, ChannelDialogSteps,
  ::testing::Values(
    sStepCase{"Up01At108", 108000000.0, {sWindowStep::Click(34)}, "87.5 MHz", 87500000.0, 1},
    sStepCase{"Down01At875", 87500000.0, {sWindowStep::Click(32)}, "108.0 MHz", 108000000.0, 1},
    sStepCase{"Up1At107", 107000000.0, {sWindowStep::Click(35)}, "108.0 MHz", 108000000.0, 1},
    sStepCase{"Up1At1075", 107500000.0, {sWindowStep::Click(35)}, "87.5 MHz", 87500000.0, 1},
    sStepCase{"Down1At884", 88400000.0, {sWindowStep::Click(31)}, "108.0 MHz", 108000000.0, 1},
    sStepCase{"Down1At876", 87600000.0, {sWindowStep::Click(31)}, "108.0 MHz", 108000000.0, 1},
    sStepCase{"Up01To1013", 101200000.0, {sWindowStep::Click(34)}, "101.3 MHz", 101300000.0, 1},
    // Fine steps reach stations between the 0.1 MHz steps; the coarse ones keep the remainder.
    sStepCase{"Up10kTo9975",
              99700000.0,
              {sWindowStep::Click(40), sWindowStep::Click(40), sWindowStep::Click(40),
               sWindowStep::Click(40), sWindowStep::Click(40)},
              "99.75 MHz",
              99750000.0,
              5},
    sStepCase{"Down10kThenUp01",
              99800000.0,
              {sWindowStep::Click(39), sWindowStep::Click(34)},
              "99.89 MHz",
              99890000.0,
              2},
    sStepCase{"Up10kAt108", 108000000.0, {sWindowStep::Click(40)}, "87.5 MHz", 87500000.0, 1},
    sStepCase{"Action104", 95000000.0, {sWindowStep::Action(104)}, "95.1 MHz", 95100000.0, 1},
    sStepCase{"Action105", 95000000.0, {sWindowStep::Action(105)}, "94.9 MHz", 94900000.0, 1},
    sStepCase{"Down1Twice",
              95000000.0,
              {sWindowStep::Click(31), sWindowStep::Click(31)},
              "93.0 MHz",
              93000000.0,
              2},
    // A seek toggled on and off again without a live channel moves nothing.
    sStepCase{"SeekWithoutLiveChannel",
              95000000.0,
              {sWindowStep::Click(36), sWindowStep::Click(36)},
              "95.0 MHz",
              95000000.0,
              0},
    // A channel stored far below the band: one step down wraps to the top of the band.
    sStepCase{
      "Down01FarBelowTheBand", 200000.0, {sWindowStep::Click(32)}, "108.0 MHz", 108000000.0, 1}),
  [](const ::testing::TestParamInfo<sStepCase>& info) { return std::string(info.param.name); });

class ChannelDialogClose : public ChannelDialog, public ::testing::WithParamInterface<sWindowStep>
{
};

TEST_P(ChannelDialogClose, CancelAndTheBackActionsStoreNothing)
{
  Start({{7, 95000000.0, "Seven", ""}}, 8);
  // The step to 95.1 MHz comes first so that there is a change to discard. The OK behind the
  // closing event would store it if the dialog were still taking events.
  ASSERT_EQ(0,
            m_Addon.RunChannelDialog(ChannelRecord(7), false,
                                     {sWindowStep::Click(34), GetParam(), sWindowStep::Click(5)}));
  std::vector<sWindowEvent> events = Host().WindowEvents();
  ASSERT_EQ(3u, events.size()) << "init, the step and the closing event; OK is never played";
  EXPECT_TRUE(events[2].result);
  EXPECT_EQ(1, Host().WindowCloses());
  EXPECT_EQ("95.0 MHz", Host().Label(33)) << "closing shows the frequency tuned back to";
  EXPECT_TRUE(FileUnchanged());
  EXPECT_EQ(0, Host().ChannelUpdateTriggers());
}

// The names are built from kind and id, such as Click6 or Action10, since the steps have no name
// of their own and a test name may not contain blanks.
INSTANTIATE_TEST_SUITE_P(Closing, ChannelDialogClose,
                         ::testing::Values(sWindowStep::Click(6), sWindowStep::Action(10),
                                           sWindowStep::Action(51), sWindowStep::Action(92)),
                         [](const ::testing::TestParamInfo<sWindowStep>& info) {
                           return std::string(info.param.kind == sWindowStep::eClick ? "Click"
                                                                                     : "Action") +
                                  std::to_string(info.param.id);
                         });

TEST_F(ChannelDialog, OtherActionsAreNotHandledAndFocusChangesNothing)
{
  Start({{7, 95000000.0, "Seven", ""}}, 8);
  // None of the events before OK may move the frequency, so OK has to store the 95.0 MHz the
  // channel already had.
  ASSERT_EQ(0, m_Addon.RunChannelDialog(ChannelRecord(7), false,
                                        {sWindowStep::Action(7), sWindowStep::Focus(34),
                                         sWindowStep::Click(99), sWindowStep::Click(5)}));
  std::vector<sWindowEvent> events = Host().WindowEvents();
  ASSERT_EQ(5u, events.size());
  EXPECT_FALSE(events[1].result) << "action 7 is left to the host";
  EXPECT_TRUE(events[2].result);
  // No control of the window has id 99, yet the click counts as handled; only the unknown action
  // is passed back.
  EXPECT_TRUE(events[3].result);
  EXPECT_EQ(95000000.0, Stored().channels[0].frequency);
}

TEST_F(ChannelDialog, AScriptThatEndsClosesTheWindowWithoutStoring)
{
  Start({{7, 95000000.0, "Seven", ""}}, 8);
  // The script has neither OK nor Cancel, so the step to 95.1 MHz is still pending when the events
  // run out.
  ASSERT_EQ(0, m_Addon.RunChannelDialog(ChannelRecord(7), false, {sWindowStep::Click(34)}));
  EXPECT_EQ(1, Host().WindowCloses());
  EXPECT_EQ(1, Host().WindowDestroys());
  EXPECT_TRUE(FileUnchanged());
}

TEST_F(ChannelDialog, WithoutAWindowFromTheHostTheDialogFailsAndLeavesNothingBehind)
{
  Start();
  Host().SetWindowCreateFails(true);
  EXPECT_EQ(-3, m_Addon.RunChannelDialog(ChannelRecord(0), true, {sWindowStep::Click(5)}));
  EXPECT_EQ(1u, Host().WindowRequests().size());
  EXPECT_EQ(1u, Host().CountLog(ADDON::LOG_ERROR, "unable to create the channel dialog window"));
  // A window that was never created must not be destroyed either; the next check would count a
  // destroy call made with a bad handle.
  EXPECT_EQ(0, Host().WindowDestroys());
  EXPECT_EQ(0, Host().BadWindowDestroys());
  EXPECT_TRUE(FileUnchanged());

  // The same add-on instance is used again, so anything the failed attempt left behind would show
  // in this second dialog.
  Host().SetWindowCreateFails(false);
  EXPECT_EQ(0, m_Addon.RunChannelDialog(ChannelRecord(0), true, {sWindowStep::Click(5)}));
  // Exactly one channel: the failed attempt neither stored an entry nor kept one back for later.
  EXPECT_EQ(1u, Stored().channels.size());
}

TEST_F(ChannelDialog, OkFindsTheEditedChannelAgainAfterTheListShrank)
{
  // Channel 3 starts at index 2 and moves to index 1 once channel 1 is gone. An index remembered
  // from the opening would then write 92.1 MHz into channel 4, which is why that channel's 93.0
  // MHz is checked at the end.
  Start({{1, 90000000.0, "One", ""},
         {2, 91000000.0, "Two", ""},
         {3, 92000000.0, "Three", ""},
         {4, 93000000.0, "Four", ""}},
        5);
  // While the dialog edits channel 3 (third in the list), channel 1 is deleted.
  ASSERT_EQ(0, m_Addon.RunChannelDialog(ChannelRecord(3), false,
                                        {sWindowStep::Click(34), sWindowStep::Call([this] {
                                           // Called from inside the script, so the list changes
                                           // while the dialog is open and before OK looks for its
                                           // channel.
                                           m_Addon.Pvr().DeleteChannel(ChannelRecord(1));
                                         }),
                                         sWindowStep::Click(5)}));
  sStoredSettings stored = Stored();
  ASSERT_EQ(3u, stored.channels.size());
  EXPECT_EQ(91000000.0, stored.channels[0].frequency);
  EXPECT_EQ(3, stored.channels[1].uniqueId);
  EXPECT_EQ(92100000.0, stored.channels[1].frequency);
  EXPECT_EQ(4, stored.channels[2].uniqueId);
  EXPECT_EQ(93000000.0, stored.channels[2].frequency);
}

TEST_F(ChannelDialog, OkForAChannelDeletedMeanwhileIsRefused)
{
  Start({{1, 90000000.0, "One", ""}, {3, 92000000.0, "Three", ""}}, 4);
  // The dialog still returns 0 here: the result does not tell whether the frequency was stored,
  // and the refusal shows only in the log.
  ASSERT_EQ(0, m_Addon.RunChannelDialog(ChannelRecord(3), false,
                                        {sWindowStep::Click(34), sWindowStep::Call([this] {
                                           m_Addon.Pvr().DeleteChannel(ChannelRecord(3));
                                         }),
                                         sWindowStep::Click(5)}));
  EXPECT_TRUE(
    Host().HasLog(ADDON::LOG_ERROR, "channel id 3 is no longer stored, frequency not changed"));
  EXPECT_EQ(1, Host().WindowCloses());
  sStoredSettings stored = Stored();
  ASSERT_EQ(1u, stored.channels.size());
  // The channel left over keeps its 90.0 MHz, so the new frequency was not written to a neighbour
  // in place of the deleted entry.
  EXPECT_EQ(90000000.0, stored.channels[0].frequency);
}

// ---- the RDS station name reaching the dialog (the add-on's classes in this process) ----------

TEST(ChannelDialogName, AStationNameShownIsStoredTrimmedAndEveryRetuneClearsIt)
{
  // Runs the add-on's classes directly, which lets the script hand a station name to the receiver
  // without any radio signal.
  cInProcessAddon addon;
  ASSERT_EQ(ADDON_STATUS_OK, addon.Status());
  cRadioReceiver& receiver = addon.Receiver();
  bool reachedDialog = false;
  // SetChannelName returns false while a dialog takes the name and true otherwise, hence the
  // negation. The blanks round the name are there to be trimmed, and the two escaped bytes are one
  // UTF-8 letter.
  addon.Host().SetWindowScript(
    {sWindowStep::Call([&] { reachedDialog = !receiver.SetChannelName("  Radio \xC3\x96  "); }),
     sWindowStep::Click(5)});
  cChannelSettings dialog;
  ASSERT_EQ(0, dialog.Open(ChannelRecord(0), &receiver, true));
  EXPECT_TRUE(reachedDialog) << "a registered dialog takes the name";
  // The whole history is searched because the name need not be the last text shown: a retune puts
  // the dash back.
  std::vector<std::string> names = addon.Host().LabelHistory(37);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "Radio \xC3\x96"));
  sStoredSettings stored = ReadStoredSettings(receiver.GetSettingsFile());
  ASSERT_EQ(1u, stored.channels.size());
  EXPECT_EQ("Radio \xC3\x96", stored.channels[0].name);
  // The dialog object is still in scope here, so it is Open that ends the registration before
  // returning, not the destructor.
  EXPECT_TRUE(receiver.SetChannelName("Later")) << "the dialog is no longer registered";

  // A name shown and then a step: the step clears it, the generated name is stored.
  addon.Host().SetWindowScript({sWindowStep::Call([&] { receiver.SetChannelName("Gone"); }),
                                sWindowStep::Click(34), sWindowStep::Click(5)});
  cChannelSettings second;
  ASSERT_EQ(0, second.Open(ChannelRecord(0), &receiver, true));
  EXPECT_EQ("-", addon.Host().Label(37));
  stored = ReadStoredSettings(receiver.GetSettingsFile());
  ASSERT_EQ(2u, stored.channels.size());
  // The new dialog opens at 87.5 MHz and steps up by 0.1, so a generated name proves that "Gone"
  // did not survive the step.
  EXPECT_EQ("FM 87.6 MHz", stored.channels[1].name);
  EXPECT_FALSE(second.IsRunning());
}

// ---- rules and texts
// -------------------------------------------------------------------------------

TEST(ChannelDialogRules, LabelTexts)
{
  EXPECT_EQ("87.5 MHz", cChannelSettings::FrequencyLabel(87500000));
  EXPECT_EQ("101.3 MHz", cChannelSettings::FrequencyLabel(101300000));
  EXPECT_EQ("108.0 MHz", cChannelSettings::FrequencyLabel(108000000));
  // Off the 0.1 MHz raster the label tells the hundredths.
  EXPECT_EQ("99.95 MHz", cChannelSettings::FrequencyLabel(99950000));
  // Both decimals are kept in full here; rounding to one would show 88.1 and hide the 10 kHz step.
  EXPECT_EQ("88.11 MHz", cChannelSettings::FrequencyLabel(88110000));
  EXPECT_EQ("IF=-12.3dB Audio=-20.0dB", cChannelSettings::LevelLabel(-12.34f, -20.0f));
  // Each number is padded to five characters, so "+3.0" gets one blank in front. A tiny negative
  // level rounds to zero but keeps its minus sign.
  EXPECT_EQ("IF= +3.0dB Audio= -0.0dB", cChannelSettings::LevelLabel(3.0f, -0.0003f));
  // Infinite levels are printed as text in the same width instead of being replaced or left out.
  EXPECT_EQ("IF= -infdB Audio= -infdB", cChannelSettings::LevelLabel(-INFINITY, -INFINITY));
}

// ---- the window file
// -------------------------------------------------------------------------------

TEST(ChannelTunerWindowFile, HoldsEveryControlTheDialogUsesWithItsKind)
{
  TiXmlDocument document;
  // Loads the window file from the source tree, so this test needs neither the add-on nor a host
  // window.
  ASSERT_TRUE(document.LoadFile(VANTREL_SOURCE_DIR "/resources/ChannelTuner.xml"))
    << document.ErrorDesc();
  const TiXmlElement* root = document.RootElement();
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(std::string("window"), root->Value());
  const TiXmlElement* controls = root->FirstChildElement("controls");
  ASSERT_NE(nullptr, controls);

  struct sControl
  {
    std::string kind;
    std::string label;
  };
  std::map<int, sControl> found;
  // Visits only direct children of the controls element; a control nested inside another one would
  // not be found and would be reported as missing below.
  for (const TiXmlElement* control = controls->FirstChildElement("control"); control;
       control = control->NextSiblingElement("control"))
  {
    int id = 0;
    // Fails for a missing id as well as for one that is not a number, so a control without an id
    // cannot be added to the file unnoticed.
    ASSERT_EQ(TIXML_SUCCESS, control->QueryIntAttribute("id", &id));
    // Has to be checked before the assignment below, which would silently replace the first
    // control with the second.
    EXPECT_EQ(0u, found.count(id)) << "id " << id << " twice";
    const char* kind = control->Attribute("type");
    const TiXmlElement* label = control->FirstChildElement("label");
    // Both the attribute and the label text can be null, and a std::string must not be built from
    // a null pointer. An empty label therefore reads as "", as expected for control 38.
    found[id] = sControl{kind ? kind : "", label && label->GetText() ? label->GetText() : ""};
  }

  const std::map<int, sControl> expected = {
    {5, {"button", "OK"}},        {6, {"button", "Cancel"}},    {30, {"button", "Seek down"}},
    {31, {"button", "-1 MHz"}},   {32, {"button", "-0.1 MHz"}}, {33, {"label", "87.5 MHz"}},
    {34, {"button", "+0.1 MHz"}}, {35, {"button", "+1 MHz"}},   {36, {"button", "Seek up"}},
    {37, {"label", "-"}},         {38, {"label", ""}},          {39, {"button", "-10 kHz"}},
    {40, {"button", "+10 kHz"}}};
  // Equal sizes together with the lookups below mean that the file has no control beyond those
  // expected.
  ASSERT_EQ(expected.size(), found.size());
  for (const auto& entry : expected)
  {
    // Must come before the comparisons, because operator[] on a missing id would insert an empty
    // control instead of failing.
    ASSERT_EQ(1u, found.count(entry.first)) << "control " << entry.first;
    EXPECT_EQ(entry.second.kind, found[entry.first].kind) << "control " << entry.first;
    EXPECT_EQ(entry.second.label, found[entry.first].label) << "control " << entry.first;
  }
}
}  // namespace
