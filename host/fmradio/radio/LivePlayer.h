#pragma once
// One live channel played through the add-on as a host plays it: the host's demux thread
// (VantrelHost::cDemuxReader) reads packets; audio goes to an audio writer and a tone meter,
// the RDS bytes through the UECP parser into the station information; the signal status is
// polled after each second of audio. Run() returns when the audio limit is reached, a stop is
// requested (Ctrl-C), writing fails or the device delivers nothing any more; Close() ends the
// stream (the add-on closes the dongle).
//
// Packets arrive on the demux thread; the handlers are called on the thread that runs Run().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "AlsaOutput.h"
#include "AudioWriter.h"
#include "DemuxReader.h"
#include "HostRecorder.h"
#include "ToneMeter.h"
#include "UecpParser.h"
#include "UecpStationInfo.h"

namespace VantrelFm
{
// The signal status as the add-on reported it, with the numbers read from its text.
struct sStatusReport
{
  bool answered = false;  // SignalStatus returned success
  double time = 0.0;      // seconds of audio played when it was asked
  std::string adapter;    // device name
  std::string text;       // "Freq.=...MHz - Stereo - IF=...dB  BB=...dB  Audio=...dB  CNR=...dB"
  std::string station;    // RDS station name (provider name), may be empty
  bool parsed = false;    // the text had the expected form
  double tunerMHz = 0.0;  // the carrier received as measured, or the frequency tuned
  bool stereo = false;
  double ifDb = 0.0;
  double bbDb = 0.0;
  double audioDb = 0.0;
  double cnrDb = -100.0;  // carrier-to-noise estimate, when the text tells it
  int32_t signal = 0;     // signal strength field
  int32_t snr = 0;        // signal-to-noise field

  // Reads the numbers out of `text`.
  bool Parse();
  // {"event":"status", "time", "stereo", "if_db", ...}; levels that are not finite are null.
  nlohmann::ordered_json Json() const;
};

struct sRdsEvent
{
  double time = 0.0;
  uint8_t element = 0;
  RdsStationInfo info;  // everything known after this element
};

class cLivePlayer
{
public:
  enum eEnd
  {
    eLimitReached,
    eStopRequested,
    eWriteFailed,
    eNoData,
  };

  struct sHandlers
  {
    std::function<void(const sStatusReport&)> status;
    std::function<void(const sRdsEvent&)> rds;
    std::function<void(double audioSeconds)> progress;  // a few times a second
    std::function<void()> tick;                         // each time Run wakes (keys)
  };

  cLivePlayer(const PVRClient& pvr, VantrelHost::cHostRecorder& host);
  ~cLivePlayer();  // closes
  cLivePlayer(const cLivePlayer&) = delete;
  cLivePlayer& operator=(const cLivePlayer&) = delete;

  // Where audio goes (not owned; may be null), a tone meter (not owned; may be null), and how
  // much audio to play (0: until stopped).
  void SetWriter(cAudioWriter* writer) { m_Writer = writer; }
  // The sound card (not owned; may be null). When it fails for good the play goes on without.
  void SetSound(cAlsaOutput* sound) { m_Sound = sound; }
  void SetToneMeter(cToneMeter* meter) { m_Meter = meter; }
  // May be called while it runs (a pipe's length is known once it has ended).
  void SetLimit(double seconds);
  // Audio frames dropped at the start, before anything is written or counted.
  void SetLeadIn(uint64_t frames) { m_LeadInFrames = frames; }
  // Sees every stretch of audio that is written (on the demux thread; may be empty).
  void SetAudioTap(std::function<void(const float* samples, size_t frames)> tap)
  {
    m_AudioTap = std::move(tap);
  }
  // Seconds without any audio after which Run gives up (default 10).
  void SetNoDataTimeout(double seconds) { m_NoDataTimeout = seconds; }
  // Seconds of audio between status polls (default 1).
  void SetStatusInterval(double seconds) { m_StatusInterval = seconds; }

  // OpenLiveStream; false when the add-on refuses.
  bool Open(const PVR_CHANNEL& channel);
  // Starts the demux thread (Open first); Run does it too.
  void Start();
  eEnd Run(const sHandlers& handlers, const std::function<bool()>& stopRequested);
  // Stops the demux thread and closes the stream (nothing when the read is stuck).
  void Close();
  // After Run: the add-on's read did not return (the device delivers nothing it accepts). The
  // stream cannot be closed then; the program has to end with _exit.
  bool ReadStuck() const { return m_ReadStuck; }

  // One SignalStatus call now.
  sStatusReport PollStatus() const;

  // ---- time shift (when the add-on keeps a buffer) ----
  bool CanTimeshift() const;
  void Pause(bool paused);
  bool IsPaused() const;
  // Moves the playing position by `seconds` (back when negative), or to live; false when the
  // add-on refuses.
  bool Skip(double seconds);
  bool GoLive();
  double SecondsBehindLive() const;

  double AudioSeconds() const;
  uint64_t Frames() const { return m_Frames.load(); }
  const std::string& WriteError() const { return m_WriteError; }
  // Why the sound stopped ("" while it plays or when there is none).
  std::string SoundError() const;
  // Station information so far (copied under the lock).
  RdsStationInfo Rds() const;
  uint64_t RdsFramesAccepted() const;
  uint64_t RdsFramesRejected() const;  // CRC and framing errors

private:
  void OnPacket(const VantrelHost::sDemuxPacket& packet);

  const PVRClient& m_Pvr;
  std::unique_ptr<VantrelHost::cDemuxReader> m_Demux;
  bool m_Open = false;
  bool m_ReadStuck = false;
  cAudioWriter* m_Writer = nullptr;
  cAlsaOutput* m_Sound = nullptr;
  std::atomic<bool> m_SoundFailed{false};
  std::string m_SoundError;  // written once, before m_SoundFailed is set
  cToneMeter* m_Meter = nullptr;
  std::atomic<uint64_t> m_LimitFrames{0};
  uint64_t m_LeadInFrames = 0;
  uint64_t m_LeadInDropped = 0;  // demux thread
  std::function<void(const float*, size_t)> m_AudioTap;
  double m_NoDataTimeout = 10.0;
  double m_StatusInterval = 1.0;

  mutable std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::atomic<uint64_t> m_Frames{0};
  uint64_t m_PacketFrames = 0;  // audio frames received (demux thread), also past the limit
  bool m_FollowsConsumer = false;
  std::atomic<bool> m_LimitReached{false};
  std::atomic<bool> m_WriteFailed{false};
  std::string m_WriteError;  // written once, before m_WriteFailed is set
  cUecpParser m_Parser;
  cUecpStationInfo m_Station;
  std::deque<sRdsEvent> m_Events;
};
}  // namespace VantrelFm
