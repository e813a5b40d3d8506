// The exported interface of the built add-on, driven through the loader as the host drives it:
// lifecycle and status codes, host-library binding failures, versions, capabilities, the
// function table and the answers of every entry point without a receiver.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AddonLoader.h"
#include "support/StderrCapture.h"
#include "support/TempFolder.h"

using VantrelHost::cAddonLoader;
using VantrelHost::eLibrary;

namespace
{
const eLibrary ALL_LIBRARIES[] = {VantrelHost::eLibraryGeneral, VantrelHost::eLibraryGui,
                                  VantrelHost::eLibraryCodec, VantrelHost::eLibraryPvr};

// Builds the full path of one host library below a base folder. The name goes in twice, once in
// the directory and once in the file name. The result has to match the path the add-on builds
// itself, since it is compared with error texts and with what is mapped into the process.
std::string LibraryFile(const std::string& folder, eLibrary library)
{
  std::string name = VantrelHost::LibraryName(library);
  return folder + "/library.ombix." + name + "/libOMBIX_" + name + "-arm.so";
}

// Asks the dynamic loader whether a library is currently mapped, without mapping it.
bool IsLoadedInProcess(const std::string& path)
{
  // RTLD_NOLOAD makes dlopen return a handle only when the library is already resident. Without
  // that flag the question itself would load the file and the answer would be true for every
  // existing library.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle)
    return false;
  // A successful dlopen raises the reference count even with RTLD_NOLOAD. Without this dlclose the
  // library would stay mapped, and a later check after Destroy would wrongly find it loaded.
  dlclose(handle);
  return true;
}

class AddonInterface : public ::testing::Test
{
protected:
  // A fatal failure here makes the framework skip the test body, so the tests can use the entry
  // points without checking the load again.
  void SetUp() override { ASSERT_TRUE(m_Addon.IsLoaded()) << m_Addon.LoadError(); }

  // Declared before the loader so that it is destructed after it: the folder outlives the add-on
  // that keeps files in it.
  cTempFolder m_Folder;
  cAddonLoader m_Addon;
};

// Walks one full life cycle and checks the same items after Create and again after Destroy, so
// that what creation sets up is also shown to be undone.
TEST_F(AddonInterface, CreateAndDestroyMoveTheStatusAndBindEveryLibrary)
{
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, m_Addon.Status());
  // The first argument ends up in g_strClientPath and the second in g_strUserPath, as the checks
  // on those globals below confirm.
  EXPECT_EQ(ADDON_STATUS_OK, m_Addon.Create(m_Folder.Path(), "/user/data"));
  EXPECT_EQ(ADDON_STATUS_OK, m_Addon.Status());
  EXPECT_TRUE(m_Addon.Host().HasLog(ADDON::LOG_DEBUG, "Creating Vantrel PVR-Addon"));
  // Counts registrations still outstanding, one for each of the four libraries; after Destroy the
  // same counter has to be back at 0.
  EXPECT_EQ(4, m_Addon.Host().RegisteredNow());
  // The libraries must have been handed the very callbacks object given to Create, so addresses
  // are compared, not contents.
  for (eLibrary library : ALL_LIBRARIES)
    EXPECT_EQ(&m_Addon.Callbacks(), m_Addon.Host().LastHandle(library));

  // Global finds a variable by its exported name, so the compiler can't check the type given here.
  // It has to follow the add-on's declaration if that changes.
  EXPECT_EQ("/user/data", *m_Addon.Global<std::string>("g_strUserPath"));
  EXPECT_EQ(m_Folder.Path(), *m_Addon.Global<std::string>("g_strClientPath"));
  EXPECT_TRUE(*m_Addon.Global<bool>("m_bCreated"));
  EXPECT_NE(nullptr, *m_Addon.Global<void*>("m_dataProc"));
  for (const char* helper : {"OMBIX", "GUI", "CODEC", "PVR"})
    EXPECT_NE(nullptr, *m_Addon.Global<void*>(helper)) << helper;
  // The receiver was made after the paths were copied: it created its settings file there.
  EXPECT_TRUE(m_Folder.Exists("PVRFMRadioAddonSettings.xml"));
  // 0 is an answer from a live receiver; without one the same call gives -1.
  EXPECT_EQ(0, m_Addon.Pvr().GetCurrentClientChannel());
  for (eLibrary library : ALL_LIBRARIES)
    EXPECT_TRUE(IsLoadedInProcess(LibraryFile(cAddonLoader::HostLibsFolder(), library)));

  // From here on the checks mirror those above: status, registrations, flag, pointers and mapped
  // libraries return to their state before creation.
  m_Addon.Destroy();
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, m_Addon.Status());
  EXPECT_EQ(0, m_Addon.Host().RegisteredNow());
  EXPECT_FALSE(*m_Addon.Global<bool>("m_bCreated"));
  EXPECT_EQ(nullptr, *m_Addon.Global<void*>("m_dataProc"));
  for (const char* helper : {"OMBIX", "GUI", "CODEC", "PVR"})
    EXPECT_EQ(nullptr, *m_Addon.Global<void*>(helper)) << helper;
  // Libraries are reference counted, so a single handle left open by the add-on would keep its
  // library mapped and fail this check.
  for (eLibrary library : ALL_LIBRARIES)
    EXPECT_FALSE(IsLoadedInProcess(LibraryFile(cAddonLoader::HostLibsFolder(), library)));
}

// Passes one null and one usable argument in each call, so both null checks are exercised
// separately.
TEST_F(AddonInterface, MissingHandleOrPropertiesChangeNothing)
{
  PVR_PROPERTIES properties = {"", m_Folder.Path().c_str(), 0};
  // Kept in a named string because the callbacks structure stores only a pointer to its
  // characters, which must stay valid for both calls.
  const std::string folder = cAddonLoader::HostLibsFolder();
  OMBIX_ADDON_CALLBACKS callbacks = {folder.c_str(), nullptr};
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, m_Addon.CreateWith(nullptr, &properties));
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, m_Addon.CreateWith(&callbacks, nullptr));
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, m_Addon.Status());
  // The general library is the first to be registered, so a count of 0 here means that binding
  // never began.
  EXPECT_EQ(0, m_Addon.Host().Registrations(VantrelHost::eLibraryGeneral));
  EXPECT_TRUE(m_Addon.Host().LogEntries().empty());
  // Creating a receiver leaves this file behind, so its absence shows that none was made.
  EXPECT_FALSE(m_Folder.Exists("PVRFMRadioAddonSettings.xml"));
}

// Destroy has to cope with helpers that were never made: the status stays unknown and no
// unregistration reaches the host.
TEST_F(AddonInterface, DestroyWithoutCreateReleasesNothing)
{
  m_Addon.Destroy();
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, m_Addon.Status());
  EXPECT_EQ(0, m_Addon.Host().Unregistrations(VantrelHost::eLibraryGeneral));
}

// Every library, left out or lacking one listed entry point: status 6, the loader's own error
// text on standard error, nothing logged through the host, every helper made so far released.
struct sBindingFault
{
  // The library at which creation has to stop. Its enum value is also compared with the others to
  // tell which helpers came before it.
  eLibrary library;
  bool lacking;  // false: the library file is missing
};

class BindingFailure : public ::testing::TestWithParam<sBindingFault>
{
};

// Runs once per parameter. Creation is pointed at a folder prepared for the case, then the error
// text, the host's counters and the add-on's globals are checked in turn.
TEST_P(BindingFailure, FailsPermanentlyAndReleasesEveryHelperMadeSoFar)
{
  const sBindingFault fault = GetParam();
  cTempFolder folder;
  cAddonLoader addon;
  ASSERT_TRUE(addon.IsLoaded()) << addon.LoadError();
  const std::string base = fault.lacking ? cAddonLoader::LackingFolder(fault.library)
                                         : cAddonLoader::MissingFolder(fault.library);
  // Has to come before Create, which passes the folder on to the add-on.
  addon.SetHostLibsFolder(base);

  // Capturing starts right before Create and ends right after it, so the text holds the output of
  // creation only.
  cStderrCapture capture;
  ADDON_STATUS status = addon.Create(folder.Path());
  std::string errors = capture.Finish();

  EXPECT_EQ(ADDON_STATUS_PERMANENT_FAILURE, status);
  // The permanent failure is only what Create returns; the status the add-on reports afterwards is
  // still unknown.
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, addon.Status());
  const std::string file = LibraryFile(base, fault.library);
  if (fault.lacking)
  {
    // The loader's text names the library and the symbol, not just the bare name.
    EXPECT_NE(std::string::npos, errors.find("Unable to assign function " + file)) << errors;
    EXPECT_NE(std::string::npos, errors.find(cAddonLoader::LackingEntry(fault.library))) << errors;
  }
  else
  {
    // The first part is the add-on's own wording with the full path, the second is the system's
    // text for a missing file.
    EXPECT_NE(std::string::npos, errors.find("Unable to load " + file)) << errors;
    EXPECT_NE(std::string::npos, errors.find("No such file or directory")) << errors;
  }
  // The text must end with a line break. Calling back() on an empty string is undefined, so empty
  // output is mapped to a zero character, which fails the comparison.
  EXPECT_EQ('\n', errors.empty() ? '\0' : errors.back());

  EXPECT_TRUE(addon.Host().LogEntries().empty());
  for (eLibrary library : ALL_LIBRARIES)
  {
    // Relies on the enum values rising in binding order. With the codec library at fault, the
    // general and GUI libraries are registered once and unregistered once, while codec and PVR
    // stay at 0 registrations.
    const bool madeBefore = library < fault.library;
    EXPECT_EQ(madeBefore ? 1 : 0, addon.Host().Registrations(library)) << library;
    if (madeBefore)
    {
      EXPECT_EQ(1, addon.Host().Unregistrations(library)) << library;
    }
    // Holds for the library at fault too: one that was opened but lacks an entry point must be
    // closed again.
    EXPECT_FALSE(IsLoadedInProcess(LibraryFile(base, library))) << library;
  }
  for (const char* helper : {"OMBIX", "GUI", "CODEC", "PVR"})
    EXPECT_EQ(nullptr, *addon.Global<void*>(helper)) << helper;
  // The receiver is made only after the libraries are bound, so neither its pointer nor its
  // settings file may exist.
  EXPECT_EQ(nullptr, *addon.Global<void*>("m_dataProc"));
  EXPECT_FALSE(folder.Exists("PVRFMRadioAddonSettings.xml"));
}

// Pairs each of the four libraries with both kinds of fault, giving eight cases. A new library
// needs two more lines here as well as an entry in ALL_LIBRARIES.
INSTANTIATE_TEST_SUITE_P(EachLibrary, BindingFailure,
                         ::testing::Values(sBindingFault{VantrelHost::eLibraryGeneral, false},
                                           sBindingFault{VantrelHost::eLibraryGui, false},
                                           sBindingFault{VantrelHost::eLibraryCodec, false},
                                           sBindingFault{VantrelHost::eLibraryPvr, false},
                                           sBindingFault{VantrelHost::eLibraryGeneral, true},
                                           sBindingFault{VantrelHost::eLibraryGui, true},
                                           sBindingFault{VantrelHost::eLibraryCodec, true},
                                           sBindingFault{VantrelHost::eLibraryPvr, true}),
                         [](const ::testing::TestParamInfo<sBindingFault>& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores, so the kind of fault is put in front of the library
                           // name.
                           return std::string(info.param.lacking ? "Lacking_" : "Missing_") +
                                  VantrelHost::LibraryName(info.param.library);
                         });

// Here the libraries load completely and the host itself says no, at the third of four
// registrations.
TEST_F(AddonInterface, RegistrationRefusedByTheHostFailsLikeABindingFailure)
{
  m_Addon.Host().SetRegisterFails(VantrelHost::eLibraryCodec, true);
  EXPECT_EQ(ADDON_STATUS_PERMANENT_FAILURE, m_Addon.Create(m_Folder.Path()));
  for (eLibrary library :
       {VantrelHost::eLibraryGeneral, VantrelHost::eLibraryGui, VantrelHost::eLibraryCodec})
  {
    // The refused library counts as well: its registration was attempted, so it is 1 and is
    // matched by an unregistration. When the codec library is missing or incomplete, its count is
    // 0 instead.
    EXPECT_EQ(1, m_Addon.Host().Registrations(library)) << library;
    EXPECT_EQ(1, m_Addon.Host().Unregistrations(library)) << library;
  }
  // Binding stops at the first refusal, so the library after it is never tried.
  EXPECT_EQ(0, m_Addon.Host().Registrations(VantrelHost::eLibraryPvr));
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, m_Addon.Status());
}

// Runs without Create: these texts are available as soon as the add-on is loaded, and the
// connection string reads as connected even with no receiver.
TEST_F(AddonInterface, VersionsAndBackendStrings)
{
  const PVRClient& pvr = m_Addon.Pvr();
  EXPECT_STREQ("4.1.0", pvr.GetPVRAPIVersion());
  EXPECT_STREQ("4.1.0", pvr.GetMininumPVRAPIVersion());
  EXPECT_STREQ("5.10.0", pvr.GetGUIAPIVersion());
  EXPECT_STREQ("5.10.0", pvr.GetMininumGUIAPIVersion());
  EXPECT_STREQ("Vantrel receiver", pvr.GetBackendName());
  EXPECT_STREQ("0.0.3", pvr.GetBackendVersion());
  EXPECT_STREQ("connected", pvr.GetConnectionString());
  EXPECT_STREQ("", pvr.GetBackendHostname());
  PVR_CHANNEL channel = {};
  EXPECT_STREQ("", pvr.GetLiveStreamURL(channel));
  // The texts stay where they are.
  EXPECT_EQ(pvr.GetBackendName(), pvr.GetBackendName());
}

// Fills the record with a known byte before the call, so a flag the add-on writes can be told from
// one it leaves alone.
TEST_F(AddonInterface, CapabilitiesLeavePlayCountAndLastPositionAsTheHostSetThem)
{
  // Zero alone would not do, because an untouched byte would look like a flag set to false. 0x5A
  // is neither 0 nor 1, so it survives only where nothing was written.
  for (unsigned char hostValue : {0x00, 0x5A})
  {
    unsigned char record[sizeof(PVR_ADDON_CAPABILITIES)];
    memset(record, hostValue, sizeof(record));
    EXPECT_EQ(PVR_ERROR_NO_ERROR, m_Addon.Pvr().GetAddonCapabilities(
                                    reinterpret_cast<PVR_ADDON_CAPABILITIES*>(record)));
    // Bytes 2, 8, 9 and 10 are set to 1, and bytes 11 and 12 keep the fill. In the second round
    // those two read 0x5A while the other zeros were really written.
    const unsigned char expected[14] = {0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, hostValue, hostValue, 0};
    for (size_t i = 0; i < 14; ++i)
      EXPECT_EQ(expected[i], record[i]) << "flag " << i;
  }
}

// Compares the table by position with the exported symbols. Functions of equal signature, such as
// PositionLiveStream and LengthLiveStream, could change places without a compile error, and this
// test would notice.
TEST_F(AddonInterface, EverySlotOfTheTableIsTheEntryPointOfItsName)
{
  // The order is the layout of the table: slot 0 is GetPVRAPIVersion and slot 69 is
  // IsTimeshifting. A slot added, removed or moved in the structure needs the same change here.
  static const char* const SLOTS[70] = {"GetPVRAPIVersion",
                                        "GetMininumPVRAPIVersion",
                                        "GetGUIAPIVersion",
                                        "GetMininumGUIAPIVersion",
                                        "GetAddonCapabilities",
                                        "GetStreamProperties",
                                        "GetBackendName",
                                        "GetBackendVersion",
                                        "GetConnectionString",
                                        "GetDriveSpace",
                                        "CallMenuHook",
                                        "GetEPGForChannel",
                                        "GetChannelGroupsAmount",
                                        "GetChannelGroups",
                                        "GetChannelGroupMembers",
                                        "OpenDialogChannelScan",
                                        "GetChannelsAmount",
                                        "GetChannels",
                                        "DeleteChannel",
                                        "RenameChannel",
                                        "MoveChannel",
                                        "OpenDialogChannelSettings",
                                        "OpenDialogChannelAdd",
                                        "GetRecordingsAmount",
                                        "GetRecordings",
                                        "DeleteRecording",
                                        "UndeleteRecording",
                                        "DeleteAllRecordingsFromTrash",
                                        "RenameRecording",
                                        "SetRecordingPlayCount",
                                        "SetRecordingLastPlayedPosition",
                                        "GetRecordingLastPlayedPosition",
                                        "GetRecordingEdl",
                                        "GetTimerTypes",
                                        "GetTimersAmount",
                                        "GetTimers",
                                        "AddTimer",
                                        "DeleteTimer",
                                        "UpdateTimer",
                                        "OpenLiveStream",
                                        "CloseLiveStream",
                                        "ReadLiveStream",
                                        "SeekLiveStream",
                                        "PositionLiveStream",
                                        "LengthLiveStream",
                                        "GetCurrentClientChannel",
                                        "SwitchChannel",
                                        "SignalStatus",
                                        "GetLiveStreamURL",
                                        "OpenRecordedStream",
                                        "CloseRecordedStream",
                                        "ReadRecordedStream",
                                        "SeekRecordedStream",
                                        "PositionRecordedStream",
                                        "LengthRecordedStream",
                                        "DemuxReset",
                                        "DemuxAbort",
                                        "DemuxFlush",
                                        "DemuxRead",
                                        "GetChannelSwitchDelay",
                                        "CanPauseStream",
                                        "PauseStream",
                                        "CanSeekStream",
                                        "SeekTime",
                                        "SetSpeed",
                                        "GetPlayingTime",
                                        "GetBufferTimeStart",
                                        "GetBufferTimeEnd",
                                        "GetBackendHostname",
                                        "IsTimeshifting"};
  void* slots[70];
  // Stops compilation when the structure no longer has the size of 70 pointers, so the copy below
  // can't read past it or miss its end.
  static_assert(sizeof(slots) == sizeof(PVRClient), "table size");
  // Copying the bytes allows the members to be walked by index although their function types
  // differ.
  memcpy(slots, &m_Addon.Pvr(), sizeof(slots));
  for (int i = 0; i < 70; ++i)
  {
    void* named = m_Addon.Symbol(SLOTS[i]);
    // Fatal, because a missing symbol would otherwise be compared with the slot, and an empty slot
    // would then pass.
    ASSERT_NE(nullptr, named) << SLOTS[i];
    EXPECT_EQ(named, slots[i]) << "slot " << i << " " << SLOTS[i];
  }
}

// Every forwarding entry point answers as without a receiver, before creation and after
// destruction.
void ExpectNoReceiverAnswers(const PVRClient& pvr)
{
  PVR_CHANNEL channel = {};
  channel.iUniqueId = 1;
  ADDON_HANDLE_STRUCT handle = {};
  PVR_STREAM_PROPERTIES properties = {};
  PVR_SIGNAL_STATUS status = {};
  // Amounts and numbers answer -1 here, which differs from the 0 that is a valid channel number
  // with a receiver.
  EXPECT_EQ(-1, pvr.GetChannelsAmount());
  EXPECT_EQ(-1, pvr.GetCurrentClientChannel());
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.GetChannels(&handle, true));
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.DeleteChannel(channel));
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.OpenDialogChannelSettings(channel));
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.OpenDialogChannelAdd(channel));
  EXPECT_FALSE(pvr.OpenLiveStream(channel));
  EXPECT_FALSE(pvr.SwitchChannel(channel));
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.GetStreamProperties(&properties));
  EXPECT_EQ(nullptr, pvr.DemuxRead());
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, pvr.SignalStatus(status));
  // These two return nothing, so the check is merely that they come back without a receiver to
  // forward to.
  pvr.CloseLiveStream();
  pvr.DemuxAbort();
}

// Asks the same questions twice, around a full create and destroy, so a stale receiver pointer
// left by Destroy would show up in the second round.
TEST_F(AddonInterface, ForwardingEntryPointsWithoutReceiver)
{
  ExpectNoReceiverAnswers(m_Addon.Pvr());
  ASSERT_EQ(ADDON_STATUS_OK, m_Addon.Create(m_Folder.Path()));
  m_Addon.Destroy();
  ExpectNoReceiverAnswers(m_Addon.Pvr());
  // GetChannels was given a handle both times, yet no channel may have been passed to the host.
  EXPECT_EQ(0u, m_Addon.Host().ChannelEntries().size());
}

TEST_F(AddonInterface, UnimplementedEntryPointsAnswerFixedValues)
{
  // A receiver exists during this test, so the answers below are fixed values and not the result
  // of a missing one.
  ASSERT_EQ(ADDON_STATUS_OK, m_Addon.Create(m_Folder.Path()));
  const PVRClient& pvr = m_Addon.Pvr();
  PVR_CHANNEL channel = {};
  ADDON_HANDLE_STRUCT handle = {};
  // One block of zero bytes serves as recording, timer, group, menu hook and other records through
  // casts. An entry point that starts to read its record needs a properly filled one here.
  char opaque[4096] = {};  // stands for records this add-on never looks into
  const auto& recording = *reinterpret_cast<const PVR_RECORDING*>(opaque);
  const auto& timer = *reinterpret_cast<const PVR_TIMER*>(opaque);
  long long total = 0, used = 0;
  int size = 0;
  unsigned char buffer[16];
  double pts = 0;

  // A braced list is evaluated from left to right, so the index in a failure message follows this
  // order: call 7 is GetRecordings.
  const PVR_ERROR notImplemented[] = {
    pvr.GetDriveSpace(&total, &used),
    pvr.GetEPGForChannel(&handle, channel, 0, 0),
    pvr.GetChannelGroups(&handle, true),
    pvr.GetChannelGroupMembers(&handle, *reinterpret_cast<const PVR_CHANNEL_GROUP*>(opaque)),
    pvr.OpenDialogChannelScan(),
    pvr.RenameChannel(channel),
    pvr.MoveChannel(channel),
    pvr.GetRecordings(&handle, false),
    pvr.DeleteRecording(recording),
    pvr.UndeleteRecording(recording),
    pvr.DeleteAllRecordingsFromTrash(),
    pvr.RenameRecording(recording),
    pvr.SetRecordingPlayCount(recording, 1),
    pvr.SetRecordingLastPlayedPosition(recording, 1),
    pvr.GetRecordingEdl(recording, reinterpret_cast<PVR_EDL_ENTRY*>(opaque), &size),
    pvr.GetTimerTypes(reinterpret_cast<PVR_TIMER_TYPE*>(opaque), &size),
    pvr.GetTimers(&handle),
    pvr.AddTimer(timer),
    pvr.DeleteTimer(timer, true),
    pvr.UpdateTimer(timer)};
  for (size_t i = 0; i < sizeof(notImplemented) / sizeof(notImplemented[0]); ++i)
    EXPECT_EQ(PVR_ERROR_NOT_IMPLEMENTED, notImplemented[i]) << "call " << i;

  // The exception among the calls returning an error code: the menu hook reports success although
  // nothing is implemented behind it.
  EXPECT_EQ(PVR_ERROR_NO_ERROR,
            pvr.CallMenuHook(*reinterpret_cast<const PVR_MENUHOOK*>(opaque),
                             *reinterpret_cast<const PVR_MENUHOOK_DATA*>(opaque)));
  EXPECT_EQ(0, pvr.GetChannelGroupsAmount());
  EXPECT_EQ(0, pvr.GetTimersAmount());
  EXPECT_EQ(0, pvr.GetRecordingsAmount(false));
  EXPECT_FALSE(pvr.OpenRecordedStream(recording));
  EXPECT_FALSE(pvr.CanPauseStream());
  EXPECT_FALSE(pvr.CanSeekStream());
  EXPECT_FALSE(pvr.SeekTime(10, false, &pts));
  EXPECT_FALSE(pvr.IsTimeshifting());
  // Reads and positions differ between the two stream kinds. A live read gives 0 and a recorded
  // one -1, while live position and length give -1 and the recorded ones 0.
  EXPECT_EQ(0, pvr.ReadLiveStream(buffer, sizeof(buffer)));
  EXPECT_EQ(0u, pvr.GetChannelSwitchDelay());
  EXPECT_EQ(0, pvr.GetPlayingTime());
  EXPECT_EQ(0, pvr.GetBufferTimeStart());
  EXPECT_EQ(0, pvr.GetBufferTimeEnd());
  EXPECT_EQ(-1, pvr.ReadRecordedStream(buffer, sizeof(buffer)));
  EXPECT_EQ(-1, pvr.GetRecordingLastPlayedPosition(recording));
  EXPECT_EQ(-1LL, pvr.SeekRecordedStream(0, 0));
  EXPECT_EQ(-1LL, pvr.SeekLiveStream(0, 0));
  EXPECT_EQ(-1LL, pvr.PositionLiveStream());
  EXPECT_EQ(-1LL, pvr.LengthLiveStream());
  EXPECT_EQ(0LL, pvr.PositionRecordedStream());
  EXPECT_EQ(0LL, pvr.LengthRecordedStream());
  // The remaining calls return nothing; they only have to come back with a receiver in place.
  pvr.CloseRecordedStream();
  pvr.PauseStream(true);
  pvr.SetSpeed(1);
  pvr.DemuxReset();
  pvr.DemuxFlush();
}

// Called without Create, and the final status check shows that none of these calls moves the
// add-on out of its unknown state.
TEST_F(AddonInterface, SettingsEntryPointsAcceptAndIgnore)
{
  EXPECT_TRUE(m_Addon.Function<ADDON_HasSettings_t>("ADDON_HasSettings")());
  void** settings = nullptr;
  // A count of 0 goes with the true answer above: the add-on says that it has settings but lists
  // none through this call.
  EXPECT_EQ(0u, m_Addon.Function<ADDON_GetSettings_t>("ADDON_GetSettings")(&settings));
  // Neither name nor value belongs to a known setting, and the answer is still OK.
  EXPECT_EQ(ADDON_STATUS_OK,
            m_Addon.Function<ADDON_SetSetting_t>("ADDON_SetSetting")("anything", "value"));
  m_Addon.Function<ADDON_FreeSettings_t>("ADDON_FreeSettings")();
  m_Addon.Function<ADDON_Stop_t>("ADDON_Stop")();
  m_Addon.Function<ADDON_Announce_t>("ADDON_Announce")("flag", "sender", "message", nullptr);
  EXPECT_EQ(ADDON_STATUS_UNKNOWN, m_Addon.Status());
}

TEST_F(AddonInterface, ChannelsAreOnlyReportedAsRadio)
{
  // Written before Create so that the new receiver finds one channel in the folder's settings
  // file.
  m_Folder.Write("PVRFMRadioAddonSettings.xml",
                 "<radio><channels><channel><uniqueid>5</uniqueid><freq>95800000</freq>"
                 "</channel></channels></radio>");
  ASSERT_EQ(ADDON_STATUS_OK, m_Addon.Create(m_Folder.Path()));
  PVR_ERROR result = PVR_ERROR_NO_ERROR;
  // The flag asks for television channels. The request is refused with an error instead of an
  // empty success, and nothing reaches the host.
  EXPECT_TRUE(m_Addon.ListChannels(&result, false).empty());
  EXPECT_EQ(PVR_ERROR_SERVER_ERROR, result);
  // The error above is the same code as without a receiver, so this second call is what proves the
  // receiver is there and holds the channel. It also resets the result to no error.
  EXPECT_EQ(1u, m_Addon.ListChannels(&result, true).size());
  EXPECT_EQ(PVR_ERROR_NO_ERROR, result);
  // The amount takes no radio flag and counts the single channel from the file.
  EXPECT_EQ(1, m_Addon.Pvr().GetChannelsAmount());
}
}  // namespace
