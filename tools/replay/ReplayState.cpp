/*
 * Keeps the replay's shared state in one object, reached through locks or atomics. A load parses
 * first, and only a valid scene gets to SetScene, which swaps it in and clears the figures tied to
 * the old one. Pacing has its own lock, so a buffer waiting for the consumer does not hold up
 * scene queries. In WaitForConsumer the delivering thread compares air handed over with air taken,
 * while Consumed, Retuned and FollowConsumer change those totals and wake it.
 */
#include "ReplayState.h"

#include <cstdio>
#include <cstdlib>

cReplayState& cReplayState::Instance()
{
  static cReplayState* instance = new cReplayState();
  return *instance;
}

cReplayState::cReplayState()
{
  const char* path = std::getenv("VANTREL_SCENE");
  if (path != nullptr && *path != '\0' && !LoadFile(path))
    std::fprintf(stderr, "replay device: %s; no dongles present\n", LastError().c_str());
  // An empty scene stands in when nothing was loaded, so Scene() never returns null and callers
  // use it unchecked.
  if (!m_Scene)
    SetScene(nullptr);
}

void cReplayState::SetScene(std::shared_ptr<const cReplayScene> scene)
{
  if (!scene)
    scene = std::make_shared<cReplayScene>();
  double speed = scene->m_Speed;
  // The environment may override the scene's pacing (e.g. to run a demo scene fast).
  const char* envSpeed = std::getenv("VANTREL_REPLAY_SPEED");
  if (envSpeed != nullptr && *envSpeed != '\0')
  {
    char* end = nullptr;
    double v = std::strtod(envSpeed, &end);
    // The whole text must be a number: "2x" leaves end at the x and is ignored, and negative
    // values and NaN fail the last test.
    if (end != envSpeed && *end == '\0' && v >= 0.0)
      speed = v;
  }
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Scene = std::move(scene);
  m_FaultCalls.clear();
  m_Frequencies.clear();
  m_Speed.store(speed);
  // m_DevicesOpen is not reset with these, since handles opened under the earlier scene are still
  // open and count down when closed.
  m_Opens.store(0);
  m_Closes.store(0);
  m_StreamAttempts.store(0);
  m_BuffersDelivered.store(0);
}

bool cReplayState::LoadFile(const std::string& path)
{
  std::string error;
  return Install(cReplayScene::Load(path, error), error);
}

bool cReplayState::LoadJson(const std::string& json)
{
  std::string error;
  return Install(cReplayScene::Parse(json, std::string(), error), error);
}

bool cReplayState::Install(std::shared_ptr<const cReplayScene> scene, const std::string& error)
{
  if (!scene)
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_LastError = error;
    return false;
  }
  SetScene(std::move(scene));
  return true;
}

std::string cReplayState::LastError()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_LastError;
}

std::shared_ptr<const cReplayScene> cReplayState::Scene()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Scene;
}

const char* cReplayState::InternName(const std::string& name)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // Elements of a std::set never move and none is erased here, so the pointer stays valid; equal
  // names share one entry.
  return m_Names.insert(name).first->c_str();
}

int cReplayState::CheckFault(const sReplayFaultRule& rule, const std::string& function,
                             uint32_t dongle)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // The key looks like "rtlsdr_open@1". The count rises whether or not the rule fails the call,
  // and the first call is number 0.
  uint64_t call = m_FaultCalls[function + "@" + std::to_string(dongle)]++;
  return rule.Fails(call) ? rule.code : 0;
}

void cReplayState::RecordFrequency(uint32_t frequency)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // Bounded, so that a long session that retunes often cannot grow it without limit.
  if (m_Frequencies.size() < MAX_HISTORY)
    m_Frequencies.push_back(frequency);
}

std::vector<uint32_t> cReplayState::FrequencyHistory()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Frequencies;
}

void cReplayState::FollowConsumer(bool follow)
{
  std::lock_guard<std::mutex> lock(m_ConsumerLock);
  m_FollowConsumer = follow;
  m_Delivered = 0.0;
  m_Consumed = 0.0;
  m_ConsumedAt = std::chrono::steady_clock::now();
  m_ConsumerChanged.notify_all();
}

void cReplayState::Consumed(double seconds)
{
  std::lock_guard<std::mutex> lock(m_ConsumerLock);
  // The argument is a running total, not an increment; a repeated, smaller or NaN value changes
  // nothing.
  if (!(seconds > m_Consumed))
    return;
  m_Consumed = seconds;
  m_ConsumedAt = std::chrono::steady_clock::now();
  m_ConsumerChanged.notify_all();
}

void cReplayState::Retuned()
{
  std::lock_guard<std::mutex> lock(m_ConsumerLock);
  if (m_Delivered > m_Consumed)
    m_Delivered = m_Consumed;
  m_ConsumedAt = std::chrono::steady_clock::now();
  m_ConsumerChanged.notify_all();
}

void cReplayState::WaitForConsumer(double seconds, double lead,
                                   const std::function<bool()>& cancelled)
{
  const auto STALL = std::chrono::seconds(2);
  const auto CHECK = std::chrono::milliseconds(10);
  std::unique_lock<std::mutex> lock(m_ConsumerLock);
  // With lead 0.5, 1.0 s delivered and 0.5 s consumed, a 0.1 s buffer waits (0.6 > 0.5); once 0.7
  // s is consumed it goes out (0.4).
  while (m_FollowConsumer && m_Delivered + seconds - m_Consumed > lead)
  {
    // Runs with m_ConsumerLock held, so the callback must not call the pacing methods. A cancelled
    // buffer is not counted.
    if (cancelled())
      return;
    if (std::chrono::steady_clock::now() - m_ConsumedAt > STALL)
    {
      // What the consumer had was dropped (a channel switch empties its queue): start over
      // from what it has taken.
      m_Delivered = m_Consumed;
      m_ConsumedAt = std::chrono::steady_clock::now();
      break;
    }
    m_ConsumerChanged.wait_for(lock, CHECK);
  }
  m_Delivered += seconds;
}

void cReplayState::SetFeed(const sReplayFeed& feed)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Feed = feed;
}

sReplayFeed cReplayState::Feed()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Feed;
}
