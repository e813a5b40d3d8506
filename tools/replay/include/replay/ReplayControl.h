#pragma once
// Control interface of the replay device (the librtlsdr stand-in built as
// tools/replay/librtlsdr.so.0). The C functions below are exported by the replay library next to
// the rtlsdr_* calls. Programs that link the real librtlsdr at build time and get the replay at
// run time (LD_LIBRARY_PATH, or dlopen with RTLD_GLOBAL) reach them through cReplayControl,
// which looks them up in the running process.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// Loads a scene file (recordings relative to its folder), or with null no scene (no dongles).
// Resets the speed to the scene's, and all fault counters and statistics. 0 on success, -1 on
// failure (the previous scene stays; see vantrel_replay_last_error).
int vantrel_replay_load_scene(const char* path);
// The same from JSON text; relative recording paths are relative to the working directory.
int vantrel_replay_load_scene_json(const char* json);
// The reason the last load failed; valid until the next call of this function on the same thread.
const char* vantrel_replay_last_error(void);
// Pacing: 1 real time, 0 as fast as possible, N: N times real time. Holds until the next load.
void vantrel_replay_set_speed(double speed);
double vantrel_replay_get_speed(void);
// Statistics since the last load.
uint32_t vantrel_replay_open_count(void);
uint32_t vantrel_replay_close_count(void);
uint32_t vantrel_replay_devices_open(void);
uint32_t vantrel_replay_stream_attempts(void);
uint64_t vantrel_replay_buffers_delivered(void);
// Pacing by the consumer: while on, a streaming dongle runs at most a few buffers (about half a
// second of air) ahead of the air time its consumer reports as taken, whatever the speed, so
// that a consumer slower than the pacing loses nothing. Turning it on starts both counts at 0.
// A consumer that reports no progress for two seconds is taken to have dropped what it had.
void vantrel_replay_follow_consumer(int follow);
// The air time (seconds since follow was turned on) the consumer has taken.
void vantrel_replay_consumed(double seconds);
// Live air from the caller, in addition to the scene's stations: `feed` writes `count` complex
// samples (I and Q floats, interleaved) of the air around `frequency` (Hz) at the device's rate
// and returns how many it wrote; the rest is silence (the feed has ended). Called on the
// streaming thread. Null removes the feed.
typedef size_t (*vantrel_replay_feed_t)(float* iq, size_t count, void* context);
void vantrel_replay_set_feed(vantrel_replay_feed_t feed, void* context, double frequency);
// Centre frequencies set successfully, oldest first: copies at most `max` into `out` (which may
// be null) and returns how many there are.
uint32_t vantrel_replay_frequency_history(uint32_t* out, uint32_t max);
}

class cReplayControl
{
public:
  // True when the librtlsdr in this process is the replay device.
  static bool IsLoaded();
  // File of the librtlsdr in this process (whichever it is), empty if none is loaded.
  static std::string LibraryPath();

  // Each returns false (with the reason in `error` when given) on failure, also when the replay
  // is not loaded.
  static bool LoadScene(const std::string& path, std::string* error = nullptr);
  static bool LoadSceneJson(const std::string& json, std::string* error = nullptr);
  static bool Unload();

  static void SetSpeed(double speed);
  static uint32_t OpenCount();
  static uint32_t CloseCount();
  static uint32_t DevicesOpen();
  static uint32_t StreamAttempts();
  static uint64_t BuffersDelivered();
  static std::vector<uint32_t> FrequencyHistory();
  // False when the replay is not loaded.
  static bool FollowConsumer(bool follow);
  static void Consumed(double seconds);
  static bool SetFeed(vantrel_replay_feed_t feed, void* context, double frequency);
};
