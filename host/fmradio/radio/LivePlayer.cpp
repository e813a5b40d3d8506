/*
 * Plays one channel with two threads: the demux thread pushes packets into OnPacket, while the
 * thread in Run watches, reports and decides when to end. OnPacket trims the audio to the lead-in
 * and the limit, hands it to the outputs and counts it; RDS bytes become events in a queue that
 * Run drains. The threads share atomic counters and flags, and m_Lock guards the parser, the
 * station information and the queue. Outputs, lead-in and audio tap are plain members, so they
 * have to be set before the thread starts, and Open has to come before Start or Run.
 */
#include "LivePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "SignalPoller.h"
#include "replay/ReplayControl.h"

namespace VantrelFm
{
using VantrelHost::sDemuxPacket;

namespace
{
// Bounds how long Run sleeps when no packet arrives, which keeps key handling, stop requests and
// the no-data check going on a silent device.
const auto WAKE_INTERVAL = std::chrono::milliseconds(50);
const double PROGRESS_INTERVAL = 0.25;  // seconds of wall time
const double FRAMES_PER_SECOND = cAudioWriter::SAMPLE_RATE;
// How long the end of a play waits for the add-on's read in progress; a healthy read returns
// within half a second (its wait for data) plus the decoding of one block.
const auto READ_END_LIMIT = std::chrono::milliseconds(800);
}  // namespace

// Scans into locals first, so a text of another form leaves the numeric members as they were. A
// space in the pattern matches any run of spaces, including the double ones in the status text.
bool sStatusReport::Parse()
{
  char mode[16] = {0};
  double tuner = 0.0;
  double ifLevel = 0.0;
  double bbLevel = 0.0;
  double audioLevel = 0.0;
  double cnr = -100.0;
  const int fields =
    sscanf(text.c_str(), "Freq.=%lfMHz - %15s - IF=%lfdB BB=%lfdB Audio=%lfdB CNR=%lfdB", &tuner,
           mode, &ifLevel, &bbLevel, &audioLevel, &cnr);
  // The CNR part is optional: a text that ends after the audio level gives 5 fields and is
  // accepted with cnrDb at -100, which Json takes as "not told" and leaves out.
  parsed = fields >= 5;
  if (!parsed)
    return false;
  cnrDb = fields == 6 && std::isfinite(cnr) ? cnr : -100.0;
  tunerMHz = tuner;
  stereo = std::string(mode) == "Stereo";
  ifDb = ifLevel;
  bbDb = bbLevel;
  audioDb = audioLevel;
  return true;
}

nlohmann::ordered_json sStatusReport::Json() const
{
  auto number = [](double value) {
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json json;
  json["event"] = "status";
  json["time"] = std::round(time * 1000.0) / 1000.0;
  json["answered"] = answered;
  if (!answered)
    return json;
  json["adapter"] = adapter;
  json["status"] = text;
  if (!station.empty())
    json["station"] = station;
  if (parsed)
  {
    json["tuner_mhz"] = tunerMHz;
    json["stereo"] = stereo;
    json["if_db"] = number(ifDb);
    json["bb_db"] = number(bbDb);
    json["audio_db"] = number(audioDb);
    if (cnrDb > -100.0)
      json["cnr_db"] = cnrDb;
  }
  json["signal"] = signal;
  json["snr"] = snr;
  return json;
}

cLivePlayer::cLivePlayer(const PVRClient& pvr, VantrelHost::cHostRecorder& host)
  : m_Pvr(pvr),
    m_Demux(new VantrelHost::cDemuxReader(pvr, host))
{
  m_Demux->SetKeepPackets(false);
  m_Demux->SetPacketCallback([this](const sDemuxPacket& packet) { OnPacket(packet); });
}

cLivePlayer::~cLivePlayer() { Close(); }

// Zero means no limit, and 0.4 of a frame would round to just that, hence the minimum of 1. A
// limit set during the play takes effect with the next audio packet.
void cLivePlayer::SetLimit(double seconds)
{
  // A limit shorter than one frame is one frame, not none.
  m_LimitFrames =
    seconds > 0.0
      ? std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(seconds * FRAMES_PER_SECOND)))
      : 0;
}

bool cLivePlayer::Open(const PVR_CHANNEL& channel)
{
  // With the replay device, the air never runs more than a few buffers ahead of the audio that
  // came out, so that nothing is dropped however fast it is paced (a real dongle is not paced).
  m_FollowsConsumer = cReplayControl::FollowConsumer(true);
  m_Open = m_Demux->OpenLiveStream(channel);
  return m_Open;
}

void cLivePlayer::Start()
{
  if (m_Open)
    m_Demux->Start();
}

// The thread stops first: OnPacket reads m_FollowsConsumer without a lock, and the stream must not
// be closed under a read. Pacing is undone even after a refused Open, because Open asks for it
// before it opens the stream.
void cLivePlayer::Close()
{
  if (m_ReadStuck)
    return;
  m_Demux->Stop();
  if (m_FollowsConsumer)
  {
    cReplayControl::FollowConsumer(false);
    m_FollowsConsumer = false;
  }
  if (m_Open)
  {
    m_Demux->CloseLiveStream();
    m_Open = false;
  }
}

double cLivePlayer::AudioSeconds() const
{
  return static_cast<double>(m_Frames.load()) / FRAMES_PER_SECOND;
}

std::string cLivePlayer::SoundError() const { return m_SoundFailed ? m_SoundError : std::string(); }

RdsStationInfo cLivePlayer::Rds() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Station.Info();
}

uint64_t cLivePlayer::RdsFramesAccepted() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Parser.FramesAccepted();
}

uint64_t cLivePlayer::RdsFramesRejected() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Parser.CrcErrors() + m_Parser.MalformedFrames();
}

sStatusReport cLivePlayer::PollStatus() const
{
  const VantrelHost::sSignalReport answer = VantrelHost::cSignalPoller::Poll(m_Pvr);
  sStatusReport report;
  report.time = AudioSeconds();
  report.answered = answer.result == PVR_ERROR_NO_ERROR;
  if (!report.answered)
    return report;
  report.adapter = answer.AdapterName();
  report.text = answer.AdapterStatus();
  report.station = answer.ProviderName();
  report.signal = answer.status.iSignal;
  report.snr = answer.status.iSNR;
  report.Parse();
  return report;
}

void cLivePlayer::OnPacket(const sDemuxPacket& packet)
{
  // Packets that still arrive after the limit or a write error are discarded, RDS included, so the
  // frame count Run reports stays final.
  if (m_LimitReached || m_WriteFailed)
    return;
  if (packet.kind == VantrelHost::eDemuxAudio)
  {
    uint64_t frames = packet.samples.size() / 2;
    const float* samples = packet.samples.data();
    // The lead-in may end inside a packet. With 1000 frames to drop and packets of 600, the first
    // goes entirely; the second loses 400 and passes on 200, its pointer moved by 800 floats.
    if (m_LeadInDropped < m_LeadInFrames)
    {
      const uint64_t drop = std::min(frames, m_LeadInFrames - m_LeadInDropped);
      m_LeadInDropped += drop;
      frames -= drop;
      samples += 2 * drop;
    }
    const uint64_t done = m_Frames.load();
    const uint64_t limit = m_LimitFrames.load();
    // With a limit of 1000 and 900 done, a packet of 300 is cut to 100. When the limit was lowered
    // below what is done, the packet gives 0 frames and ends the play.
    if (limit > 0 && done + frames >= limit)
      frames = done < limit ? limit - done : 0;
    // The outputs are called even when nothing is left of the packet, so the tap and the writers
    // have to accept 0 frames.
    if (m_AudioTap)
      m_AudioTap(samples, static_cast<size_t>(frames));
    if (m_Writer && !m_Writer->Write(samples, static_cast<size_t>(frames)))
    {
      m_WriteError = m_Writer->Error();
      m_WriteFailed = true;
    }
    if (m_Sound && !m_SoundFailed && !m_Sound->Write(samples, static_cast<size_t>(frames)))
    {
      m_SoundError = m_Sound->Error();
      m_SoundFailed = true;
    }
    if (m_Meter)
      m_Meter->Add(samples, static_cast<size_t>(frames));
    m_Frames += frames;
    // Pacing counts whole packets, with the lead-in and the part cut at the limit; otherwise the
    // replay would take dropped audio for audio not yet consumed.
    m_PacketFrames += packet.samples.size() / 2;
    if (m_FollowsConsumer)
      cReplayControl::Consumed(static_cast<double>(m_PacketFrames) / FRAMES_PER_SECOND);
    // Set after m_Frames has grown, because Run reads the flag first and then trusts the count.
    if (limit > 0 && m_Frames.load() >= limit)
      m_LimitReached = true;
  }
  else if (packet.kind == VantrelHost::eDemuxRds)
  {
    std::vector<UecpFrame> frames;
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Parser.Feed(packet.bytes.data(), packet.bytes.size(), frames);
    for (const UecpFrame& frame : frames)
    {
      const uint8_t element = m_Station.Apply(frame);
      // Zero from Apply means there is nothing to report. Other elements carry a copy of the whole
      // station information, so a handler needs no lock to read it.
      if (element == 0)
        continue;
      sRdsEvent event;
      event.time = AudioSeconds();
      event.element = element;
      event.info = m_Station.Info();
      m_Events.push_back(std::move(event));
    }
  }
  m_Changed.notify_all();
}

bool cLivePlayer::CanTimeshift() const
{
  return m_Demux->CanPauseStream() && m_Demux->CanSeekStream();
}

void cLivePlayer::Pause(bool paused) { m_Demux->Pause(paused); }

bool cLivePlayer::IsPaused() const { return m_Demux->IsPaused(); }

// PlayingPts is in microseconds and SeekTime takes milliseconds: at 90,000,000 a skip of -30 s
// gives 90,000 - 30,000 = 60,000. The clamp stops at the beginning and keeps the target within an
// int.
bool cLivePlayer::Skip(double seconds)
{
  const double target = m_Demux->PlayingPts() / 1000.0 + seconds * 1000.0;
  return m_Demux->SeekTime(static_cast<int>(std::max(0.0, std::min(target, 2e9))), seconds < 0.0);
}

bool cLivePlayer::GoLive()
{
  // Any time past live lands on live.
  return m_Demux->SeekTime(std::numeric_limits<int>::max(), false);
}

double cLivePlayer::SecondsBehindLive() const { return m_Demux->SecondsBehindLive(); }

cLivePlayer::eEnd cLivePlayer::Run(const sHandlers& handlers,
                                   const std::function<bool()>& stopRequested)
{
  using Clock = std::chrono::steady_clock;
  Start();
  double nextStatus = m_StatusInterval;
  uint64_t lastFrames = m_Frames.load();
  Clock::time_point lastAudio = Clock::now();
  Clock::time_point lastProgress = Clock::now();
  eEnd end = eStopRequested;
  while (true)
  {
    std::deque<sRdsEvent> events;
    {
      std::unique_lock<std::mutex> lock(m_Lock);
      m_Changed.wait_for(lock, WAKE_INTERVAL);
      // Taking the queue by swap lets the handlers run without the lock, so they may call Rds()
      // without a deadlock and do not hold up the demux thread.
      events.swap(m_Events);
    }
    for (const sRdsEvent& event : events)
      if (handlers.rds)
        handlers.rds(event);

    const Clock::time_point now = Clock::now();
    // The flag first: once it is seen, the frame count read after it is the final one.
    const bool limitReached = m_LimitReached;
    const uint64_t frames = m_Frames.load();
    // A pause is no lack of audio.
    if (frames != lastFrames || m_Demux->IsPaused())
    {
      lastFrames = frames;
      lastAudio = now;
    }
    if (handlers.tick)
      handlers.tick();
    const double seconds = static_cast<double>(frames) / FRAMES_PER_SECOND;
    if (seconds + 1e-9 >= nextStatus)
    {
      if (handlers.status)
        handlers.status(PollStatus());
      // Skips the polls that were missed: if 3.2 s have played when the first is due at 1 s, there
      // is one poll and the next is due at 4 s. The interval must be above zero, or this loop does
      // not end.
      while (nextStatus <= seconds + 1e-9)
        nextStatus += m_StatusInterval;
    }
    if (handlers.progress &&
        std::chrono::duration<double>(now - lastProgress).count() >= PROGRESS_INTERVAL)
    {
      lastProgress = now;
      handlers.progress(seconds);
    }

    // Checked before the limit: OnPacket sets m_WriteFailed before m_LimitReached, so a failure on
    // the very last packet is not reported as a completed play.
    if (m_WriteFailed)
    {
      end = eWriteFailed;
      break;
    }
    if (limitReached)
    {
      end = eLimitReached;
      break;
    }
    if (stopRequested && stopRequested())
    {
      end = eStopRequested;
      break;
    }
    if (std::chrono::duration<double>(now - lastAudio).count() >= m_NoDataTimeout)
    {
      end = eNoData;
      break;
    }
  }
  m_ReadStuck = !m_Demux->Stop(READ_END_LIMIT);
  // Elements that arrived with the last packets.
  std::deque<sRdsEvent> events;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    events.swap(m_Events);
  }
  for (const sRdsEvent& event : events)
    if (handlers.rds)
      handlers.rds(event);
  return end;
}
}  // namespace VantrelFm
