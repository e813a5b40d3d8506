// The demux output: stream-change marker, RDS packets from the UECP buffer, decoded audio, and
// the timestamps they carry.

#include "PacketSource.h"

#include <cmath>
#include <cstring>

#include "HostGlobals.h"
#include "TimeshiftProducer.h"
#include "TimeshiftRing.h"

namespace
{
// A read waits this long for a packet (as for the input without a buffer), in steps of the
// second value so that a pause, seek or stop is taken up at once.
const uint32_t READ_WAIT_MS = 500;
const uint32_t READ_STEP_MS = 10;
// The RDS handed out after a jump: at most this many bytes of the frames before it.
const size_t MAX_REPLAY_BYTES = cPacketSource::MAX_UECP_PENDING;
const double PCM_SCALE = 1.0 / 32767.0;

double FramesToTime(double frames) { return frames * 1000000.0 / cPacketSource::AUDIO_RATE; }
}  // namespace

cPacketSource::cPacketSource(const ADDON::OmbixStreamProperties& streams, const sInput& input)
  : m_Streams(streams),
    m_Input(input),
    m_Ring(std::make_unique<cTimeshiftRing>()),
    m_Producer(std::make_unique<cTimeshiftProducer>(*this, input, *m_Ring))
{
}

cPacketSource::~cPacketSource() { Stop(); }

void cPacketSource::SetBufferLength(double seconds)
{
  m_BufferSeconds.store(seconds > 0.0 ? seconds : 0.0, std::memory_order_relaxed);
}

void cPacketSource::Restart()
{
  Suspend();
  m_NextTimestamp = FIRST_TIMESTAMP;
  m_StreamChangePending.store(true, std::memory_order_relaxed);

  // A buffer that went off, or whose length the setting changed, starts again with a new file
  // (or none).
  const double seconds = m_BufferSeconds.load(std::memory_order_relaxed);
  if (m_Ring->IsOpen() && (m_Ring->HasFailed() || seconds != m_OpenSeconds))
    m_Ring->Close();
  if (seconds > 0.0 && !m_Ring->IsOpen())
  {
    m_Ring->Open(m_Folder, seconds);
    m_OpenSeconds = seconds;
  }
  if (!m_Ring->IsOpen())
    return;
  // The previous channel's buffer goes at once.
  PLATFORM::CLockObject lock(m_ReadLock);
  m_Ring->Clear();
  m_ReadSequence = m_Ring->EndSequence();
  m_ReadSkip = 0;
  m_ReadPts.store(FIRST_TIMESTAMP, std::memory_order_relaxed);
  m_ReadWallTime.store(0.0, std::memory_order_relaxed);
  m_Replay.clear();
  m_Paused.store(false, std::memory_order_relaxed);
  m_Shifting.store(m_Producer->Start(FIRST_TIMESTAMP), std::memory_order_relaxed);
}

void cPacketSource::Suspend()
{
  m_Interrupts.fetch_add(1, std::memory_order_relaxed);
  m_Producer->Stop();
  m_Shifting.store(false, std::memory_order_relaxed);
}

void cPacketSource::Stop()
{
  Suspend();
  PLATFORM::CLockObject lock(m_ReadLock);
  m_Ring->Close();
  m_Paused.store(false, std::memory_order_relaxed);
}

DemuxPacket* cPacketSource::Read()
{
  if (m_StreamChangePending.load(std::memory_order_relaxed))
    return ReadMarker();
  if (m_Shifting.load(std::memory_order_relaxed))
    return ReadBuffered();
  bool rdsPending = false;
  DemuxPacket* rds = ReadRds(rdsPending);
  if (rdsPending)
    return rds;
  return ReadAudio();
}

DemuxPacket* cPacketSource::ReadMarker()
{
  // Without a packet from the host the flag stays set, so the marker goes out next time.
  DemuxPacket* packet = PVR ? PVR->AllocateDemuxPacket(0) : nullptr;
  if (!packet)
    return nullptr;
  packet->iStreamId = DMX_SPECIALID_STREAMCHANGE;
  m_StreamChangePending.store(false, std::memory_order_relaxed);
  return packet;
}

DemuxPacket* cPacketSource::RdsPacket(const std::vector<uint8_t>& bytes, double pts, bool& pending)
{
  pending = true;
  const int streamId = m_Streams.GetStreamId(RDS_STREAM_ID);
  if (streamId < 0)
  {
    AddonLog(ADDON::LOG_DEBUG, "%s", "rds stream id not found");
    return nullptr;
  }
  DemuxPacket* packet = PVR ? PVR->AllocateDemuxPacket(static_cast<int>(bytes.size())) : nullptr;
  if (!packet)
    return nullptr;
  if (packet->pData)
    memcpy(packet->pData, bytes.data(), bytes.size());
  packet->iStreamId = streamId;
  packet->iSize = static_cast<int>(bytes.size());
  packet->pts = pts;
  return packet;
}

DemuxPacket* cPacketSource::ReadRds(bool& pending)
{
  DemuxPacket* rdsPacket = nullptr;
  pending = false;
  TakeUECPData([this, &rdsPacket, &pending](const std::vector<uint8_t>& bytes) {
    rdsPacket = RdsPacket(bytes, m_NextTimestamp, pending);
    return rdsPacket != nullptr;
  });
  return rdsPacket;
}

DemuxPacket* cPacketSource::ReadAudio()
{
  const int audioStreamId = m_Streams.GetStreamId(AUDIO_STREAM_ID);
  if (audioStreamId < 0 || !m_Input.CanDecode(m_Input.context))
  {
    AddonLog(ADDON::LOG_DEBUG, "%s", "radio audio stream id not found");
    return nullptr;
  }

  std::vector<ComplexType> block;
  if (!m_Input.TakeBlock(m_Input.context, block))
    return nullptr;

  // The payload holds as many floats as the block has samples times two, which bounds the
  // decoder's output. Without a packet the block is lost.
  const size_t bytes = block.size() * sizeof(ComplexType);
  DemuxPacket* packet = PVR ? PVR->AllocateDemuxPacket(static_cast<int>(bytes)) : nullptr;
  if (!packet)
    return nullptr;
  if (!packet->pData)
  {
    packet->iSize = 0;
    packet->iStreamId = audioStreamId;
    packet->pts = m_NextTimestamp;
    packet->duration = 0.0;
    return packet;
  }

  float* out = reinterpret_cast<float*>(packet->pData);
  const unsigned int floats = m_Input.Decode(m_Input.context, block, out);

  const double duration = floats * 1000000.0 * 0.5 / AUDIO_RATE;
  packet->iStreamId = m_Streams.GetStreamId(AUDIO_STREAM_ID);
  packet->iSize = static_cast<int>(floats * sizeof(float));
  packet->duration = duration;
  packet->pts = m_NextTimestamp;
  m_NextTimestamp += duration;
  return packet;
}

// ---- time-shift buffer ------------------------------------------------------------------------

bool cPacketSource::WaitReadable(const std::function<bool()>& ready, bool forRecord)
{
  const uint32_t interrupts = m_Interrupts.load(std::memory_order_relaxed);
  for (uint32_t waited = 0; !ready(); waited += READ_STEP_MS)
  {
    if (waited >= READ_WAIT_MS || m_Interrupts.load(std::memory_order_relaxed) != interrupts)
      return false;
    // Woken early by the record's append; otherwise a plain step.
    m_Ring->WaitFor(forRecord ? m_ReadSequence : UINT64_MAX, READ_STEP_MS);
  }
  return true;
}

DemuxPacket* cPacketSource::ReadBuffered()
{
  PLATFORM::CLockObject lock(m_ReadLock);
  if (!m_Replay.empty())
  {
    bool pending = false;
    DemuxPacket* packet = RdsPacket(m_Replay, m_ReplayPts, pending);
    if (packet)
      m_Replay.clear();
    return packet;
  }
  if (!WaitReadable([this] { return !m_Paused.load(std::memory_order_relaxed); }, false))
    return nullptr;

  // A record that leaves the ring while it is read is looked at again (the read position is
  // then before the buffer); a file that cannot be read gives no packet.
  for (int attempt = 0; attempt < 3; ++attempt)
  {
    if (m_Ring->HasFailed() && m_ReadSequence >= m_Ring->EndSequence())
    {
      // The buffer went off (its line is logged): live goes on without it, from the packet
      // the producer would have written next.
      m_Producer->Stop();
      m_Shifting.store(false, std::memory_order_relaxed);
      m_NextTimestamp = m_Producer->NextTimestamp();
      m_StreamChangePending.store(true, std::memory_order_relaxed);
      return ReadMarker();
    }
    if (m_ReadSequence < m_Ring->FirstSequence())
    {
      // Paused (or behind) longer than the buffer holds: on from its oldest packet.
      cTimeshiftRing::sRecord first, last;
      if (m_Ring->GetAudioRange(first, last))
        JumpTo(first.sequence, 0, first.pts);
      else
        JumpTo(m_Ring->EndSequence(), 0, m_Producer->NextTimestamp());
      return ReadMarker();
    }
    if (!WaitReadable(
          [this] {
            return m_ReadSequence < m_Ring->EndSequence() || m_Producer->InputEnded() ||
                   m_Ring->HasFailed();
          },
          true))
      return nullptr;
    cTimeshiftRing::sRecord record;
    if (!m_Ring->GetRecord(m_ReadSequence, record))
    {
      if (m_ReadSequence >= m_Ring->EndSequence() && !m_Ring->HasFailed())
        return nullptr;  // the input has ended
      continue;
    }

    const uint32_t bytes = record.bytes - m_ReadSkip;
    if (record.kind == cTimeshiftRing::eRds)
    {
      std::vector<uint8_t> rds(bytes);
      if (!m_Ring->ReadPayload(record, m_ReadSkip, rds.data(), bytes))
        continue;
      bool pending = false;
      DemuxPacket* packet = RdsPacket(rds, record.pts, pending);
      if (packet)
        ++m_ReadSequence;
      return packet;
    }

    const int audioStreamId = m_Streams.GetStreamId(AUDIO_STREAM_ID);
    if (audioStreamId < 0)
    {
      AddonLog(ADDON::LOG_DEBUG, "%s", "radio audio stream id not found");
      return nullptr;
    }
    const uint32_t samples = bytes / sizeof(int16_t);
    if (m_Pcm.size() < samples)
      m_Pcm.resize(samples);
    if (!m_Ring->ReadPayload(record, m_ReadSkip, m_Pcm.data(), bytes))
      continue;
    DemuxPacket* packet =
      PVR ? PVR->AllocateDemuxPacket(static_cast<int>(samples * sizeof(float))) : nullptr;
    if (!packet)
      return nullptr;  // the position stays: nothing is lost
    // Whole frames: a packet is entered and left at a frame.
    const uint32_t skippedFrames = m_ReadSkip / cTimeshiftRing::BYTES_PER_FRAME;
    const uint32_t frames = samples / 2;
    const double skipped = FramesToTime(static_cast<double>(skippedFrames));
    const double duration = FramesToTime(static_cast<double>(frames));
    packet->iStreamId = audioStreamId;
    packet->pts = record.pts + skipped;
    packet->duration = duration;
    if (packet->pData)
    {
      float* out = reinterpret_cast<float*>(packet->pData);
      for (uint32_t i = 0; i < samples; ++i)
        out[i] = static_cast<float>(m_Pcm[i] * PCM_SCALE);
      packet->iSize = static_cast<int>(samples * sizeof(float));
    }
    else
      packet->iSize = 0;
    ++m_ReadSequence;
    m_ReadSkip = 0;
    m_ReadPts.store(record.pts + skipped + duration, std::memory_order_relaxed);
    m_ReadWallTime.store(record.wallTime, std::memory_order_relaxed);
    return packet;
  }
  return nullptr;
}

void cPacketSource::JumpTo(uint64_t sequence, uint32_t skip, double pts)
{
  m_ReadSequence = sequence;
  m_ReadSkip = skip;
  m_ReadPts.store(pts, std::memory_order_relaxed);
  cTimeshiftRing::sRecord record;
  m_ReadWallTime.store(m_Ring->GetRecord(sequence, record) ? record.wallTime : 0.0,
                       std::memory_order_relaxed);
  m_StreamChangePending.store(true, std::memory_order_relaxed);

  // The RDS of the moment landed on: the frames framed before it, newest last, as far back
  // as fits one packet (each record holds whole frames).
  std::vector<cTimeshiftRing::sRecord> frames;
  size_t total = 0;
  for (uint64_t s = sequence; s-- > m_Ring->FirstSequence();)
  {
    if (!m_Ring->GetRecord(s, record))
      break;
    if (record.kind != cTimeshiftRing::eRds)
      continue;
    if (total + record.bytes > MAX_REPLAY_BYTES)
      break;
    total += record.bytes;
    frames.push_back(record);
  }
  m_Replay.clear();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
  {
    const size_t at = m_Replay.size();
    m_Replay.resize(at + it->bytes);
    if (!m_Ring->ReadPayload(*it, 0, m_Replay.data() + at, it->bytes))
      m_Replay.resize(at);
  }
  m_ReplayPts = pts;
}

void cPacketSource::Pause(bool paused)
{
  if (!m_Shifting.load(std::memory_order_relaxed))
    return;
  m_Paused.store(paused, std::memory_order_relaxed);
  m_Interrupts.fetch_add(1, std::memory_order_relaxed);
}

bool cPacketSource::Seek(int timeMs, bool /*backwards*/, double* startPts)
{
  if (!m_Shifting.load(std::memory_order_relaxed))
    return false;
  m_Interrupts.fetch_add(1, std::memory_order_relaxed);
  PLATFORM::CLockObject lock(m_ReadLock);
  const double target = 1000.0 * timeMs;
  cTimeshiftRing::sRecord first, last, found;
  double landed = 0.0;
  if (!m_Ring->GetAudioRange(first, last) || target >= last.pts + last.duration)
  {
    // Live: the packet produced next.
    landed = m_Producer->NextTimestamp();
    JumpTo(m_Ring->EndSequence(), 0, landed);
    // (Anything framed after the newest packet goes out with the next one.)
  }
  else if (target <= first.pts || !m_Ring->FindAudio(target, found))
  {
    landed = first.pts;
    JumpTo(first.sequence, 0, landed);
  }
  else
  {
    // To the frame: a packet is entered where the time asked lies.
    const double frames = std::floor((target - found.pts) * AUDIO_RATE / 1000000.0 + 0.5);
    const uint32_t framesHeld = found.bytes / cTimeshiftRing::BYTES_PER_FRAME;
    const double lastFrame = static_cast<double>(framesHeld) - 1.0;
    const double frame = frames < 0.0 ? 0.0 : (frames > lastFrame ? lastFrame : frames);
    landed = found.pts + FramesToTime(frame);
    JumpTo(found.sequence, static_cast<uint32_t>(frame) * cTimeshiftRing::BYTES_PER_FRAME, landed);
  }
  if (startPts)
    *startPts = landed;
  return true;
}

time_t cPacketSource::GetPlayingTime() const
{
  if (!m_Shifting.load(std::memory_order_relaxed))
    return 0;
  const double wall = m_ReadWallTime.load(std::memory_order_relaxed);
  return wall > 0.0 ? static_cast<time_t>(wall) : time(nullptr);
}

time_t cPacketSource::GetBufferTimeStart() const
{
  if (!m_Shifting.load(std::memory_order_relaxed))
    return 0;
  cTimeshiftRing::sRecord first, last;
  return m_Ring->GetAudioRange(first, last) ? static_cast<time_t>(first.wallTime) : time(nullptr);
}

time_t cPacketSource::GetBufferTimeEnd() const
{
  if (!m_Shifting.load(std::memory_order_relaxed))
    return 0;
  cTimeshiftRing::sRecord first, last;
  return m_Ring->GetAudioRange(first, last) ? static_cast<time_t>(last.wallTime) : time(nullptr);
}

bool cPacketSource::IsTimeshifting() const
{
  if (!m_Shifting.load(std::memory_order_relaxed))
    return false;
  if (m_Paused.load(std::memory_order_relaxed))
    return true;
  return m_Producer->NextTimestamp() - m_ReadPts.load(std::memory_order_relaxed) > BEHIND_LIVE;
}

// ---- UECP buffer -------------------------------------------------------------------------------

bool cPacketSource::AddUECPDataFrame(const unsigned char* frame, unsigned int length)
{
  if (!frame && length > 0)
    return false;
  PLATFORM::CLockObject lock(m_UecpLock);
  if (m_UecpPending.size() > MAX_UECP_PENDING)
    return false;
  m_UecpPending.push_back(0xFE);
  for (unsigned int i = 0; i < length; ++i)
  {
    const uint8_t byte = frame[i];
    if (byte >= 0xFD)
    {
      // 0xFD, 0xFE and 0xFF are sent as 0xFD followed by 0, 1 or 2.
      m_UecpPending.push_back(0xFD);
      m_UecpPending.push_back(static_cast<uint8_t>(byte - 0xFD));
    }
    else
      m_UecpPending.push_back(byte);
  }
  m_UecpPending.push_back(0xFF);
  return true;
}

bool cPacketSource::TakeUECPData(const std::function<bool(const std::vector<uint8_t>&)>& consume)
{
  PLATFORM::CLockObject lock(m_UecpLock);
  if (m_UecpPending.empty() || !consume(m_UecpPending))
    return false;
  m_UecpPending.clear();
  return true;
}

size_t cPacketSource::GetPendingUECPSize()
{
  PLATFORM::CLockObject lock(m_UecpLock);
  return m_UecpPending.size();
}
