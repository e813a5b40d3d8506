#pragma once
// The host's demux side of a live channel: a thread that calls DemuxRead in a loop, reads the
// stream properties again after each stream-change marker (stream id -11), sorts the packets
// by the codec of their stream (audio "pcm_f32le", RDS), copies what they carry and gives each
// packet back to the host stand-in, which frees it.
//
// Like a host, the reader never lets a stream call (open, switch, close, abort) run while a
// read is in progress: the calls made through OpenLiveStream, SwitchChannel, CloseLiveStream,
// DemuxAbort or Serialised() wait for the current read to end and hold the next one back.
//
//   VantrelHost::cAddonLoader addon;
//   addon.Create(folder);
//   VantrelHost::cDemuxReader demux(addon.Pvr());
//   demux.OpenLiveStream(channel);
//   demux.Start();                                           // the demux thread
//   demux.WaitFor([](const auto& p) { return p.size() > 20; }, std::chrono::seconds(10));
//   for (const VantrelHost::sDemuxPacket& packet : demux.Packets()) ...
//   demux.Stop();
//   demux.CloseLiveStream();
//
// Without the thread, ReadOnce() makes one read on the calling thread.
//
// Time shift as a media center drives it: Pause(true) calls PauseStream and stops the reads
// until Pause(false); SeekTime runs between reads, like the other stream calls, and the
// playing position then follows the pts it lands on. Every such call is recorded.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "HostRecorder.h"
#include "OmbixPvrTypes.h"

namespace VantrelHost
{
enum eDemuxPacketKind
{
  eDemuxStreamChange,  // the marker: stream id -11, no payload
  eDemuxAudio,         // a stream of codec type audio: payload of 32-bit floats
  eDemuxRds,           // a stream of codec type RDS: UECP bytes
  eDemuxOther          // any other stream id (not in the stream list last read)
};

struct sTimeshiftCall
{
  enum eKind
  {
    ePause,
    eResume,
    eSeek
  } kind = ePause;
  int timeMs = 0;  // seek: the time asked (pts in milliseconds)
  bool backwards = false;
  bool result = false;
  double startPts = 0.0;  // seek: where it landed
  std::chrono::steady_clock::time_point when;
};

struct sDemuxPacket
{
  uint64_t sequence = 0;  // position among the packets this reader received (from 0)
  eDemuxPacketKind kind = eDemuxOther;
  int32_t streamId = 0;
  int32_t size = 0;  // payload size the packet claims, in bytes
  double pts = 0.0;
  double dts = 0.0;
  double duration = 0.0;
  std::vector<float> samples;  // audio: the payload as floats, left and right interleaved
  std::vector<uint8_t> bytes;  // RDS and other streams: the payload
  // Stream change: what GetStreamProperties returned right after the marker.
  PVR_ERROR propertiesResult = PVR_ERROR_NO_ERROR;
  std::vector<ADDON::OmbixPvrStream> streams;
};

class cDemuxReader
{
public:
  // `pvr` is the add-on's function table; `host` frees the packets.
  explicit cDemuxReader(const PVRClient& pvr, cHostRecorder& host = cHostRecorder::Instance());
  ~cDemuxReader();  // stops the thread
  cDemuxReader(const cDemuxReader&) = delete;
  cDemuxReader& operator=(const cDemuxReader&) = delete;

  // ---- the demux thread ----
  void Start();
  // Ends the thread after the read in progress (DemuxRead itself may take a while).
  void Stop();
  // The same, waiting at most `limit` for the read in progress: false (the thread still in the
  // add-on's DemuxRead, which may never return when the device delivers nothing) when it did not
  // end in time. The reader must then outlive the process: only _exit remains.
  bool Stop(std::chrono::milliseconds limit);
  bool IsRunning() const { return m_Thread.joinable(); }
  // One read on the calling thread; the packet, or nothing for a null read. Not while the
  // thread runs.
  std::optional<sDemuxPacket> ReadOnce();
  // Pause of the thread after a null read (default 5 ms), as a host does not spin.
  void SetIdleWait(std::chrono::milliseconds wait) { m_IdleWaitMs.store(wait.count()); }

  // ---- stream calls, never during a read ----
  bool OpenLiveStream(const PVR_CHANNEL& channel);
  bool SwitchChannel(const PVR_CHANNEL& channel);
  void CloseLiveStream();
  void DemuxAbort();
  // Any other call that must not overlap a read.
  void Serialised(const std::function<void()>& call);

  // ---- time shift ----
  bool CanPauseStream() const { return m_Pvr.CanPauseStream && m_Pvr.CanPauseStream(); }
  bool CanSeekStream() const { return m_Pvr.CanSeekStream && m_Pvr.CanSeekStream(); }
  void Pause(bool paused);
  bool IsPaused() const;
  // SeekTime between reads; `startPts` (may be null) gets the pts it landed on.
  bool SeekTime(int timeMs, bool backwards, double* startPts = nullptr);
  // The pts just after the last audio packet received (where playing goes on), 0 before one.
  double PlayingPts() const;
  // How far behind live it plays, from the add-on's wall-clock times (0 when live).
  double SecondsBehindLive() const;
  std::vector<sTimeshiftCall> TimeshiftCalls() const;

  // ---- what was received ----
  // Keeps every packet (default); without, packets only reach the callback and the counters.
  void SetKeepPackets(bool keep);
  // Called on the reading thread for each packet, before it is kept.
  void SetPacketCallback(std::function<void(const sDemuxPacket&)> callback);
  std::vector<sDemuxPacket> Packets() const;
  // The packets kept so far, removed from the reader.
  std::vector<sDemuxPacket> TakePackets();
  void ClearPackets();
  // Waits until `done` holds for the packets kept, or the time is over; true when it held.
  bool WaitFor(const std::function<bool(const std::vector<sDemuxPacket>&)>& done,
               std::chrono::milliseconds timeout) const;
  // The stream list read after the last marker.
  std::vector<ADDON::OmbixPvrStream> Streams() const;
  uint64_t PacketsRead() const { return m_PacketsRead.load(); }
  uint64_t NullReads() const { return m_NullReads.load(); }

  // Audio samples of a run of packets, concatenated (left and right interleaved).
  static std::vector<float> AudioSamples(const std::vector<sDemuxPacket>& packets);
  // RDS bytes of a run of packets, concatenated.
  static std::vector<uint8_t> RdsBytes(const std::vector<sDemuxPacket>& packets);

private:
  void Loop();
  // One DemuxRead with its stream-property read; the caller holds the read slot.
  std::optional<sDemuxPacket> ReadPacket();
  void Deliver(sDemuxPacket packet);

  const PVRClient& m_Pvr;
  cHostRecorder& m_Host;

  // The read slot: a read runs only while no stream call waits or runs.
  mutable std::mutex m_SlotLock;
  std::condition_variable m_SlotChanged;
  bool m_Reading = false;
  int m_CallsWaiting = 0;
  bool m_StopRequested = false;
  bool m_Paused = false;

  std::thread m_Thread;
  std::atomic<long long> m_IdleWaitMs{5};

  mutable std::mutex m_DataLock;
  mutable std::condition_variable m_DataChanged;
  std::vector<sDemuxPacket> m_Packets;
  std::vector<ADDON::OmbixPvrStream> m_Streams;
  bool m_KeepPackets = true;
  std::function<void(const sDemuxPacket&)> m_Callback;
  uint64_t m_NextSequence = 0;
  std::atomic<uint64_t> m_PacketsRead{0};
  std::atomic<uint64_t> m_NullReads{0};
  double m_PlayingPts = 0.0;  // data lock
  std::vector<sTimeshiftCall> m_TimeshiftCalls;
};
}  // namespace VantrelHost
