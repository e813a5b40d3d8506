/*
 * Drives the replay device through C functions looked up by name in the running process, so this
 * code links without the device and still answers when it is absent. Each wrapper resolves its own
 * function when called, and a failed lookup turns into false, zero, an empty result or an error
 * text. Scene loading funnels its result code through one place that fetches the device's last
 * error.
 */
#include "replay/ReplayControl.h"

#include <dlfcn.h>

#include <algorithm>

namespace
{

// Looks up an exported function of the replay device in the running process.
template <typename T>
T* Find(const char* name)
{
  return reinterpret_cast<T*>(dlsym(RTLD_DEFAULT, name));
}

// A missing function is passed in as -1, so both kinds of failure arrive here. The second lookup
// tells them apart: if the error function is missing too, the text says the device is not loaded.
bool Report(int rc, std::string* error)
{
  if (rc == 0)
    return true;
  if (error != nullptr)
  {
    auto* lastError = Find<decltype(vantrel_replay_last_error)>("vantrel_replay_last_error");
    *error = lastError != nullptr ? lastError() : "the replay device is not loaded";
  }
  return false;
}

// T must match the return type of the exported function, because the cast in Find checks nothing.
// A zero can mean a count of zero or an absent device; IsLoaded tells which.
template <typename T>
T Query(const char* name)
{
  auto* f = Find<T(void)>(name);
  return f != nullptr ? f() : T(0);
}

}  // namespace

bool cReplayControl::IsLoaded()
{
  return Find<decltype(vantrel_replay_load_scene)>("vantrel_replay_load_scene") != nullptr;
}

// Names the file that supplies the first rtlsdr_open in the global search order, which shows which
// library calls to it end up in.
std::string cReplayControl::LibraryPath()
{
  void* open = dlsym(RTLD_DEFAULT, "rtlsdr_open");
  Dl_info info;
  if (open == nullptr || dladdr(open, &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  return info.dli_fname;
}

bool cReplayControl::LoadScene(const std::string& path, std::string* error)
{
  auto* load = Find<decltype(vantrel_replay_load_scene)>("vantrel_replay_load_scene");
  return Report(load != nullptr ? load(path.c_str()) : -1, error);
}

bool cReplayControl::LoadSceneJson(const std::string& json, std::string* error)
{
  auto* load = Find<decltype(vantrel_replay_load_scene_json)>("vantrel_replay_load_scene_json");
  return Report(load != nullptr ? load(json.c_str()) : -1, error);
}

// Unloading is the load call with a null path; there is no separate function for it.
bool cReplayControl::Unload()
{
  auto* load = Find<decltype(vantrel_replay_load_scene)>("vantrel_replay_load_scene");
  return load != nullptr && load(nullptr) == 0;
}

void cReplayControl::SetSpeed(double speed)
{
  if (auto* f = Find<decltype(vantrel_replay_set_speed)>("vantrel_replay_set_speed"))
    f(speed);
}

uint32_t cReplayControl::OpenCount() { return Query<uint32_t>("vantrel_replay_open_count"); }

uint32_t cReplayControl::CloseCount() { return Query<uint32_t>("vantrel_replay_close_count"); }

uint32_t cReplayControl::DevicesOpen() { return Query<uint32_t>("vantrel_replay_devices_open"); }

uint32_t cReplayControl::StreamAttempts()
{
  return Query<uint32_t>("vantrel_replay_stream_attempts");
}

uint64_t cReplayControl::BuffersDelivered()
{
  return Query<uint64_t>("vantrel_replay_buffers_delivered");
}

std::vector<uint32_t> cReplayControl::FrequencyHistory()
{
  auto* f = Find<decltype(vantrel_replay_frequency_history)>("vantrel_replay_frequency_history");
  if (f == nullptr)
    return {};
  // The first call, with no buffer, only asks for the count. The history can change before the
  // second call, so the result is cut to the smaller figure: with room for 5 and a reported 7,
  // five entries stay.
  std::vector<uint32_t> history(f(nullptr, 0));
  uint32_t count = f(history.data(), static_cast<uint32_t>(history.size()));
  history.resize(std::min<size_t>(count, history.size()));
  return history;
}

bool cReplayControl::FollowConsumer(bool follow)
{
  auto* f = Find<decltype(vantrel_replay_follow_consumer)>("vantrel_replay_follow_consumer");
  if (f == nullptr)
    return false;
  f(follow ? 1 : 0);
  return true;
}

// The first call settles the lookup for the rest of the process, a null result included, so the
// device has to be present by then.
void cReplayControl::Consumed(double seconds)
{
  // Looked up once: called for every audio packet.
  static auto* f = Find<decltype(vantrel_replay_consumed)>("vantrel_replay_consumed");
  if (f != nullptr)
    f(seconds);
}

bool cReplayControl::SetFeed(vantrel_replay_feed_t feed, void* context, double frequency)
{
  auto* f = Find<decltype(vantrel_replay_set_feed)>("vantrel_replay_set_feed");
  if (f == nullptr)
    return false;
  f(feed, context, frequency);
  return true;
}
