/*
 * Fixes the memory layout of everything that crosses the PVR boundary between host and add-on, and
 * lets the compiler check most of it. The host obtains the 70-slot table through get_addon and
 * from then on calls the add-on by slot position. The add-on answers by filling a record through
 * the pointer or reference it is given, by sending channel records through the PVR library while
 * GetChannels runs, or by returning a demux packet. A packet refers back to the stream list, so
 * the streams reported by GetStreamProperties and the ids in later packets must agree.
 */
#pragma once
// PVR records of the host's add-on interface and the 70-slot PVR function table.

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "OmbixAddonTypes.h"

// Sizes in bytes, with the terminating zero included, so a text may have at most 1023 bytes. They
// are part of the layout: another value moves every field behind the first such array, and the
// offset checks below stop the build.
#define PVR_ADDON_NAME_STRING_LENGTH 1024
#define PVR_ADDON_URL_STRING_LENGTH 1024
// Sets the size of the stream record as well as its limit: 4 bytes of count plus 20 entries of 60
// bytes make 1204 bytes, however many streams are in use.
#define PVR_STREAM_MAX_STREAMS 20

#pragma pack(push, 1)

// Capability record: 14 one-byte flags.
struct PVR_ADDON_CAPABILITIES
{
  // The position of a flag is its meaning to the host, so new flags cannot be slipped in between.
  // Flags 0, 1 and 3 to 7 have no offset check of their own; exchanging two of those still
  // compiles, and their order has to be kept by hand.
  bool bSupportsEPG;                 // 0
  bool bSupportsTV;                  // 1
  bool bSupportsRadio;               // 2
  bool bSupportsRecordings;          // 3
  bool bSupportsRecordingsUndelete;  // 4
  bool bSupportsTimers;              // 5
  bool bSupportsChannelGroups;       // 6
  bool bSupportsChannelScan;         // 7
  bool bSupportsChannelSettings;     // 8
  bool bHandlesInputStream;          // 9
  bool bHandlesDemuxing;             // 10
  bool bSupportsRecordingPlayCount;  // 11
  bool bSupportsLastPlayedPosition;  // 12
  bool bSupportsRecordingEdl;        // 13
};
// Fails when a flag is added or dropped, and also on a compiler whose bool is wider than one byte.
static_assert(sizeof(PVR_ADDON_CAPABILITIES) == 14, "14 flags");
static_assert(offsetof(PVR_ADDON_CAPABILITIES, bSupportsRadio) == 2, "layout");
static_assert(offsetof(PVR_ADDON_CAPABILITIES, bSupportsChannelSettings) == 8, "layout");
static_assert(offsetof(PVR_ADDON_CAPABILITIES, bHandlesInputStream) == 9, "layout");
static_assert(offsetof(PVR_ADDON_CAPABILITIES, bHandlesDemuxing) == 10, "layout");
static_assert(offsetof(PVR_ADDON_CAPABILITIES, bSupportsRecordingPlayCount) == 11, "layout");
static_assert(offsetof(PVR_ADDON_CAPABILITIES, bSupportsLastPlayedPosition) == 12, "layout");
static_assert(offsetof(PVR_ADDON_CAPABILITIES, bSupportsRecordingEdl) == 13, "layout");

// Channel record, 3122 bytes.
struct PVR_CHANNEL
{
  // Packing leaves this record without padding, so the 32-bit fields after bIsRadio sit at odd
  // offsets. Access them through the record; a plain uint32_t pointer to one of them would be
  // misaligned.
  uint32_t iUniqueId;                                   // 0
  bool bIsRadio;                                        // 4
  // Offset 5 is 4 bytes of id plus the one-byte flag. With default alignment three padding bytes
  // would push it to 8, and everything after it would move too.
  uint32_t iChannelNumber;                              // 5
  uint32_t iSubChannelNumber;                           // 9
  char strChannelName[PVR_ADDON_NAME_STRING_LENGTH];    // 13
  char strInputFormat[PVR_ADDON_NAME_STRING_LENGTH];    // 1037
  // Much shorter than the neighbouring texts: 31 characters and the zero. A copy bounded by one of
  // the 1024-byte constants would run over iEncryptionSystem and into the icon path.
  char strStreamURL[32];                                // 2061
  uint32_t iEncryptionSystem;                           // 2093
  char strIconPath[PVR_ADDON_URL_STRING_LENGTH];        // 2097
  // Last byte of the record: 2097 + 1024 = 3121, which gives the size of 3122 with no tail
  // padding.
  bool bIsHidden;                                       // 3121
};
// Also guards the fields without an offset check: if strInputFormat or strStreamURL changed its
// length, the total would no longer be 3122.
static_assert(sizeof(PVR_CHANNEL) == 3122, "PVR_CHANNEL is 3122 bytes");
static_assert(offsetof(PVR_CHANNEL, iUniqueId) == 0, "layout");
static_assert(offsetof(PVR_CHANNEL, bIsRadio) == 4, "layout");
static_assert(offsetof(PVR_CHANNEL, iChannelNumber) == 5, "layout");
static_assert(offsetof(PVR_CHANNEL, strChannelName) == 13, "layout");
static_assert(offsetof(PVR_CHANNEL, strIconPath) == 2097, "layout");
static_assert(offsetof(PVR_CHANNEL, bIsHidden) == 3121, "layout");

// Signal status record.
struct PVR_SIGNAL_STATUS
{
  char strAdapterName[PVR_ADDON_NAME_STRING_LENGTH];    // 0
  char strAdapterStatus[PVR_ADDON_NAME_STRING_LENGTH];  // 1024
  char strServiceName[PVR_ADDON_NAME_STRING_LENGTH];    // 2048
  char strProviderName[PVR_ADDON_NAME_STRING_LENGTH];   // 3072
  char strMuxName[PVR_ADDON_NAME_STRING_LENGTH];        // 4096
  // The five texts take 5 * 1024 = 5120 bytes, so the four counters start on a multiple of 4.
  int32_t iSNR;                                         // 5120
  int32_t iSignal;                                      // 5124
  int32_t iBER;                                         // 5128
  int32_t iUNC;                                         // 5132
  // 5120 + 4 * 4 = 5136 is a multiple of 8, so the doubles need no padding in front and the
  // offsets would be the same without packing.
  double dVideoBitrate;                                 // 5136
  double dAudioBitrate;                                 // 5144
  double dDolbyBitrate;                                 // 5152
};
static_assert(offsetof(PVR_SIGNAL_STATUS, strAdapterStatus) == 1024, "layout");
static_assert(offsetof(PVR_SIGNAL_STATUS, strServiceName) == 2048, "layout");
static_assert(offsetof(PVR_SIGNAL_STATUS, strProviderName) == 3072, "layout");
static_assert(offsetof(PVR_SIGNAL_STATUS, strMuxName) == 4096, "layout");
static_assert(offsetof(PVR_SIGNAL_STATUS, iSNR) == 5120, "layout");
static_assert(offsetof(PVR_SIGNAL_STATUS, iSignal) == 5124, "layout");
static_assert(offsetof(PVR_SIGNAL_STATUS, iBER) == 5128, "layout");
static_assert(offsetof(PVR_SIGNAL_STATUS, iUNC) == 5132, "layout");
static_assert(offsetof(PVR_SIGNAL_STATUS, dVideoBitrate) == 5136, "layout");
static_assert(offsetof(PVR_SIGNAL_STATUS, dAudioBitrate) == 5144, "layout");
static_assert(offsetof(PVR_SIGNAL_STATUS, dDolbyBitrate) == 5152, "layout");
static_assert(sizeof(PVR_SIGNAL_STATUS) == 5160, "layout");

#pragma pack(pop)

namespace ADDON
{
#pragma pack(push, 1)
// One elementary stream entry of PVR_STREAM_PROPERTIES: fifteen 32-bit fields.
struct OmbixPvrStream
{
  // Entry i of the stream record starts at byte 4 + 60 * i, so entry 1 is at 64. This id is
  // separate from the position in the list, which is what a demux packet carries.
  uint32_t iPhysicalId;     // 0
  // Signed, because the codec library's type can be -1 for unknown. This field and the next have
  // the widths of the two fields of ombix_codec_t and can take them over directly.
  int32_t iCodecType;       // 4
  uint32_t iCodecId;        // 8
  // Room for three characters and a zero; the four bytes keep the following fields on their 32-bit
  // steps.
  char strLanguage[4];      // 12
  int32_t iIdentifier;      // 16
  int32_t iFPSScale;        // 20
  int32_t iFPSRate;         // 24
  int32_t iHeight;          // 28
  int32_t iWidth;           // 32
  float fAspect;            // 36
  int32_t iChannels;        // 40
  int32_t iSampleRate;      // 44
  int32_t iBlockAlign;      // 48
  int32_t iBitRate;         // 52
  int32_t iBitsPerSample;   // 56
};
#pragma pack(pop)
static_assert(sizeof(OmbixPvrStream) == 15 * 4, "fifteen 32-bit fields");
static_assert(offsetof(OmbixPvrStream, iCodecType) == 4, "layout");
static_assert(offsetof(OmbixPvrStream, iCodecId) == 8, "layout");
static_assert(offsetof(OmbixPvrStream, strLanguage) == 12, "layout");
static_assert(offsetof(OmbixPvrStream, iIdentifier) == 16, "layout");
static_assert(offsetof(OmbixPvrStream, iChannels) == 40, "layout");
static_assert(offsetof(OmbixPvrStream, iSampleRate) == 44, "layout");
static_assert(offsetof(OmbixPvrStream, iBitRate) == 52, "layout");
static_assert(offsetof(OmbixPvrStream, iBitsPerSample) == 56, "layout");
}  // namespace ADDON

#pragma pack(push, 1)
struct PVR_STREAM_PROPERTIES
{
  // Number of valid entries from the start of the array, 0 to PVR_STREAM_MAX_STREAMS. A larger
  // count would send a reader past the end of the record.
  uint32_t iStreamCount;
  ADDON::OmbixPvrStream stream[PVR_STREAM_MAX_STREAMS];
};
#pragma pack(pop)

// Host demux packet. The host allocates it (with a payload of the requested size) and takes it
// back when DemuxRead returns it.
struct DemuxPacket
{
  // This record lies outside the packed regions and follows the platform's natural alignment. With
  // 4-byte pointers pts is at offset 16; with 8-byte pointers padding after iGroupId puts it at
  // 24. Wrapping it in pack(1) would break the second case.
  uint8_t* pData;     // payload
  int32_t iSize;      // payload size in bytes
  int32_t iStreamId;  // position in the stream list, or DMX_SPECIALID_STREAMCHANGE
  int32_t iGroupId;
  // Being a double, it keeps fractions of a tick: 1024 frames at 48 kHz last 21333.33 units, and
  // rounding each packet would add up to drift.
  double pts;         // presentation time, 1 000 000 per second
  double dts;         // decoding time
  double duration;    // duration, 1 000 000 per second
};
// Negative, so it cannot be mistaken for a stream position, which runs from 0 to 19.
#define DMX_SPECIALID_STREAMCHANGE (-11)
// An integer constant, so convert to double before computing times. 1024 * DVD_TIME_BASE / 48000
// truncates to 21333, and from 2148 frames on the product no longer fits a 32-bit int.
#define DVD_TIME_BASE 1000000

// Records of the PVR interface that this add-on never fills; only passed as pointers.
struct PVR_RECORDING;
// Incomplete types are enough for the pointers and references in the table. The array parameters
// of slots 32 and 33 are pointers as well, but indexing them would need the full definition.
struct PVR_TIMER;
struct PVR_TIMER_TYPE;
struct PVR_CHANNEL_GROUP;
struct PVR_MENUHOOK;
struct PVR_MENUHOOK_DATA;
struct PVR_EDL_ENTRY;
struct EPG_TAG;

// The PVR function table filled by get_addon: 70 function pointers in this order.
struct PVRClient
{
  // Slots are found by position, so an entry inserted here would shift all later ones. The text
  // slots hand out bare pointers with no call to release them; the string has to outlive the
  // function that returns it.
  const char* (*GetPVRAPIVersion)(void);                                         // 0
  const char* (*GetMininumPVRAPIVersion)(void);                                  // 1
  const char* (*GetGUIAPIVersion)(void);                                         // 2
  const char* (*GetMininumGUIAPIVersion)(void);                                  // 3
  PVR_ERROR (*GetAddonCapabilities)(PVR_ADDON_CAPABILITIES*);                    // 4
  PVR_ERROR (*GetStreamProperties)(PVR_STREAM_PROPERTIES*);                      // 5
  const char* (*GetBackendName)(void);                                           // 6
  const char* (*GetBackendVersion)(void);                                        // 7
  const char* (*GetConnectionString)(void);                                      // 8
  PVR_ERROR (*GetDriveSpace)(long long*, long long*);                            // 9
  PVR_ERROR (*CallMenuHook)(const PVR_MENUHOOK&, const PVR_MENUHOOK_DATA&);      // 10
  PVR_ERROR (*GetEPGForChannel)(ADDON_HANDLE, const PVR_CHANNEL&, time_t, time_t);  // 11
  int (*GetChannelGroupsAmount)(void);                                           // 12
  PVR_ERROR (*GetChannelGroups)(ADDON_HANDLE, bool);                             // 13
  PVR_ERROR (*GetChannelGroupMembers)(ADDON_HANDLE, const PVR_CHANNEL_GROUP&);   // 14
  PVR_ERROR (*OpenDialogChannelScan)(void);                                      // 15
  int (*GetChannelsAmount)(void);                                                // 16
  // The return value is only a status. Each channel goes out through PVR_transfer_channel_entry,
  // which needs the handle received here passed on unchanged.
  PVR_ERROR (*GetChannels)(ADDON_HANDLE, bool);                                  // 17
  PVR_ERROR (*DeleteChannel)(const PVR_CHANNEL&);                                // 18
  PVR_ERROR (*RenameChannel)(const PVR_CHANNEL&);                                // 19
  PVR_ERROR (*MoveChannel)(const PVR_CHANNEL&);                                  // 20
  PVR_ERROR (*OpenDialogChannelSettings)(const PVR_CHANNEL&);                    // 21
  PVR_ERROR (*OpenDialogChannelAdd)(const PVR_CHANNEL&);                         // 22
  int (*GetRecordingsAmount)(bool);                                              // 23
  PVR_ERROR (*GetRecordings)(ADDON_HANDLE, bool);                                // 24
  PVR_ERROR (*DeleteRecording)(const PVR_RECORDING&);                            // 25
  PVR_ERROR (*UndeleteRecording)(const PVR_RECORDING&);                          // 26
  PVR_ERROR (*DeleteAllRecordingsFromTrash)(void);                               // 27
  PVR_ERROR (*RenameRecording)(const PVR_RECORDING&);                            // 28
  PVR_ERROR (*SetRecordingPlayCount)(const PVR_RECORDING&, int);                 // 29
  PVR_ERROR (*SetRecordingLastPlayedPosition)(const PVR_RECORDING&, int);        // 30
  int (*GetRecordingLastPlayedPosition)(const PVR_RECORDING&);                   // 31
  PVR_ERROR (*GetRecordingEdl)(const PVR_RECORDING&, PVR_EDL_ENTRY[], int*);     // 32
  PVR_ERROR (*GetTimerTypes)(PVR_TIMER_TYPE[], int*);                            // 33
  int (*GetTimersAmount)(void);                                                  // 34
  PVR_ERROR (*GetTimers)(ADDON_HANDLE);                                          // 35
  PVR_ERROR (*AddTimer)(const PVR_TIMER&);                                       // 36
  PVR_ERROR (*DeleteTimer)(const PVR_TIMER&, bool);                              // 37
  PVR_ERROR (*UpdateTimer)(const PVR_TIMER&);                                    // 38
  // Here true means success, while in the PVR_ERROR slots success is 0. A PVR_ERROR returned from
  // a bool function converts silently and reverses the meaning: PVR_ERROR_NO_ERROR becomes false.
  bool (*OpenLiveStream)(const PVR_CHANNEL&);                                    // 39
  void (*CloseLiveStream)(void);                                                 // 40
  int (*ReadLiveStream)(unsigned char*, unsigned int);                           // 41
  long long (*SeekLiveStream)(long long, int);                                   // 42
  long long (*PositionLiveStream)(void);                                         // 43
  long long (*LengthLiveStream)(void);                                           // 44
  int (*GetCurrentClientChannel)(void);                                          // 45
  bool (*SwitchChannel)(const PVR_CHANNEL&);                                     // 46
  PVR_ERROR (*SignalStatus)(PVR_SIGNAL_STATUS&);                                 // 47
  const char* (*GetLiveStreamURL)(const PVR_CHANNEL&);                           // 48
  bool (*OpenRecordedStream)(const PVR_RECORDING&);                              // 49
  void (*CloseRecordedStream)(void);                                             // 50
  int (*ReadRecordedStream)(unsigned char*, unsigned int);                       // 51
  long long (*SeekRecordedStream)(long long, int);                               // 52
  long long (*PositionRecordedStream)(void);                                     // 53
  long long (*LengthRecordedStream)(void);                                       // 54
  void (*DemuxReset)(void);                                                      // 55
  void (*DemuxAbort)(void);                                                      // 56
  void (*DemuxFlush)(void);                                                      // 57
  // Packets come from PVR_allocate_demux_packet and belong to the host once returned. One that is
  // allocated but not returned must go back through PVR_free_demux_packet, not through delete or
  // free.
  DemuxPacket* (*DemuxRead)(void);                                               // 58
  unsigned int (*GetChannelSwitchDelay)(void);                                   // 59
  bool (*CanPauseStream)(void);                                                  // 60
  void (*PauseStream)(bool);                                                     // 61
  bool (*CanSeekStream)(void);                                                   // 62
  bool (*SeekTime)(int, bool, double*);                                          // 63
  void (*SetSpeed)(int);                                                         // 64
  time_t (*GetPlayingTime)(void);                                                // 65
  time_t (*GetBufferTimeStart)(void);                                            // 66
  time_t (*GetBufferTimeEnd)(void);                                              // 67
  const char* (*GetBackendHostname)(void);                                       // 68
  bool (*IsTimeshifting)(void);                                                  // 69
};
// Counted in pointers, so it holds for 32-bit and 64-bit builds alike. It notices an added or
// missing slot but not two exchanged ones, and where their signatures match, assigning the
// functions does not reveal it either.
static_assert(sizeof(PVRClient) == 70 * sizeof(void*), "70 function slots");

// Fills the PVR function table (exported by the add-on as "get_addon").
extern "C" typedef void (*get_addon_t)(PVRClient* table);
