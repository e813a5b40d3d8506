#pragma once
// The demux output of a live channel: the packets the host's demux reads take (the
// stream-change marker, RDS as UECP frames, decoded audio), their timestamps, and the UECP
// buffer that collects the RDS group decoder's frames until the next RDS packet. The samples
// and their decoding come from the live side through the callbacks of sInput, so the packet
// source is built and tested without a dongle.
//
// With a time-shift buffer (a length above 0) a producer thread decodes the input as it
// comes into a ring file and the reads take the packets from there, at a read position that
// the host pauses and moves (Pause, Seek); each jump is announced with the stream-change
// marker and followed by the RDS of the moment landed on. Without one, each read decodes the
// next block itself.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComplexType.h"
#include "OmbixPvrTypes.h"
#include "OmbixStreamProperties.h"
#include "Platform.h"

class cTimeshiftRing;
class cTimeshiftProducer;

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
    // Makes a waiting TakeBlock (and every one after it) return false at once, or no longer.
    void (*CancelTake)(void* context, bool cancel) = nullptr;
  };
  // Length of the add-on's time-shift buffer unless the host's setting says otherwise (the
  // packet source alone starts without one).
  static constexpr double DEFAULT_BUFFER_SECONDS = 30.0 * 60.0;
  // The read position counts as behind live from this far back (host time base).
  static constexpr double BEHIND_LIVE = 1000000.0;

  cPacketSource(const ADDON::OmbixStreamProperties& streams, const sInput& input);
  virtual ~cPacketSource();
  cPacketSource(const cPacketSource&) = delete;
  cPacketSource& operator=(const cPacketSource&) = delete;

  // The time-shift buffer's length (0: none) and folder, used from the next open on.
  void SetBufferLength(double seconds);
  double GetBufferLength() const { return m_BufferSeconds.load(std::memory_order_relaxed); }
  void SetBufferFolder(const std::string& folder) { m_Folder = folder; }

  // A new stream (open or switch), once the decoder is ready: the timestamps start again at
  // FIRST_TIMESTAMP, the next read hands out the stream-change marker, and a time-shift
  // buffer starts empty (it is created at an open) with its producer running.
  void Restart();
  // Before the live side resets its decoder (a switch): the producer stops.
  void Suspend();
  // Before the live side deletes its decoder (a close): the producer stops, the buffer goes.
  void Stop();
  bool IsStreamChangePending() const
  {
    return m_StreamChangePending.load(std::memory_order_relaxed);
  }

  // Demux thread: one packet, or null when there is none.
  DemuxPacket* Read();

  // ---- the host's time-shift calls (all false or 0 without a buffer) ----
  bool CanTimeshift() const { return m_Shifting.load(std::memory_order_relaxed); }
  // Paused, reads hand out nothing while the buffer goes on filling; resumed, they go on from
  // where they stopped.
  void Pause(bool paused);
  // Moves the read position to `timeMs` (the pts in milliseconds), inside the buffer and never
  // past live; `startPts` gets the pts it lands on.
  bool Seek(int timeMs, bool backwards, double* startPts);
  // Wall-clock times (seconds since the epoch) of the read position and the buffer's ends.
  time_t GetPlayingTime() const;
  time_t GetBufferTimeStart() const;
  time_t GetBufferTimeEnd() const;
  bool IsTimeshifting() const;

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
  DemuxPacket* ReadBuffered();
  // A jump of the read position (under the read lock): the marker, then the RDS framed in the
  // buffer before the landing point.
  void JumpTo(uint64_t sequence, uint32_t skip, double pts);
  DemuxPacket* RdsPacket(const std::vector<uint8_t>& bytes, double pts, bool& pending);
  // Waits while `ready` is false, up to the read wait, in short steps that a pause, a seek
  // or a stop cut short (and, `forRecord`, the append of the record at the read position);
  // the result of `ready`.
  bool WaitReadable(const std::function<bool()>& ready, bool forRecord);

  const ADDON::OmbixStreamProperties& m_Streams;
  const sInput m_Input;
  std::atomic<bool> m_StreamChangePending{false};
  double m_NextTimestamp = FIRST_TIMESTAMP;
  PLATFORM::CMutex m_UecpLock;
  std::vector<uint8_t> m_UecpPending;

  // Time-shift buffer.
  std::atomic<double> m_BufferSeconds{0.0};
  std::string m_Folder;
  double m_OpenSeconds = 0.0;  // the length the ring file was opened for
  std::unique_ptr<cTimeshiftRing> m_Ring;
  std::unique_ptr<cTimeshiftProducer> m_Producer;
  std::atomic<bool> m_Shifting{false};
  std::atomic<bool> m_Paused{false};
  std::atomic<uint32_t> m_Interrupts{0};  // counted by pauses, seeks and stops
  // The read position: a record and the bytes of it already handed out (read lock).
  mutable PLATFORM::CMutex m_ReadLock;
  uint64_t m_ReadSequence = 0;
  uint32_t m_ReadSkip = 0;
  std::atomic<double> m_ReadPts{FIRST_TIMESTAMP};
  std::atomic<double> m_ReadWallTime{0.0};
  std::vector<uint8_t> m_Replay;  // RDS to hand out after a jump's marker
  double m_ReplayPts = 0.0;
  std::vector<int16_t> m_Pcm;
};
