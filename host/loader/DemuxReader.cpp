#include "DemuxReader.h"

#include <cstring>

namespace VantrelHost
{
cDemuxReader::cDemuxReader(const PVRClient& pvr, cHostRecorder& host)
  : m_Pvr(pvr),
    m_Host(host)
{
}

// Destroying a std::thread that is still joinable would end the process, so this joins first and
// blocks for as long as the read in progress does.
cDemuxReader::~cDemuxReader() { Stop(); }

// ---- the demux thread ---------------------------------------------------------------------------

void cDemuxReader::Start()
{
  if (m_Thread.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(m_SlotLock);
    m_StopRequested = false;
  }
  m_Thread = std::thread(&cDemuxReader::Loop, this);
}

void cDemuxReader::Stop()
{
  if (!m_Thread.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(m_SlotLock);
    m_StopRequested = true;
  }
  m_SlotChanged.notify_all();
  m_Thread.join();
}

bool cDemuxReader::Stop(std::chrono::milliseconds limit)
{
  if (!m_Thread.joinable())
    return true;
  {
    std::unique_lock<std::mutex> lock(m_SlotLock);
    m_StopRequested = true;
    m_SlotChanged.notify_all();
    // The wait releases m_SlotLock, which Loop needs to clear m_Reading. After a timeout the stop
    // request stays set and the thread stays joinable. The limit covers the read; the join below
    // also lasts through a Deliver in progress.
    if (!m_SlotChanged.wait_for(lock, limit, [this] { return !m_Reading; }))
      return false;
  }
  m_Thread.join();
  return true;
}

void cDemuxReader::Loop()
{
  std::unique_lock<std::mutex> lock(m_SlotLock);
  while (!m_StopRequested)
  {
    if (m_CallsWaiting > 0 || m_Reading || m_Paused)
    {
      m_SlotChanged.wait(lock);
      continue;
    }
    m_Reading = true;
    lock.unlock();
    std::optional<sDemuxPacket> packet = ReadPacket();
    lock.lock();
    m_Reading = false;
    m_SlotChanged.notify_all();

    if (packet)
    {
      lock.unlock();
      Deliver(std::move(*packet));
      lock.lock();
    }
    else
    {
      const std::chrono::milliseconds idle(m_IdleWaitMs.load());
      m_SlotChanged.wait_for(lock, idle, [this] { return m_StopRequested; });
    }
  }
}

std::optional<sDemuxPacket> cDemuxReader::ReadOnce()
{
  {
    std::unique_lock<std::mutex> lock(m_SlotLock);
    m_SlotChanged.wait(lock, [this] { return !m_Reading; });
    m_Reading = true;
  }
  std::optional<sDemuxPacket> packet = ReadPacket();
  {
    std::lock_guard<std::mutex> lock(m_SlotLock);
    m_Reading = false;
  }
  m_SlotChanged.notify_all();
  if (packet)
    Deliver(*packet);
  return packet;
}

std::optional<sDemuxPacket> cDemuxReader::ReadPacket()
{
  DemuxPacket* raw = m_Pvr.DemuxRead ? m_Pvr.DemuxRead() : nullptr;
  if (!raw)
  {
    ++m_NullReads;
    return std::nullopt;
  }
  ++m_PacketsRead;

  sDemuxPacket packet;
  packet.streamId = raw->iStreamId;
  packet.size = raw->iSize;
  packet.pts = raw->pts;
  packet.dts = raw->dts;
  packet.duration = raw->duration;
  const size_t size = raw->pData && raw->iSize > 0 ? static_cast<size_t>(raw->iSize) : 0;

  if (raw->iStreamId == DMX_SPECIALID_STREAMCHANGE)
  {
    // The host reads the stream list again before it takes further packets.
    packet.kind = eDemuxStreamChange;
    PVR_STREAM_PROPERTIES properties;
    memset(&properties, 0, sizeof(properties));
    packet.propertiesResult =
      m_Pvr.GetStreamProperties ? m_Pvr.GetStreamProperties(&properties) : PVR_ERROR_FAILED;
    const uint32_t count = properties.iStreamCount < PVR_STREAM_MAX_STREAMS
                             ? properties.iStreamCount
                             : PVR_STREAM_MAX_STREAMS;
    // After a failure the list stays empty and m_Streams is emptied with it, so later packets
    // become eDemuxOther until a marker brings a new list.
    if (packet.propertiesResult == PVR_ERROR_NO_ERROR)
      packet.streams.assign(properties.stream, properties.stream + count);
    std::lock_guard<std::mutex> lock(m_DataLock);
    m_Streams = packet.streams;
  }
  else
  {
    int32_t codecType = OMBIX_CODEC_TYPE_UNKNOWN;
    {
      std::lock_guard<std::mutex> lock(m_DataLock);
      // The stream id serves as the index into the last list; an id outside it leaves the codec
      // type unknown.
      if (raw->iStreamId >= 0 && static_cast<size_t>(raw->iStreamId) < m_Streams.size())
        codecType = m_Streams[static_cast<size_t>(raw->iStreamId)].iCodecType;
    }
    if (codecType == OMBIX_CODEC_TYPE_AUDIO)
    {
      packet.kind = eDemuxAudio;
      // Whole floats only: a payload of 10 bytes gives 10 / 4 = 2 samples, and the last 2 bytes
      // are not copied.
      packet.samples.resize(size / sizeof(float));
      if (!packet.samples.empty())
        memcpy(packet.samples.data(), raw->pData, packet.samples.size() * sizeof(float));
    }
    else
    {
      packet.kind = codecType == OMBIX_CODEC_TYPE_RDS ? eDemuxRds : eDemuxOther;
      packet.bytes.assign(raw->pData, raw->pData + size);
    }
  }
  m_Host.FreeDemuxPacket(raw);
  return packet;
}

void cDemuxReader::Deliver(sDemuxPacket packet)
{
  std::function<void(const sDemuxPacket&)> callback;
  {
    std::lock_guard<std::mutex> lock(m_DataLock);
    packet.sequence = m_NextSequence++;
    if (packet.kind == eDemuxAudio)
      m_PlayingPts = packet.pts + packet.duration;
    callback = m_Callback;
  }
  if (callback)
    callback(packet);
  {
    std::lock_guard<std::mutex> lock(m_DataLock);
    if (m_KeepPackets)
      m_Packets.push_back(std::move(packet));
  }
  m_DataChanged.notify_all();
}

// ---- stream calls -------------------------------------------------------------------------------

void cDemuxReader::Serialised(const std::function<void()>& call)
{
  std::unique_lock<std::mutex> lock(m_SlotLock);
  ++m_CallsWaiting;
  m_SlotChanged.wait(lock, [this] { return !m_Reading; });
  // Runs with m_SlotLock held, so no read can begin until it returns. A stream call made from
  // inside it would block on the same lock.
  call();
  --m_CallsWaiting;
  lock.unlock();
  m_SlotChanged.notify_all();
}

// ---- time shift
// ----------------------------------------------------------------------------------

void cDemuxReader::Pause(bool paused)
{
  sTimeshiftCall call;
  call.kind = paused ? sTimeshiftCall::ePause : sTimeshiftCall::eResume;
  call.when = std::chrono::steady_clock::now();
  call.result = m_Pvr.PauseStream != nullptr;
  if (paused)
  {
    // No read starts after this; the one in progress ends as it will.
    std::lock_guard<std::mutex> lock(m_SlotLock);
    m_Paused = true;
  }
  if (m_Pvr.PauseStream)
    m_Pvr.PauseStream(paused);
  if (!paused)
  {
    std::lock_guard<std::mutex> lock(m_SlotLock);
    m_Paused = false;
  }
  m_SlotChanged.notify_all();
  std::lock_guard<std::mutex> lock(m_DataLock);
  m_TimeshiftCalls.push_back(call);
}

bool cDemuxReader::IsPaused() const
{
  std::lock_guard<std::mutex> lock(m_SlotLock);
  return m_Paused;
}

bool cDemuxReader::SeekTime(int timeMs, bool backwards, double* startPts)
{
  sTimeshiftCall call;
  call.kind = sTimeshiftCall::eSeek;
  call.timeMs = timeMs;
  call.backwards = backwards;
  Serialised([&] {
    call.when = std::chrono::steady_clock::now();
    call.result = m_Pvr.SeekTime && m_Pvr.SeekTime(timeMs, backwards, &call.startPts);
  });
  std::lock_guard<std::mutex> lock(m_DataLock);
  if (call.result)
    m_PlayingPts = call.startPts;
  m_TimeshiftCalls.push_back(call);
  if (startPts && call.result)
    *startPts = call.startPts;
  return call.result;
}

double cDemuxReader::PlayingPts() const
{
  std::lock_guard<std::mutex> lock(m_DataLock);
  return m_PlayingPts;
}

double cDemuxReader::SecondsBehindLive() const
{
  if (!m_Pvr.IsTimeshifting || !m_Pvr.IsTimeshifting() || !m_Pvr.GetBufferTimeEnd ||
      !m_Pvr.GetPlayingTime)
    return 0.0;
  const time_t behind = m_Pvr.GetBufferTimeEnd() - m_Pvr.GetPlayingTime();
  return behind > 0 ? static_cast<double>(behind) : 0.0;
}

std::vector<sTimeshiftCall> cDemuxReader::TimeshiftCalls() const
{
  std::lock_guard<std::mutex> lock(m_DataLock);
  return m_TimeshiftCalls;
}

bool cDemuxReader::OpenLiveStream(const PVR_CHANNEL& channel)
{
  bool opened = false;
  Serialised([&] { opened = m_Pvr.OpenLiveStream && m_Pvr.OpenLiveStream(channel); });
  return opened;
}

bool cDemuxReader::SwitchChannel(const PVR_CHANNEL& channel)
{
  bool switched = false;
  Serialised([&] { switched = m_Pvr.SwitchChannel && m_Pvr.SwitchChannel(channel); });
  return switched;
}

void cDemuxReader::CloseLiveStream()
{
  Serialised([this] {
    if (m_Pvr.CloseLiveStream)
      m_Pvr.CloseLiveStream();
  });
}

void cDemuxReader::DemuxAbort()
{
  Serialised([this] {
    if (m_Pvr.DemuxAbort)
      m_Pvr.DemuxAbort();
  });
}

// ---- what was received --------------------------------------------------------------------------

void cDemuxReader::SetKeepPackets(bool keep)
{
  std::lock_guard<std::mutex> lock(m_DataLock);
  m_KeepPackets = keep;
}

void cDemuxReader::SetPacketCallback(std::function<void(const sDemuxPacket&)> callback)
{
  std::lock_guard<std::mutex> lock(m_DataLock);
  m_Callback = std::move(callback);
}

std::vector<sDemuxPacket> cDemuxReader::Packets() const
{
  std::lock_guard<std::mutex> lock(m_DataLock);
  return m_Packets;
}

std::vector<sDemuxPacket> cDemuxReader::TakePackets()
{
  std::lock_guard<std::mutex> lock(m_DataLock);
  std::vector<sDemuxPacket> taken;
  // Swapping under the lock empties the list in the same step, so a packet arriving meanwhile
  // lands in the next batch and nothing is copied.
  taken.swap(m_Packets);
  return taken;
}

void cDemuxReader::ClearPackets()
{
  std::lock_guard<std::mutex> lock(m_DataLock);
  m_Packets.clear();
}

bool cDemuxReader::WaitFor(const std::function<bool(const std::vector<sDemuxPacket>&)>& done,
                           std::chrono::milliseconds timeout) const
{
  std::unique_lock<std::mutex> lock(m_DataLock);
  // `done` runs with m_DataLock held, so calling Packets or Streams from it would block. It is
  // tested before the first wait, so packets already kept can satisfy it at once.
  return m_DataChanged.wait_for(lock, timeout, [&] { return done(m_Packets); });
}

std::vector<ADDON::OmbixPvrStream> cDemuxReader::Streams() const
{
  std::lock_guard<std::mutex> lock(m_DataLock);
  return m_Streams;
}

std::vector<float> cDemuxReader::AudioSamples(const std::vector<sDemuxPacket>& packets)
{
  std::vector<float> samples;
  for (const sDemuxPacket& packet : packets)
    if (packet.kind == eDemuxAudio)
      samples.insert(samples.end(), packet.samples.begin(), packet.samples.end());
  return samples;
}

std::vector<uint8_t> cDemuxReader::RdsBytes(const std::vector<sDemuxPacket>& packets)
{
  std::vector<uint8_t> bytes;
  for (const sDemuxPacket& packet : packets)
    if (packet.kind == eDemuxRds)
      bytes.insert(bytes.end(), packet.bytes.begin(), packet.bytes.end());
  return bytes;
}
}  // namespace VantrelHost
