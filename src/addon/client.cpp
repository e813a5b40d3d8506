// The add-on's exported C interface: versions, capabilities, the PVR function table, creation
// and teardown, the entry points forwarded to the receiver and the fixed answers of the PVR
// entry points this add-on does not implement.

#include "client.h"

#include <cstring>

#include "ChannelSettings.h"
#include "RadioReceiver.h"

extern "C" {
// Kept as an int32_t and cast back by ADDON_GetStatus. It becomes ADDON_STATUS_OK only at the end
// of ADDON_Create, and ADDON_Destroy returns it to unknown.
int32_t m_CurStatus = ADDON_STATUS_UNKNOWN;
// The one receiver, created by ADDON_Create and deleted by ADDON_Destroy. It is null outside that
// span, so an entry point that forwards to it has to test it first and have an answer ready for
// the null case.
cRadioReceiver* m_dataProc = nullptr;
// Changes together with m_dataProc, but the guards in the entry points test the pointer and not
// this flag.
bool m_bCreated = false;
}

namespace
{
// Takes the pointer by reference so that the global itself is cleared, not a copy of it. Deleting
// null does nothing, so it can be called for a helper that was never created or was already
// released.
template <typename T>
void ReleaseHelper(T*& helper)
{
  delete helper;
  helper = nullptr;
}

// Has to work with only some of the helpers made, because CreateHelper calls it halfway through
// creation; the ones still null are passed over. OMBIX, which is created first and does the
// logging, goes last.
void ReleaseAllHelpers()
{
  ReleaseHelper(CODEC);
  ReleaseHelper(PVR);
  ReleaseHelper(GUI);
  ReleaseHelper(OMBIX);
}

// Creates one helper, stores it in its global and binds it; on failure releases it and every
// helper made before it (in reverse order of creation) and reports false.
template <typename T>
bool CreateHelper(T*& global, void* handle)
{
  // The global is set before RegisterMe runs, so a failed binding leaves a non-null pointer behind
  // that must be cleared below.
  global = new T;
  if (global->RegisterMe(handle))
    return true;
  // The helper that failed is the newest, so it goes first. If PVR fails, for example, the order
  // is PVR, CODEC, GUI, OMBIX; the second release of PVR inside ReleaseAllHelpers then meets a
  // null pointer and does nothing.
  ReleaseHelper(global);
  ReleaseAllHelpers();
  return false;
}

// Makes no copy: it returns the pointer it was given, or a literal in place of null, so the result
// is never null. The text still belongs to the caller.
const char* CopyOrEmpty(const char* text) { return text ? text : ""; }

// Longest time-shift buffer the setting asks for (12 hours, about 8.3 GB).
const int MAX_TIMESHIFT_MINUTES = 720;
}  // namespace

extern "C" {

// ---- lifecycle --------------------------------------------------------------------------------

VANTREL_EXPORT ADDON_STATUS ADDON_Create(void* hdl, void* props)
{
  // Tested before anything is created, so this return leaves every global as it was and there is
  // nothing to undo.
  if (!hdl || !props)
    return ADDON_STATUS_UNKNOWN;

  // The || chain stops at the first helper that fails, and CreateHelper has by then released that
  // one and the earlier ones. This is why the failure branch needs no cleanup of its own.
  if (!CreateHelper(OMBIX, hdl) || !CreateHelper(GUI, hdl) || !CreateHelper(CODEC, hdl) ||
      !CreateHelper(PVR, hdl))
    return ADDON_STATUS_PERMANENT_FAILURE;

  // Possible only from here on, since OMBIX is null until its CreateHelper call has succeeded.
  OMBIX->Log(ADDON::LOG_DEBUG, "%s", "Creating Vantrel PVR-Addon");
  m_CurStatus = ADDON_STATUS_UNKNOWN;

  // props arrives untyped; the cast relies on the host passing a PVR_PROPERTIES.
  const PVR_PROPERTIES* properties = static_cast<const PVR_PROPERTIES*>(props);
  // Both paths are stored before the receiver is created, so they are already in place when its
  // constructor runs.
  g_strUserPath = CopyOrEmpty(properties->strUserPath);
  g_strClientPath = CopyOrEmpty(properties->strClientPath);

  // Built through a local pointer: m_dataProc stays null until the constructor has finished, and
  // an entry point called in the meantime gives its answer for no receiver.
  cRadioReceiver* receiver = new cRadioReceiver;
  m_CurStatus = ADDON_STATUS_OK;
  m_dataProc = receiver;
  m_bCreated = true;
  return ADDON_STATUS_OK;
}

VANTREL_EXPORT ADDON_STATUS ADDON_GetStatus() { return static_cast<ADDON_STATUS>(m_CurStatus); }

// The receiver is deleted before PVR, GUI and OMBIX, so those three still exist while its
// destructor runs. Each step accepts a null pointer, so a call after a failed ADDON_Create, or a
// second call, does no harm.
VANTREL_EXPORT void ADDON_Destroy()
{
  ReleaseHelper(CODEC);
  if (m_dataProc)
  {
    delete m_dataProc;
    m_dataProc = nullptr;
  }
  ReleaseHelper(PVR);
  ReleaseHelper(GUI);
  ReleaseHelper(OMBIX);
  m_bCreated = false;
  m_CurStatus = ADDON_STATUS_UNKNOWN;
}

VANTREL_EXPORT bool ADDON_HasSettings() { return true; }

// Reports zero entries and leaves the caller's pointer unset; the values come in one at a time
// through ADDON_SetSetting.
VANTREL_EXPORT unsigned int ADDON_GetSettings(void*** /*settings*/) { return 0; }

// The settings: the time-shift buffer's length in minutes (a number; 0 turns it off) and the
// region's de-emphasis in microseconds ("deemphasis_us", 50 or 75; kept in the settings file),
// both used from the next live stream on. Other names and values are accepted and ignored.
VANTREL_EXPORT ADDON_STATUS ADDON_SetSetting(const char* name, const void* value)
{
  // Without a receiver the value is dropped, not kept for later, and the host still gets
  // ADDON_STATUS_OK.
  if (m_dataProc && name && value && strcmp(name, "deemphasis_us") == 0)
  {
    // The untyped value is read as an int, so the host must pass the address of an int under this
    // name.
    const int microseconds = *static_cast<const int*>(value);
    // 75 passes true and 50 passes false; any other number, such as 60, leaves the present choice
    // unchanged.
    if (microseconds == 50 || microseconds == 75)
      m_dataProc->SetDeemphasis75(microseconds == 75);
  }
  if (m_dataProc && name && value && strcmp(name, "timeshift_minutes") == 0)
  {
    // Works on a local copy, so limiting it does not alter the host's value: -5 becomes 0 and 1000
    // becomes 720.
    int minutes = *static_cast<const int*>(value);
    if (minutes < 0)
      minutes = 0;
    else if (minutes > MAX_TIMESHIFT_MINUTES)
      minutes = MAX_TIMESHIFT_MINUTES;
    // Converts minutes to seconds, as a double because of the 60.0: 90 minutes gives 5400.0, and
    // the limit of 720 gives 43200.0.
    m_dataProc->Packets().SetBufferLength(60.0 * minutes);
  }
  return ADDON_STATUS_OK;
}

// ADDON_GetSettings hands out nothing, so there is nothing to free.
VANTREL_EXPORT void ADDON_FreeSettings() {}

// Does not touch the receiver; closing down happens in ADDON_Destroy.
VANTREL_EXPORT void ADDON_Stop() {}

VANTREL_EXPORT void ADDON_Announce(const char* /*flag*/, const char* /*sender*/,
                                   const char* /*message*/, const void* /*data*/)
{
}

// ---- versions, identity, capabilities -------------------------------------------------------

VANTREL_EXPORT const char* GetPVRAPIVersion() { return "4.1.0"; }

// The spelling matches the member of PVRClient that get_addon fills, so it cannot be corrected
// here alone. The minimum equals the version given by GetPVRAPIVersion.
VANTREL_EXPORT const char* GetMininumPVRAPIVersion() { return "4.1.0"; }

VANTREL_EXPORT const char* GetGUIAPIVersion() { return "5.10.0"; }

VANTREL_EXPORT const char* GetMininumGUIAPIVersion() { return "5.10.0"; }

// The string is static so that the returned pointer stays valid after the call; a local string
// would leave the host with a dangling pointer. GetBackendVersion and GetConnectionString do the
// same.
VANTREL_EXPORT const char* GetBackendName()
{
  static const std::string name = "Vantrel receiver";
  return name.c_str();
}

VANTREL_EXPORT const char* GetBackendVersion()
{
  static const std::string version = "0.0.3";
  return version.c_str();
}

// A fixed word that does not depend on whether a receiver exists or a channel is open.
VANTREL_EXPORT const char* GetConnectionString()
{
  static const std::string connection = "connected";
  return connection.c_str();
}

VANTREL_EXPORT const char* GetBackendHostname() { return ""; }

// There is no address to open, because the stream reaches the host as packets from DemuxRead.
VANTREL_EXPORT const char* GetLiveStreamURL(const PVR_CHANNEL& /*channel*/) { return ""; }

VANTREL_EXPORT PVR_ERROR GetAddonCapabilities(PVR_ADDON_CAPABILITIES* capabilities)
{
  if (!capabilities)
    return PVR_ERROR_INVALID_PARAMETERS;
  // Positions 11 and 12 (play counts, last played positions) stay as the host set them.
  capabilities->bSupportsEPG = false;
  // These flags have to agree with the entry points below. GetChannels refuses a request for TV
  // channels, and the recording, timer and group functions give only fixed answers, so turning on
  // one of those flags means implementing its functions first.
  capabilities->bSupportsTV = false;
  capabilities->bSupportsRadio = true;
  capabilities->bSupportsRecordings = false;
  capabilities->bSupportsRecordingsUndelete = false;
  capabilities->bSupportsTimers = false;
  capabilities->bSupportsChannelGroups = false;
  capabilities->bSupportsChannelScan = false;
  // Backed by OpenDialogChannelSettings and OpenDialogChannelAdd.
  capabilities->bSupportsChannelSettings = true;
  capabilities->bHandlesInputStream = true;
  // Makes DemuxRead the path for live data; ReadLiveStream delivers no bytes.
  capabilities->bHandlesDemuxing = true;
  capabilities->bSupportsRecordingEdl = false;
  return PVR_ERROR_NO_ERROR;
}

// ---- forwarded to the receiver ----------------------------------------------------------------

VANTREL_EXPORT int GetChannelsAmount()
{
  // -1 sets a missing receiver apart from a receiver with an empty channel list.
  if (!m_dataProc)
    return -1;
  return m_dataProc->GetChannelsAmount();
}

VANTREL_EXPORT PVR_ERROR GetChannels(ADDON_HANDLE handle, bool radio)
{
  // A request for TV channels gets an error, not an empty list.
  if (!m_dataProc || !radio)
    return PVR_ERROR_SERVER_ERROR;
  // The receiver's result is cast without translation, so it must already be a PVR_ERROR value.
  // The same holds for DeleteChannel and the two dialogs.
  return static_cast<PVR_ERROR>(m_dataProc->GetChannels(handle));
}

VANTREL_EXPORT PVR_ERROR DeleteChannel(const PVR_CHANNEL& channel)
{
  if (!m_dataProc)
    return PVR_ERROR_SERVER_ERROR;
  return static_cast<PVR_ERROR>(m_dataProc->DeleteChannel(channel));
}

VANTREL_EXPORT PVR_ERROR OpenDialogChannelSettings(const PVR_CHANNEL& channel)
{
  if (!m_dataProc)
    return PVR_ERROR_SERVER_ERROR;
  // The dialog object lives only for this call. The last argument of Open is what separates the
  // two dialog entry points: false here, true in OpenDialogChannelAdd.
  cChannelSettings dialog;
  return static_cast<PVR_ERROR>(dialog.Open(channel, m_dataProc, false));
}

VANTREL_EXPORT PVR_ERROR OpenDialogChannelAdd(const PVR_CHANNEL& channel)
{
  if (!m_dataProc)
    return PVR_ERROR_SERVER_ERROR;
  cChannelSettings dialog;
  return static_cast<PVR_ERROR>(dialog.Open(channel, m_dataProc, true));
}

VANTREL_EXPORT void CloseLiveStream()
{
  if (m_dataProc)
    m_dataProc->CloseChannel();
}

VANTREL_EXPORT bool OpenLiveStream(const PVR_CHANNEL& channel)
{
  if (!m_dataProc)
    return false;
  // Closes whatever is still open first, so the host may open a second channel without a
  // CloseLiveStream in between.
  CloseLiveStream();
  return m_dataProc->OpenChannel(channel);
}

VANTREL_EXPORT bool SwitchChannel(const PVR_CHANNEL& channel)
{
  if (!m_dataProc)
    return false;
  // Unlike OpenLiveStream, this does not close the channel first; the whole change is left to the
  // receiver.
  return m_dataProc->SwitchChannel(channel);
}

VANTREL_EXPORT PVR_ERROR GetStreamProperties(PVR_STREAM_PROPERTIES* properties)
{
  if (!m_dataProc)
    return PVR_ERROR_SERVER_ERROR;
  // The receiver answers with a bool, so a false and a missing receiver look the same to the host.
  // SignalStatus translates its result in the same way.
  return m_dataProc->GetStreamProperties(properties) ? PVR_ERROR_NO_ERROR : PVR_ERROR_SERVER_ERROR;
}

VANTREL_EXPORT DemuxPacket* DemuxRead()
{
  // Null here means that there is no receiver to read from.
  if (!m_dataProc)
    return nullptr;
  return m_dataProc->Read();
}

VANTREL_EXPORT void DemuxAbort()
{
  if (m_dataProc)
    m_dataProc->Abort();
}

VANTREL_EXPORT PVR_ERROR SignalStatus(PVR_SIGNAL_STATUS& status)
{
  if (!m_dataProc)
    return PVR_ERROR_SERVER_ERROR;
  return m_dataProc->GetSignalStatus(status) ? PVR_ERROR_NO_ERROR : PVR_ERROR_SERVER_ERROR;
}

VANTREL_EXPORT int GetCurrentClientChannel()
{
  if (!m_dataProc)
    return -1;
  // Gives the channel number from the receiver's current channel record, not a separate
  // identifier.
  return static_cast<int>(m_dataProc->GetCurrentChannelRecord().iChannelNumber);
}

// ---- not implemented by this add-on -----------------------------------------------------------

VANTREL_EXPORT PVR_ERROR GetDriveSpace(long long* /*total*/, long long* /*used*/)
{
  // The two output values are not written, so the host must go by the return code.
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT PVR_ERROR CallMenuHook(const PVR_MENUHOOK& /*hook*/,
                                      const PVR_MENUHOOK_DATA& /*data*/)
{
  // Reports success although nothing is done, unlike the neighbouring functions, which answer that
  // they are not implemented.
  return PVR_ERROR_NO_ERROR;
}

VANTREL_EXPORT PVR_ERROR GetEPGForChannel(ADDON_HANDLE /*handle*/, const PVR_CHANNEL& /*channel*/,
                                          time_t /*start*/, time_t /*end*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

// No groups, in line with bSupportsChannelGroups being false.
VANTREL_EXPORT int GetChannelGroupsAmount() { return 0; }

VANTREL_EXPORT PVR_ERROR GetChannelGroups(ADDON_HANDLE /*handle*/, bool /*radio*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT PVR_ERROR GetChannelGroupMembers(ADDON_HANDLE /*handle*/,
                                                const PVR_CHANNEL_GROUP& /*group*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT PVR_ERROR OpenDialogChannelScan() { return PVR_ERROR_NOT_IMPLEMENTED; }

VANTREL_EXPORT PVR_ERROR RenameChannel(const PVR_CHANNEL& /*channel*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT PVR_ERROR MoveChannel(const PVR_CHANNEL& /*channel*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT int GetRecordingsAmount(bool /*deleted*/) { return 0; }

VANTREL_EXPORT PVR_ERROR GetRecordings(ADDON_HANDLE /*handle*/, bool /*deleted*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT PVR_ERROR DeleteRecording(const PVR_RECORDING& /*recording*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT PVR_ERROR UndeleteRecording(const PVR_RECORDING& /*recording*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT PVR_ERROR DeleteAllRecordingsFromTrash() { return PVR_ERROR_NOT_IMPLEMENTED; }

VANTREL_EXPORT PVR_ERROR RenameRecording(const PVR_RECORDING& /*recording*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT PVR_ERROR SetRecordingPlayCount(const PVR_RECORDING& /*recording*/, int /*count*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT PVR_ERROR SetRecordingLastPlayedPosition(const PVR_RECORDING& /*recording*/,
                                                        int /*position*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

// -1 and not 0, since 0 could be taken for a real position at the start of the recording.
VANTREL_EXPORT int GetRecordingLastPlayedPosition(const PVR_RECORDING& /*recording*/) { return -1; }

VANTREL_EXPORT PVR_ERROR GetRecordingEdl(const PVR_RECORDING& /*recording*/,
                                         PVR_EDL_ENTRY /*entries*/[], int* /*size*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

// Neither the array nor the size is written, so size keeps the value the host gave it.
VANTREL_EXPORT PVR_ERROR GetTimerTypes(PVR_TIMER_TYPE /*types*/[], int* /*size*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT int GetTimersAmount() { return 0; }

VANTREL_EXPORT PVR_ERROR GetTimers(ADDON_HANDLE /*handle*/) { return PVR_ERROR_NOT_IMPLEMENTED; }

VANTREL_EXPORT PVR_ERROR AddTimer(const PVR_TIMER& /*timer*/) { return PVR_ERROR_NOT_IMPLEMENTED; }

VANTREL_EXPORT PVR_ERROR DeleteTimer(const PVR_TIMER& /*timer*/, bool /*force*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

VANTREL_EXPORT PVR_ERROR UpdateTimer(const PVR_TIMER& /*timer*/)
{
  return PVR_ERROR_NOT_IMPLEMENTED;
}

// Returns 0 bytes whatever the size asked for; live data goes through DemuxRead.
VANTREL_EXPORT int ReadLiveStream(unsigned char* /*buffer*/, unsigned int /*size*/) { return 0; }

// Seeking in the live stream goes by time, through SeekTime; positions in bytes are not supported,
// which is why this and the two functions below return -1.
VANTREL_EXPORT long long SeekLiveStream(long long /*position*/, int /*whence*/) { return -1; }

VANTREL_EXPORT long long PositionLiveStream() { return -1; }

VANTREL_EXPORT long long LengthLiveStream() { return -1; }

VANTREL_EXPORT bool OpenRecordedStream(const PVR_RECORDING& /*recording*/) { return false; }

VANTREL_EXPORT void CloseRecordedStream() {}

VANTREL_EXPORT int ReadRecordedStream(unsigned char* /*buffer*/, unsigned int /*size*/)
{
  return -1;
}

VANTREL_EXPORT long long SeekRecordedStream(long long /*position*/, int /*whence*/) { return -1; }

VANTREL_EXPORT long long PositionRecordedStream() { return 0; }

VANTREL_EXPORT long long LengthRecordedStream() { return 0; }

// Neither this nor DemuxFlush passes anything on, so packets already buffered by the receiver stay
// where they are.
VANTREL_EXPORT void DemuxReset() {}

VANTREL_EXPORT void DemuxFlush() {}

VANTREL_EXPORT unsigned int GetChannelSwitchDelay() { return 0; }

// ---- time shift (each answers as without a buffer when there is none) -------------------------

VANTREL_EXPORT bool CanPauseStream() { return m_dataProc && m_dataProc->Packets().CanTimeshift(); }

VANTREL_EXPORT void PauseStream(bool paused)
{
  if (m_dataProc)
    m_dataProc->Packets().Pause(paused);
}

// The same condition as CanPauseStream, so pausing and seeking become available together.
VANTREL_EXPORT bool CanSeekStream() { return m_dataProc && m_dataProc->Packets().CanTimeshift(); }

// Without a receiver the && stops before Seek, so the result is false and startpts is not written.
VANTREL_EXPORT bool SeekTime(int time, bool backwards, double* startpts)
{
  return m_dataProc && m_dataProc->Packets().Seek(time, backwards, startpts);
}

VANTREL_EXPORT void SetSpeed(int /*speed*/) {}

// 0 stands for no receiver, here and in the two buffer time functions below.
VANTREL_EXPORT time_t GetPlayingTime()
{
  return m_dataProc ? m_dataProc->Packets().GetPlayingTime() : 0;
}

VANTREL_EXPORT time_t GetBufferTimeStart()
{
  return m_dataProc ? m_dataProc->Packets().GetBufferTimeStart() : 0;
}

VANTREL_EXPORT time_t GetBufferTimeEnd()
{
  return m_dataProc ? m_dataProc->Packets().GetBufferTimeEnd() : 0;
}

VANTREL_EXPORT bool IsTimeshifting()
{
  return m_dataProc && m_dataProc->Packets().IsTimeshifting();
}

// ---- the function table -----------------------------------------------------------------------

VANTREL_EXPORT void get_addon(PVRClient* table)
{
  if (!table)
    return;
  // Only function addresses are stored, so the table can be filled before ADDON_Create; the
  // functions test for a receiver when they are called. A new entry point needs a line here as
  // well as its definition, because a member not assigned keeps whatever the host had in it. The
  // ADDON_ functions are not part of this table.
  table->GetPVRAPIVersion = GetPVRAPIVersion;
  table->GetMininumPVRAPIVersion = GetMininumPVRAPIVersion;
  table->GetGUIAPIVersion = GetGUIAPIVersion;
  table->GetMininumGUIAPIVersion = GetMininumGUIAPIVersion;
  table->GetAddonCapabilities = GetAddonCapabilities;
  table->GetStreamProperties = GetStreamProperties;
  table->GetBackendName = GetBackendName;
  table->GetBackendVersion = GetBackendVersion;
  table->GetConnectionString = GetConnectionString;
  table->GetDriveSpace = GetDriveSpace;
  table->CallMenuHook = CallMenuHook;
  table->GetEPGForChannel = GetEPGForChannel;
  table->GetChannelGroupsAmount = GetChannelGroupsAmount;
  table->GetChannelGroups = GetChannelGroups;
  table->GetChannelGroupMembers = GetChannelGroupMembers;
  table->OpenDialogChannelScan = OpenDialogChannelScan;
  table->GetChannelsAmount = GetChannelsAmount;
  table->GetChannels = GetChannels;
  table->DeleteChannel = DeleteChannel;
  table->RenameChannel = RenameChannel;
  table->MoveChannel = MoveChannel;
  table->OpenDialogChannelSettings = OpenDialogChannelSettings;
  table->OpenDialogChannelAdd = OpenDialogChannelAdd;
  table->GetRecordingsAmount = GetRecordingsAmount;
  table->GetRecordings = GetRecordings;
  table->DeleteRecording = DeleteRecording;
  table->UndeleteRecording = UndeleteRecording;
  table->DeleteAllRecordingsFromTrash = DeleteAllRecordingsFromTrash;
  table->RenameRecording = RenameRecording;
  table->SetRecordingPlayCount = SetRecordingPlayCount;
  table->SetRecordingLastPlayedPosition = SetRecordingLastPlayedPosition;
  table->GetRecordingLastPlayedPosition = GetRecordingLastPlayedPosition;
  table->GetRecordingEdl = GetRecordingEdl;
  table->GetTimerTypes = GetTimerTypes;
  table->GetTimersAmount = GetTimersAmount;
  table->GetTimers = GetTimers;
  table->AddTimer = AddTimer;
  table->DeleteTimer = DeleteTimer;
  table->UpdateTimer = UpdateTimer;
  table->OpenLiveStream = OpenLiveStream;
  table->CloseLiveStream = CloseLiveStream;
  table->ReadLiveStream = ReadLiveStream;
  table->SeekLiveStream = SeekLiveStream;
  table->PositionLiveStream = PositionLiveStream;
  table->LengthLiveStream = LengthLiveStream;
  table->GetCurrentClientChannel = GetCurrentClientChannel;
  table->SwitchChannel = SwitchChannel;
  table->SignalStatus = SignalStatus;
  table->GetLiveStreamURL = GetLiveStreamURL;
  table->OpenRecordedStream = OpenRecordedStream;
  table->CloseRecordedStream = CloseRecordedStream;
  table->ReadRecordedStream = ReadRecordedStream;
  table->SeekRecordedStream = SeekRecordedStream;
  table->PositionRecordedStream = PositionRecordedStream;
  table->LengthRecordedStream = LengthRecordedStream;
  table->DemuxReset = DemuxReset;
  table->DemuxAbort = DemuxAbort;
  table->DemuxFlush = DemuxFlush;
  table->DemuxRead = DemuxRead;
  table->GetChannelSwitchDelay = GetChannelSwitchDelay;
  table->CanPauseStream = CanPauseStream;
  table->PauseStream = PauseStream;
  table->CanSeekStream = CanSeekStream;
  table->SeekTime = SeekTime;
  table->SetSpeed = SetSpeed;
  table->GetPlayingTime = GetPlayingTime;
  table->GetBufferTimeStart = GetBufferTimeStart;
  table->GetBufferTimeEnd = GetBufferTimeEnd;
  table->GetBackendHostname = GetBackendHostname;
  table->IsTimeshifting = IsTimeshifting;
}

}  // extern "C"
