#pragma once
// The demux output of a live channel: the packets the host's demux reads take (the
// stream-change marker, RDS as UECP frames, decoded audio), their timestamps, and the UECP
// buffer that collects the RDS group decoder's frames until the next RDS packet. The samples
// and their decoding come from the live side through the callbacks of sInput, so the packet
// source is built and tested without a dongle.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "ComplexType.h"
#include "OmbixPvrTypes.h"
#include "OmbixStreamProperties.h"
#include "Platform.h"

class cPacketSource
{
public:
  static constexpr unsigned int MAX_UECP_PENDING = 16384;
  static constexpr double FIRST_TIMESTAMP = 1000000.0;
  static constexpr double AUDIO_RATE = 48000.0;
  // Physical ids of the two streams.
  static constexpr uint32_t AUDIO_STREAM_ID = 1;
  static constexpr uint32_t RDS_STREAM_ID = 2;

  // What the live side gives: whether it can decode now (a decoder exists), the next block of
  // samples (waiting for it; false once the input has ended) and the decode of a block into
  // interleaved stereo floats (room for two per sample; the result is the float count).
  struct sInput
  {
    void* context = nullptr;
    bool (*CanDecode)(void* context) = nullptr;
    bool (*TakeBlock)(void* context, std::vector<ComplexType>& block) = nullptr;
    unsigned int (*Decode)(void* context, std::vector<ComplexType>& block, float* out) = nullptr;
  };

  cPacketSource(const ADDON::OmbixStreamProperties& streams, const sInput& input);
  virtual ~cPacketSource();
  cPacketSource(const cPacketSource&) = delete;
  cPacketSource& operator=(const cPacketSource&) = delete;

  // A new stream (open or switch): the timestamps start again at FIRST_TIMESTAMP and the next
  // read hands out the stream-change marker.
  void Restart();
  bool IsStreamChangePending() const
  {
    return m_StreamChangePending.load(std::memory_order_relaxed);
  }

  // Demux thread: one packet, or null when there is none.
  DemuxPacket* Read();

  // ---- UECP buffer (RDS group decoder in, RDS packets out) ----
  // Frames one UECP frame (address bytes to CRC): start byte, stuffed bytes, stop byte. False
  // when the frame is dropped (more than MAX_UECP_PENDING bytes pending).
  bool AddUECPDataFrame(const unsigned char* frame, unsigned int length);
  // Under the UECP lock: when bytes are pending, hands all of them to `consume`; when it
  // returns true they are removed. Returns whether bytes were consumed.
  bool TakeUECPData(const std::function<bool(const std::vector<uint8_t>&)>& consume);
  size_t GetPendingUECPSize();

private:
  DemuxPacket* ReadMarker();
  // The pending UECP bytes as an RDS packet; `pending` tells whether there were any.
  DemuxPacket* ReadRds(bool& pending);
  DemuxPacket* ReadAudio();

  const ADDON::OmbixStreamProperties& m_Streams;
  const sInput m_Input;
  std::atomic<bool> m_StreamChangePending{false};
  double m_NextTimestamp = FIRST_TIMESTAMP;
  PLATFORM::CMutex m_UecpLock;
  std::vector<uint8_t> m_UecpPending;
};
