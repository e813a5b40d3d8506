#include "HostRecorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace VantrelHost
{
const char* LibraryName(eLibrary library)
{
  switch (library)
  {
    case eLibraryGeneral:
      return "addon";
    case eLibraryGui:
      return "guilib";
    case eLibraryCodec:
      return "codec";
    case eLibraryPvr:
      return "pvr";
    default:
      return "?";
  }
}

cHostRecorder& cHostRecorder::Instance()
{
  static cHostRecorder recorder;
  return recorder;
}

cHostRecorder::cHostRecorder()
{
  DefaultCodecsLocked();
  const char* echo = getenv("VANTREL_HOST_LOG");
  if (echo && *echo)
  {
    if (strcmp(echo, "stderr") == 0)
      m_LogEcho = stderr;
    else
      SetLogFile(echo);
  }
}

void cHostRecorder::DefaultCodecsLocked()
{
  m_Codecs.clear();
  m_Codecs["pcm_f32le"] = ombix_codec_t{OMBIX_CODEC_TYPE_AUDIO, CODEC_ID_PCM_F32LE};
  m_Codecs["rds"] = ombix_codec_t{OMBIX_CODEC_TYPE_RDS, CODEC_ID_RDS};
}

void cHostRecorder::Reset()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ResetLocked();
}

void cHostRecorder::ResetLocked()
{
  m_Log.clear();
  m_LogTotal = 0;
  for (int i = 0; i < eLibraryCount; ++i)
  {
    m_Registrations[i] = 0;
    m_Unregistrations[i] = 0;
    m_RegisterFails[i] = false;
    m_LastHandle[i] = nullptr;
  }
  m_ChannelEntries.clear();
  m_ChannelUpdateTriggers = 0;
  for (DemuxPacket* packet : m_Outstanding)
  {
    delete[] packet->pData;
    delete packet;
  }
  m_Outstanding.clear();
  m_PacketsAllocated = 0;
  m_PacketsRefused = 0;
  m_BadFrees = 0;
  m_FailAllocations = 0;
  DefaultCodecsLocked();
  m_CodecLookups.clear();
  m_WindowRequests.clear();
  m_WindowDestroys = 0;
  m_BadWindowDestroys = 0;
  m_WindowCreateFails = false;
  m_AddonFolder.clear();
  m_WindowScript.clear();
  m_Windows.clear();
}

// ---- log ----------------------------------------------------------------------------------------

void cHostRecorder::Log(int level, const char* text)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  std::string kept = text ? std::string(text, strnlen(text, MAX_LOG_TEXT)) : std::string();
  if (m_Log.size() >= MAX_LOG_LINES)
    m_Log.pop_front();
  m_Log.push_back(sLogEntry{level, std::move(kept)});
  ++m_LogTotal;
  if (m_LogEcho)
  {
    fprintf(m_LogEcho, "[addon log %d] %s\n", level, text ? text : "");
    fflush(m_LogEcho);
  }
}

std::vector<sLogEntry> cHostRecorder::LogEntries() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return std::vector<sLogEntry>(m_Log.begin(), m_Log.end());
}

uint64_t cHostRecorder::LogCount() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_LogTotal;
}

uint64_t cHostRecorder::LogLinesForgotten() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_LogTotal - m_Log.size();
}

std::vector<sLogEntry> cHostRecorder::LogEntriesSince(uint64_t mark, uint64_t* forgotten) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const uint64_t firstKept = m_LogTotal - m_Log.size();
  const uint64_t from = std::min(std::max(mark, firstKept), m_LogTotal);
  if (forgotten)
    *forgotten = mark < firstKept ? firstKept - mark : 0;
  return std::vector<sLogEntry>(m_Log.begin() + static_cast<std::ptrdiff_t>(from - firstKept),
                                m_Log.end());
}

bool cHostRecorder::HasLog(int level, const std::string& text) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  for (const sLogEntry& entry : m_Log)
    if (entry.level == level && entry.text == text)
      return true;
  return false;
}

size_t cHostRecorder::CountLog(int level, const std::string& part) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  size_t count = 0;
  for (const sLogEntry& entry : m_Log)
    if (entry.level == level && entry.text.find(part) != std::string::npos)
      ++count;
  return count;
}

std::string cHostRecorder::LogDump() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  std::string dump;
  for (const sLogEntry& entry : m_Log)
    dump += "[" + std::to_string(entry.level) + "] " + entry.text + "\n";
  return dump;
}

void cHostRecorder::SetLogEcho(FILE* stream)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_LogFile)
  {
    fclose(m_LogFile);
    m_LogFile = nullptr;
  }
  m_LogEcho = stream;
}

bool cHostRecorder::SetLogFile(const std::string& path)
{
  FILE* file = fopen(path.c_str(), "a");
  if (!file)
    return false;
  SetLogEcho(nullptr);
  std::lock_guard<std::mutex> lock(m_Lock);
  m_LogFile = file;
  m_LogEcho = file;
  return true;
}

// ---- registration -------------------------------------------------------------------------------

void* cHostRecorder::Register(eLibrary library, void* handle)
{
  // Each library's callback context is an address inside the recorder, distinct per library.
  std::lock_guard<std::mutex> lock(m_Lock);
  ++m_Registrations[library];
  m_LastHandle[library] = handle;
  if (m_RegisterFails[library])
    return nullptr;
  return &m_Registrations[library];
}

void cHostRecorder::Unregister(eLibrary library, void* /*handle*/, void* /*context*/)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ++m_Unregistrations[library];
}

int cHostRecorder::Registrations(eLibrary library) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Registrations[library];
}

int cHostRecorder::Unregistrations(eLibrary library) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Unregistrations[library];
}

int cHostRecorder::RegisteredNow() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  int count = 0;
  for (int i = 0; i < eLibraryCount; ++i)
    count += m_Registrations[i] - m_Unregistrations[i];
  return count;
}

void* cHostRecorder::LastHandle(eLibrary library) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_LastHandle[library];
}

void cHostRecorder::SetRegisterFails(eLibrary library, bool fails)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_RegisterFails[library] = fails;
}

// ---- channel list -------------------------------------------------------------------------------

void cHostRecorder::TransferChannelEntry(const ADDON_HANDLE_STRUCT* handle,
                                         const PVR_CHANNEL* channel)
{
  if (!channel)
    return;
  std::unique_lock<std::mutex> lock(m_Lock);
  ChannelSink sink = m_ChannelSink;
  lock.unlock();
  if (sink && sink(handle, *channel))
    return;
  lock.lock();
  m_ChannelEntries.push_back(sChannelEntry{handle, *channel});
}

void cHostRecorder::SetChannelSink(ChannelSink sink)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_ChannelSink = std::move(sink);
}

std::vector<sChannelEntry> cHostRecorder::ChannelEntries() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_ChannelEntries;
}

void cHostRecorder::ClearChannelEntries()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_ChannelEntries.clear();
}

void cHostRecorder::TriggerChannelUpdate()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ++m_ChannelUpdateTriggers;
}

int cHostRecorder::ChannelUpdateTriggers() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_ChannelUpdateTriggers;
}

// ---- demux packets ------------------------------------------------------------------------------

DemuxPacket* cHostRecorder::AllocateDemuxPacket(int payloadSize)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  if (payloadSize < 0 || m_FailAllocations != 0)
  {
    if (m_FailAllocations > 0)
      --m_FailAllocations;
    ++m_PacketsRefused;
    return nullptr;
  }
  DemuxPacket* packet = new DemuxPacket();
  packet->pData = payloadSize > 0 ? new uint8_t[static_cast<size_t>(payloadSize)]() : nullptr;
  packet->iSize = payloadSize;
  packet->iStreamId = -1;
  packet->pts = 0.0;
  packet->dts = 0.0;
  packet->duration = 0.0;
  m_Outstanding.insert(packet);
  ++m_PacketsAllocated;
  return packet;
}

void cHostRecorder::FreeDemuxPacket(DemuxPacket* packet)
{
  if (!packet)
    return;
  std::lock_guard<std::mutex> lock(m_Lock);
  auto it = m_Outstanding.find(packet);
  if (it == m_Outstanding.end())
  {
    ++m_BadFrees;
    return;
  }
  m_Outstanding.erase(it);
  delete[] packet->pData;
  delete packet;
}

void cHostRecorder::FailPacketAllocations(int count)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_FailAllocations = count;
}

size_t cHostRecorder::PacketsAllocated() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_PacketsAllocated;
}

size_t cHostRecorder::PacketAllocationsRefused() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_PacketsRefused;
}

size_t cHostRecorder::PacketsOutstanding() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Outstanding.size();
}

size_t cHostRecorder::BadPacketFrees() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_BadFrees;
}

void cHostRecorder::FreeAllPackets()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  for (DemuxPacket* packet : m_Outstanding)
  {
    delete[] packet->pData;
    delete packet;
  }
  m_Outstanding.clear();
}

// ---- codecs -------------------------------------------------------------------------------------

ombix_codec_t cHostRecorder::GetCodecByName(const char* name)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  std::string key = name ? name : "";
  m_CodecLookups.push_back(key);
  auto it = m_Codecs.find(key);
  if (it == m_Codecs.end())
    return ombix_codec_t{OMBIX_CODEC_TYPE_UNKNOWN, 0};
  return it->second;
}

std::vector<std::string> cHostRecorder::CodecLookups() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_CodecLookups;
}

void cHostRecorder::SetCodecUnknown(const std::string& name)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Codecs.erase(name);
}

void cHostRecorder::SetCodec(const std::string& name, int32_t type, uint32_t id)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Codecs[name] = ombix_codec_t{type, id};
}

// ---- windows ------------------------------------------------------------------------------------

ADDON::CAddonGUIWindow* cHostRecorder::WindowCreate(const char* xmlFilename,
                                                    const char* defaultSkin, bool forceFallback,
                                                    bool asDialog)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_WindowRequests.push_back(sWindowRequest{
    xmlFilename ? xmlFilename : "", defaultSkin ? defaultSkin : "", forceFallback, asDialog});
  if (m_WindowCreateFails)
    return nullptr;
  if (!m_AddonFolder.empty())
  {
    const std::string file = m_AddonFolder + "/resources/skins/" +
                             (defaultSkin ? defaultSkin : "") + "/" +
                             (xmlFilename ? xmlFilename : "");
    struct stat info;
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
      fprintf(stderr, "host: the add-on's window file %s is missing\n", file.c_str());
      return nullptr;
    }
  }
  cHostWindow* window = new cHostWindow(static_cast<int>(m_Windows.size()), m_WindowScript);
  m_Windows.emplace_back();
  m_LiveWindows.insert(window);
  return window;
}

void cHostRecorder::WindowDestroy(ADDON::CAddonGUIWindow* window)
{
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_LiveWindows.find(window);
    if (it == m_LiveWindows.end())
    {
      ++m_BadWindowDestroys;
      return;
    }
    m_LiveWindows.erase(it);
    ++m_WindowDestroys;
  }
  // Outside the lock: nothing of the window may call back into a held lock.
  delete window;
}

std::vector<sWindowRequest> cHostRecorder::WindowRequests() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_WindowRequests;
}

int cHostRecorder::WindowDestroys() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_WindowDestroys;
}

int cHostRecorder::BadWindowDestroys() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_BadWindowDestroys;
}

int cHostRecorder::WindowsCreated() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return static_cast<int>(m_Windows.size());
}

int cHostRecorder::WindowsAlive() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return static_cast<int>(m_LiveWindows.size());
}

void cHostRecorder::SetWindowScript(std::vector<sWindowStep> script)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_WindowScript = std::move(script);
}

void cHostRecorder::SetWindowCreateFails(bool fails)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_WindowCreateFails = fails;
}

void cHostRecorder::SetAddonFolder(const std::string& folder)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_AddonFolder = folder;
}

const cHostRecorder::sWindowRecord* cHostRecorder::WindowRecordLocked(int window) const
{
  if (window < 0)
    window = static_cast<int>(m_Windows.size()) - 1;
  if (window < 0 || window >= static_cast<int>(m_Windows.size()))
    return nullptr;
  return &m_Windows[static_cast<size_t>(window)];
}

cHostRecorder::sWindowRecord* cHostRecorder::WindowRecordLocked(int window)
{
  const cHostRecorder* self = this;
  return const_cast<sWindowRecord*>(self->WindowRecordLocked(window));
}

void cHostRecorder::RecordLabel(int window, int controlId, const char* text)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  sWindowRecord* record = window >= 0 ? WindowRecordLocked(window) : nullptr;
  if (record)
    record->labels[controlId].push_back(text ? text : "");
}

void cHostRecorder::RecordWindowEvent(int window, const sWindowEvent& event)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  sWindowRecord* record = window >= 0 ? WindowRecordLocked(window) : nullptr;
  if (record)
    record->events.push_back(event);
}

void cHostRecorder::RecordWindowClose(int window)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  sWindowRecord* record = window >= 0 ? WindowRecordLocked(window) : nullptr;
  if (record)
    ++record->closes;
}

std::string cHostRecorder::Label(int controlId, int window) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const sWindowRecord* record = WindowRecordLocked(window);
  if (!record)
    return std::string();
  auto it = record->labels.find(controlId);
  return it == record->labels.end() || it->second.empty() ? std::string() : it->second.back();
}

std::vector<std::string> cHostRecorder::LabelHistory(int controlId, int window) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const sWindowRecord* record = WindowRecordLocked(window);
  if (!record)
    return {};
  auto it = record->labels.find(controlId);
  return it == record->labels.end() ? std::vector<std::string>() : it->second;
}

std::vector<sWindowEvent> cHostRecorder::WindowEvents(int window) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const sWindowRecord* record = WindowRecordLocked(window);
  return record ? record->events : std::vector<sWindowEvent>();
}

int cHostRecorder::WindowCloses(int window) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const sWindowRecord* record = WindowRecordLocked(window);
  return record ? record->closes : 0;
}

int cHostRecorder::FailedWindowWaits() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  int failed = 0;
  for (const sWindowRecord& record : m_Windows)
    for (const sWindowEvent& event : record.events)
      if ((event.kind == sWindowStep::eWaitLabel || event.kind == sWindowStep::eWaitUntil) &&
          !event.result)
        ++failed;
  return failed;
}
}  // namespace VantrelHost
