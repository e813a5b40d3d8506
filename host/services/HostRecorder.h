#pragma once
// The host stand-in's memory: what the add-on asked of the four service libraries (log lines,
// channel entries, channel-update triggers, codec look-ups, demux packets, registrations,
// windows with their labels and events) and the fault switches that make a service misbehave,
// including the script that the stand-in windows play.
//
// The four stand-in libraries and the loader all link this one shared library, so a test or
// the demo reads what the add-on did and flips faults through cHostRecorder::Instance() while
// the add-on talks to the stand-ins it loaded itself. Every member is thread-safe.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "HostWindow.h"
#include "OmbixAddonTypes.h"
#include "OmbixHostLibraries.h"
#include "OmbixPvrTypes.h"

namespace VantrelHost
{
// The four service libraries.
enum eLibrary
{
  eLibraryGeneral = 0,
  eLibraryGui = 1,
  eLibraryCodec = 2,
  eLibraryPvr = 3,
  eLibraryCount = 4
};
const char* LibraryName(eLibrary library);  // "addon", "guilib", "codec", "pvr"

struct sLogEntry
{
  int level;
  std::string text;
};

struct sChannelEntry
{
  const ADDON_HANDLE_STRUCT* transferHandle;  // the handle the host passed to GetChannels
  PVR_CHANNEL channel;                        // copied during the call
};

struct sWindowRequest
{
  std::string xmlFilename;
  std::string defaultSkin;
  bool forceFallback;
  bool asDialog;
};

class cHostRecorder
{
public:
  static cHostRecorder& Instance();

  // Forgets every record and turns every fault off (the log echo setting stays).
  void Reset();

  // ---- general library: the log ----
  // The record keeps the most recent MAX_LOG_LINES lines (each cut at MAX_LOG_TEXT bytes) and
  // counts the older ones, so that an add-on that logs without pause cannot exhaust memory.
  static constexpr size_t MAX_LOG_LINES = 2000;
  static constexpr size_t MAX_LOG_TEXT = 16384;  // the add-on formats into a buffer of this size
  void Log(int level, const char* text);
  // The lines kept, oldest first.
  std::vector<sLogEntry> LogEntries() const;
  // Lines logged since Reset, kept or not; a mark for LogEntriesSince.
  uint64_t LogCount() const;
  // Lines logged since Reset that are no longer kept.
  uint64_t LogLinesForgotten() const;
  // The kept lines logged after `mark` (a LogCount() value); `forgotten` (may be null) tells
  // how many lines after the mark are no longer kept.
  std::vector<sLogEntry> LogEntriesSince(uint64_t mark, uint64_t* forgotten = nullptr) const;
  // True when a line with exactly this level and text was logged.
  bool HasLog(int level, const std::string& text) const;
  // Number of lines at a level whose text contains `part`.
  size_t CountLog(int level, const std::string& part) const;
  // Every line as "[level] text\n".
  std::string LogDump() const;
  // Log lines are also written to this stream (null: memory only). The environment variable
  // VANTREL_HOST_LOG chooses the initial setting: "stderr", or the path of a file to append to.
  void SetLogEcho(FILE* stream);
  bool SetLogFile(const std::string& path);

  // ---- registration (all libraries) ----
  void* Register(eLibrary library, void* handle);  // null when the fault switch is set
  void Unregister(eLibrary library, void* handle, void* context);
  int Registrations(eLibrary library) const;
  int Unregistrations(eLibrary library) const;
  // Number of libraries registered and not yet unregistered.
  int RegisteredNow() const;
  void* LastHandle(eLibrary library) const;
  // Fault: the library's register entry returns null.
  void SetRegisterFails(eLibrary library, bool fails);

  // ---- PVR library: channel list ----
  void TransferChannelEntry(const ADDON_HANDLE_STRUCT* handle, const PVR_CHANNEL* channel);
  // While a sink is set, each transferred entry goes to it first, and is only recorded when the
  // sink does not take it (returns false): a listing of many channels is not kept twice.
  using ChannelSink = std::function<bool(const ADDON_HANDLE_STRUCT*, const PVR_CHANNEL&)>;
  void SetChannelSink(ChannelSink sink);
  std::vector<sChannelEntry> ChannelEntries() const;
  void ClearChannelEntries();
  void TriggerChannelUpdate();
  int ChannelUpdateTriggers() const;

  // ---- PVR library: demux packets ----
  // A packet with a zeroed payload of `payloadSize` bytes (none for 0); null on a negative
  // size or while the allocation fault is active.
  DemuxPacket* AllocateDemuxPacket(int payloadSize);
  // Frees a packet handed out by AllocateDemuxPacket; the demux reader calls it once it has
  // consumed the packet. An unknown pointer is counted, not freed.
  void FreeDemuxPacket(DemuxPacket* packet);
  // Fault: the next `count` allocations fail (-1: every allocation fails, 0: none).
  void FailPacketAllocations(int count);
  size_t PacketsAllocated() const;  // successful allocations since Reset
  size_t PacketAllocationsRefused() const;
  size_t PacketsOutstanding() const;  // allocated and not yet freed
  size_t BadPacketFrees() const;      // frees of pointers that were not outstanding
  void FreeAllPackets();

  // ---- codec library ----
  // "pcm_f32le" -> audio (type 1), "rds" -> RDS (type 4); any other name -> type -1, id 0.
  ombix_codec_t GetCodecByName(const char* name);
  std::vector<std::string> CodecLookups() const;
  // Fault: the name is looked up as unknown (type -1, id 0); or with any type and id.
  void SetCodecUnknown(const std::string& name);
  void SetCodec(const std::string& name, int32_t type, uint32_t id);

  static const uint32_t CODEC_ID_PCM_F32LE = 0x10017;
  static const uint32_t CODEC_ID_RDS = 0x18003;

  // ---- GUI library: windows ----
  // A stand-in window (cHostWindow) that plays the window script; null while the creation
  // fault is set. Every request is recorded, also a refused one.
  ADDON::CAddonGUIWindow* WindowCreate(const char* xmlFilename, const char* defaultSkin,
                                       bool forceFallback, bool asDialog);
  // Deletes a window made by WindowCreate; any other pointer is counted, not freed.
  void WindowDestroy(ADDON::CAddonGUIWindow* window);
  std::vector<sWindowRequest> WindowRequests() const;
  int WindowDestroys() const;
  int BadWindowDestroys() const;
  int WindowsCreated() const;  // windows handed out since Reset
  int WindowsAlive() const;    // handed out and not yet destroyed
  // The script that each window created from now on plays (kept until Reset).
  void SetWindowScript(std::vector<sWindowStep> script);
  // Fault: GUI_Window_create returns null.
  void SetWindowCreateFails(bool fails);
  // Folder of the loaded add-on (cleared by Reset). While it is set, WindowCreate looks for the
  // window file where the host does, <folder>/resources/skins/<default skin>/<file>, and makes no
  // window when it is not there, telling so on standard error.
  void SetAddonFolder(const std::string& folder);

  // Window records. `window` is the creation index since Reset; -1 means the last window.
  void RecordLabel(int window, int controlId, const char* text);
  void RecordWindowEvent(int window, const sWindowEvent& event);
  void RecordWindowClose(int window);
  // The label a control shows now ("" when never set), and every text it was given, in order.
  std::string Label(int controlId, int window = -1) const;
  std::vector<std::string> LabelHistory(int controlId, int window = -1) const;
  std::vector<sWindowEvent> WindowEvents(int window = -1) const;
  int WindowCloses(int window = -1) const;
  // Events of scripted waits that ran out of time, over all windows.
  int FailedWindowWaits() const;

private:
  cHostRecorder();
  void ResetLocked();
  void DefaultCodecsLocked();

  mutable std::mutex m_Lock;
  std::deque<sLogEntry> m_Log;
  uint64_t m_LogTotal = 0;  // lines logged since Reset
  FILE* m_LogEcho = nullptr;
  FILE* m_LogFile = nullptr;  // owned when the echo goes to a file
  int m_Registrations[eLibraryCount] = {};
  int m_Unregistrations[eLibraryCount] = {};
  bool m_RegisterFails[eLibraryCount] = {};
  void* m_LastHandle[eLibraryCount] = {};
  std::vector<sChannelEntry> m_ChannelEntries;
  ChannelSink m_ChannelSink;
  int m_ChannelUpdateTriggers = 0;
  std::set<DemuxPacket*> m_Outstanding;
  size_t m_PacketsAllocated = 0;
  size_t m_PacketsRefused = 0;
  size_t m_BadFrees = 0;
  int m_FailAllocations = 0;
  std::map<std::string, ombix_codec_t> m_Codecs;
  std::vector<std::string> m_CodecLookups;
  struct sWindowRecord
  {
    std::map<int, std::vector<std::string>> labels;
    std::vector<sWindowEvent> events;
    int closes = 0;
  };
  // The record of a window, or null; under the lock.
  const sWindowRecord* WindowRecordLocked(int window) const;
  sWindowRecord* WindowRecordLocked(int window);

  std::vector<sWindowRequest> m_WindowRequests;
  int m_WindowDestroys = 0;
  int m_BadWindowDestroys = 0;
  bool m_WindowCreateFails = false;
  std::string m_AddonFolder;
  std::vector<sWindowStep> m_WindowScript;
  std::vector<sWindowRecord> m_Windows;
  std::set<ADDON::CAddonGUIWindow*> m_LiveWindows;  // kept over Reset
};
}  // namespace VantrelHost
