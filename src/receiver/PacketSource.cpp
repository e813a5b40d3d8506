// The demux output: stream-change marker, RDS packets from the UECP buffer, decoded audio, and
// the timestamps they carry.

#include "PacketSource.h"

#include <cstring>

#include "HostGlobals.h"

cPacketSource::cPacketSource(const ADDON::OmbixStreamProperties& streams, const sInput& input)
  : m_Streams(streams),
    m_Input(input)
{
}

cPacketSource::~cPacketSource() = default;

void cPacketSource::Restart()
{
  m_NextTimestamp = FIRST_TIMESTAMP;
  m_StreamChangePending.store(true, std::memory_order_relaxed);
}

DemuxPacket* cPacketSource::Read()
{
  if (m_StreamChangePending.load(std::memory_order_relaxed))
    return ReadMarker();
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

DemuxPacket* cPacketSource::ReadRds(bool& pending)
{
  DemuxPacket* rdsPacket = nullptr;
  pending = false;
  TakeUECPData([this, &rdsPacket, &pending](const std::vector<uint8_t>& bytes) {
    pending = true;
    const int streamId = m_Streams.GetStreamId(RDS_STREAM_ID);
    if (streamId < 0)
    {
      AddonLog(ADDON::LOG_DEBUG, "%s", "rds stream id not found");
      return false;
    }
    DemuxPacket* packet = PVR ? PVR->AllocateDemuxPacket(static_cast<int>(bytes.size())) : nullptr;
    if (!packet)
      return false;
    if (packet->pData)
      memcpy(packet->pData, bytes.data(), bytes.size());
    packet->iStreamId = streamId;
    packet->iSize = static_cast<int>(bytes.size());
    packet->pts = m_NextTimestamp;
    rdsPacket = packet;
    return true;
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
