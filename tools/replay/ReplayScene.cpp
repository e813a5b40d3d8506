/*
 * Turns a JSON scene into a read-only cReplayScene with its recordings already loaded as complex
 * samples. Load() reads the file and passes the text and its folder to Parse(), which hands each
 * section to a helper. The helpers carry the path of the value they look at, such as
 * "stations[0].echoes[1].level_db", and throw through Fail() at the first error; Parse() catches
 * that and returns null with the text in `error`. Scene-wide faults have to be parsed before the
 * dongles, because each dongle starts from a copy of them.
 */
#include "ReplayScene.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "fmgen/Multipath.h"

using nlohmann::json;

namespace
{

// Library calls whose failure a scene may inject under "faults"/"settings".
const std::set<std::string> kSettingNames = {
  "rtlsdr_set_xtal_freq",       "rtlsdr_get_xtal_freq",     "rtlsdr_get_usb_strings",
  "rtlsdr_write_eeprom",        "rtlsdr_read_eeprom",       "rtlsdr_set_center_freq",
  "rtlsdr_set_freq_correction", "rtlsdr_get_tuner_gains",   "rtlsdr_set_tuner_gain",
  "rtlsdr_set_tuner_bandwidth", "rtlsdr_set_tuner_if_gain", "rtlsdr_set_tuner_gain_mode",
  "rtlsdr_set_sample_rate",     "rtlsdr_set_testmode",      "rtlsdr_set_agc_mode",
  "rtlsdr_set_direct_sampling", "rtlsdr_set_offset_tuning", "rtlsdr_reset_buffer",
  "rtlsdr_read_sync",           "rtlsdr_cancel_async",      "rtlsdr_set_bias_tee",
  "rtlsdr_set_bias_tee_gpio",
};

// Scene errors travel as this exception inside the parser only; Parse() turns it into text.
struct cSceneError
{
  std::string text;
};

// Being noreturn, it can end a branch without a dummy return value behind it.
[[noreturn]] void Fail(const std::string& text) { throw cSceneError{text}; }

// Refuses unknown keys, so a misspelt optional key is reported instead of silently leaving its
// default. Callers also rely on the object check here before they look up keys.
void CheckKeys(const json& object, const std::string& where,
               const std::vector<const char*>& allowed)
{
  if (!object.is_object())
    Fail(where + " must be an object");
  for (auto it = object.begin(); it != object.end(); ++it)
  {
    bool known = false;
    for (const char* key : allowed)
      known = known || it.key() == key;
    if (!known)
      Fail(where + ": unknown key \"" + it.key() + "\"");
  }
}

// Takes whole and fractional JSON numbers alike; a number in quotes is refused.
double Number(const json& value, const std::string& where)
{
  if (!value.is_number())
    Fail(where + " must be a number");
  double v = value.get<double>();
  if (!std::isfinite(v))
    Fail(where + " must be finite");
  return v;
}

// A level in dB, within what a float amplitude can hold.
double Decibels(const json& value, const std::string& where)
{
  // At the limits the amplitude factor is 1e-15 or 1e15, both within a float's normal range.
  const double v = Number(value, where);
  if (v < -300.0 || v > 300.0)
    Fail(where + " must lie between -300 and 300 dB");
  return v;
}

// Both bounds are included. A value written with a fraction, such as 5.0, is a floating-point
// number to the JSON library and is refused.
int64_t Integer(const json& value, const std::string& where, int64_t min, int64_t max)
{
  if (!value.is_number_integer())
    Fail(where + " must be a whole number");
  int64_t v = value.get<int64_t>();
  if (v < min || v > max)
    Fail(where + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
  return v;
}

std::string Text(const json& value, const std::string& where)
{
  if (!value.is_string())
    Fail(where + " must be a string");
  return value.get<std::string>();
}

// Reads a rule in either of two forms, a bare result code or an object. The extra keys are merely
// let through here; the caller has to read them itself.
sReplayFaultRule ParseRule(const json& value, const std::string& where,
                           std::initializer_list<const char*> extraKeys = {})
{
  sReplayFaultRule rule;
  // Short form: -5 sets the code and leaves `after` and `times` at their defaults.
  if (value.is_number_integer())
  {
    rule.code = static_cast<int>(Integer(value, where, INT32_MIN, INT32_MAX));
    return rule;
  }
  std::vector<const char*> keys = {"code", "after", "times"};
  keys.insert(keys.end(), extraKeys.begin(), extraKeys.end());
  if (!value.is_object())
    Fail(where + " must be a result code or an object");
  CheckKeys(value, where, keys);
  if (value.contains("code"))
    rule.code = static_cast<int>(Integer(value["code"], where + ".code", INT32_MIN, INT32_MAX));
  if (value.contains("after"))
    rule.after = Integer(value["after"], where + ".after", 0, INT64_MAX);
  if (value.contains("times"))
    rule.times = Integer(value["times"], where + ".times", 0, INT64_MAX);
  // Looks at the rule and not at the JSON, so it also covers an object that leaves "code" out.
  if (rule.code == 0)
    Fail(where + ".code must not be 0 (0 is success)");
  return rule;
}

// Reads the faults of a scene or of a single dongle; `where` tells the two apart in messages.
sReplayFaults ParseFaults(const json& value, const std::string& where)
{
  CheckKeys(value, where, {"open", "settings", "stream", "short_buffers"});
  sReplayFaults faults;
  if (value.contains("open"))
  {
    // The flag records that a rule is present, separately from what the rule says.
    faults.openFails = true;
    faults.open = ParseRule(value["open"], where + ".open");
  }
  if (value.contains("settings"))
  {
    const json& settings = value["settings"];
    if (!settings.is_object())
      Fail(where + ".settings must be an object");
    for (auto it = settings.begin(); it != settings.end(); ++it)
    {
      // Checked against the fixed list, so a misspelt function name fails here instead of never
      // taking effect. rtlsdr_read_async is not in the list, as its failure is set under "stream".
      if (kSettingNames.count(it.key()) == 0)
        Fail(where + ".settings: \"" + it.key() + "\" is not a configuration call of the library");
      faults.settings.push_back({it.key(), ParseRule(it.value(), where + ".settings." + it.key())});
    }
  }
  if (value.contains("stream"))
  {
    const json& stream = value["stream"];
    faults.streamFails = true;
    // "after_buffers" belongs to the stream and not to the rule, so it is let through as an extra
    // key and read below. With 3, ReadAsync() delivers three buffers and then fails.
    faults.stream = ParseRule(stream, where + ".stream", {"after_buffers"});
    // The short form is a number and has no keys to look up, hence the object check first.
    if (stream.is_object() && stream.contains("after_buffers"))
      faults.streamAfterBuffers = static_cast<uint64_t>(
        Integer(stream["after_buffers"], where + ".stream.after_buffers", 0, INT64_MAX));
  }
  if (value.contains("short_buffers"))
  {
    const json& shortBuffers = value["short_buffers"];
    CheckKeys(shortBuffers, where + ".short_buffers", {"every", "length"});
    if (!shortBuffers.contains("every"))
      Fail(where + ".short_buffers needs \"every\"");
    // At least 1, because 0 means "no short buffers" to ReadAsync(), which otherwise divides by
    // it. With 4, the 4th, 8th and 12th buffers are short.
    faults.shortEvery = static_cast<uint64_t>(
      Integer(shortBuffers["every"], where + ".short_buffers.every", 1, INT64_MAX));
    // Bytes, where 0 is allowed and the limit is 64 MiB. ReadAsync() uses half the normal length
    // when the field is negative, a value the scene itself cannot give.
    if (shortBuffers.contains("length"))
      faults.shortLength =
        Integer(shortBuffers["length"], where + ".short_buffers.length", 0, 1 << 26);
  }
  return faults;
}

// A relative path is taken from the scene's folder: "scenes" and "a.cu8" give "scenes/a.cu8". An
// absolute path, or an empty folder, leaves the path as it is.
std::string JoinPath(const std::string& baseDir, const std::string& path)
{
  if (path.empty() || path[0] == '/' || baseDir.empty())
    return path;
  return baseDir + "/" + path;
}

// Reads a whole file that must be a regular file of at most `limit` bytes: folders, devices,
// pipes and endless files such as /dev/zero are refused before anything is read.
bool ReadWholeFile(const std::string& path, uint64_t limit, std::vector<char>& bytes,
                   std::string& error)
{
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before the type check
  // below could refuse it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
  {
    error = std::strerror(errno);
    return false;
  }
  // Asks about the open descriptor and not the path, so the checks hold for the very file that is
  // read even if the path is replaced meanwhile.
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  if (!ok)
    error = std::strerror(errno);
  else if (S_ISDIR(info.st_mode))
    error = "it is a folder";
  else if (!S_ISREG(info.st_mode))
    error = "it is not a regular file";
  else if (static_cast<uint64_t>(info.st_size) > limit)
    error = "it is larger than " + std::to_string(limit >> 20) + " MiB";
  // `error` doubles as the result of the checks, so the caller must pass it in empty.
  ok = ok && error.empty();
  if (ok)
  {
    // The size is fixed here: whatever is appended later is not read, and a file that shrinks ends
    // in the error below.
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size())
    {
      // One read may return less than asked for, so the loop goes on from `done`; an interrupted
      // call is simply repeated.
      const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
      {
        error = got < 0 ? std::strerror(errno) : "it became shorter while being read";
        ok = false;
        break;
      }
      done += static_cast<size_t>(got);
    }
  }
  close(fd);
  return ok;
}

std::vector<std::complex<float>> ReadRecording(const std::string& path, const std::string& format,
                                               const std::string& where)
{
  std::vector<char> bytes;
  std::string reason;
  if (!ReadWholeFile(path, cReplayScene::MAX_RECORDING_BYTES, bytes, reason))
    Fail(where + ": cannot read recording \"" + path + "\": " + reason);
  std::vector<std::complex<float>> samples;
  if (format == "cu8")
  {
    if (bytes.size() % 2 != 0)
      Fail(where + ": recording \"" + path + "\" ends in the middle of a sample");
    samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
    {
      // Maps 0 to -1 and 255 to +1. The middle lies between two codes, so 127 and 128 become about
      // -0.004 and +0.004.
      double re = static_cast<unsigned char>(bytes[2 * i]) / 127.5 - 1.0;
      double im = static_cast<unsigned char>(bytes[2 * i + 1]) / 127.5 - 1.0;
      samples[i] = {static_cast<float>(re), static_cast<float>(im)};
    }
  }
  else
  {
    // A sample is two floats, 8 bytes; a remainder means the file was cut off or has another
    // format.
    if (bytes.size() % (2 * sizeof(float)) != 0)
      Fail(where + ": recording \"" + path + "\" ends in the middle of a sample");
    samples.resize(bytes.size() / (2 * sizeof(float)));
    // std::complex<float> is laid out as two floats, real part first, which is the order in the
    // file.
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    // A recording is data from outside: a NaN or infinity would poison the whole mix.
    for (auto& s : samples)
    {
      if (!std::isfinite(s.real()) || !std::isfinite(s.imag()))
        s = {0.0f, 0.0f};
    }
  }
  // An empty file passes the size checks above, since 0 is a multiple of any sample size, and has
  // to be caught here.
  if (samples.empty())
    Fail(where + ": recording \"" + path + "\" holds no samples");
  return samples;
}

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// "echoes": [{"delay_us", "level_db", "turn_hz", "phase_deg"}]
std::vector<fmgen::cEcho> ParseEchoes(const json& value, const std::string& where)
{
  if (!value.is_array())
    Fail(where + " must be a list");
  std::vector<fmgen::cEcho> echoes;
  for (size_t i = 0; i < value.size(); ++i)
  {
    const std::string at = where + "[" + std::to_string(i) + "]";
    CheckKeys(value[i], at, {"delay_us", "level_db", "turn_hz", "phase_deg"});
    // Delay and level have no sensible default and are required; turn and phase keep theirs when
    // left out.
    if (!value[i].contains("delay_us") || !value[i].contains("level_db"))
      Fail(at + " needs \"delay_us\" and \"level_db\"");
    fmgen::cEcho echo;
    echo.m_DelayUs = Number(value[i]["delay_us"], at + ".delay_us");
    if (echo.m_DelayUs < 0.0 || echo.m_DelayUs > 1000.0)
      Fail(at + ".delay_us must lie between 0 and 1000");
    echo.m_LevelDb = Decibels(value[i]["level_db"], at + ".level_db");
    if (value[i].contains("turn_hz"))
      echo.m_TurnHz = Number(value[i]["turn_hz"], at + ".turn_hz");
    // The scene gives degrees and the echo holds radians: 90 becomes 1.571.
    if (value[i].contains("phase_deg"))
      echo.m_PhaseRad = Number(value[i]["phase_deg"], at + ".phase_deg") * kDegrees;
    echoes.push_back(echo);
  }
  return echoes;
}

// "front_end": {"dc_db", "dc_phase_deg", "iq_gain_db", "iq_phase_deg", "bits",
//               "level_steps": [{"time", "db", "ramp_ms"}]}
fmgen::cFrontEndConfig ParseFrontEnd(const json& value, const std::string& where)
{
  CheckKeys(value, where,
            {"dc_db", "dc_phase_deg", "iq_gain_db", "iq_phase_deg", "bits", "level_steps"});
  fmgen::cFrontEndConfig c;
  if (value.contains("dc_db"))
  {
    const double phase =
      value.contains("dc_phase_deg") ? Number(value["dc_phase_deg"], where + ".dc_phase_deg") : 0.0;
    // The level becomes the length of the offset and the phase its direction: -20 dB at 90 degrees
    // gives 0.1 on the Q axis. A phase without "dc_db" sets nothing.
    c.m_Dc = std::polar(std::pow(10.0, Decibels(value["dc_db"], where + ".dc_db") / 20.0),
                        phase * kDegrees);
  }
  if (value.contains("iq_gain_db"))
  {
    c.m_IqGainDb = Number(value["iq_gain_db"], where + ".iq_gain_db");
    if (std::fabs(c.m_IqGainDb) > 20.0)
      Fail(where + ".iq_gain_db must lie between -20 and 20");
  }
  if (value.contains("iq_phase_deg"))
  {
    c.m_IqPhaseDeg = Number(value["iq_phase_deg"], where + ".iq_phase_deg");
    if (std::fabs(c.m_IqPhaseDeg) > 45.0)
      Fail(where + ".iq_phase_deg must lie between -45 and 45");
  }
  if (value.contains("bits"))
    c.m_Bits = static_cast<int>(Integer(value["bits"], where + ".bits", 1, 8));
  if (value.contains("level_steps"))
  {
    const json& steps = value["level_steps"];
    if (!steps.is_array())
      Fail(where + ".level_steps must be a list");
    for (size_t i = 0; i < steps.size(); ++i)
    {
      const std::string at = where + ".level_steps[" + std::to_string(i) + "]";
      CheckKeys(steps[i], at, {"time", "db", "ramp_ms"});
      if (!steps[i].contains("time") || !steps[i].contains("db"))
        Fail(at + " needs \"time\" and \"db\"");
      fmgen::cLevelStep step;
      step.m_Time = Number(steps[i]["time"], at + ".time");
      step.m_Db = Decibels(steps[i]["db"], at + ".db");
      // A negative ramp counts as 0.
      if (steps[i].contains("ramp_ms"))
        step.m_RampMs = std::max(0.0, Number(steps[i]["ramp_ms"], at + ".ramp_ms"));
      // Steps are kept in the order written; they are not sorted by time.
      c.m_LevelSteps.push_back(step);
    }
  }
  return c;
}

// Reads one station and loads its recording at once, so a missing or damaged file fails the whole
// scene and not the later playback.
sReplayStation ParseStation(const json& value, const std::string& where, const std::string& baseDir)
{
  CheckKeys(value, where, {"frequency", "file", "format", "level_db", "echoes"});
  if (!value.contains("frequency") || !value.contains("file"))
    Fail(where + " needs \"frequency\" and \"file\"");
  sReplayStation station;
  station.frequency = Number(value["frequency"], where + ".frequency");
  if (station.frequency <= 0.0)
    Fail(where + ".frequency must be positive");
  std::string file = Text(value["file"], where + ".file");
  std::string format;
  // A given format wins over the file name. The endings are compared exactly, so "A.CU8" needs
  // "format", and a file named just ".cu8" does too.
  if (value.contains("format"))
    format = Text(value["format"], where + ".format");
  else if (file.size() > 4 && file.compare(file.size() - 4, 4, ".cu8") == 0)
    format = "cu8";
  else if (file.size() > 5 && file.compare(file.size() - 5, 5, ".cf32") == 0)
    format = "cf32";
  if (format != "cu8" && format != "cf32")
    Fail(where + ": format must be \"cu8\" or \"cf32\" (or implied by a .cu8 or .cf32 file name)");
  // Stored as an amplitude factor: -20 dB gives 0.1.
  if (value.contains("level_db"))
    station.level =
      static_cast<float>(std::pow(10.0, Decibels(value["level_db"], where + ".level_db") / 20.0));
  // Comes after the checks of keys, frequency, format and level, so that a mistake in those is
  // reported without reading a large file.
  station.samples = ReadRecording(JoinPath(baseDir, file), format, where);
  if (value.contains("echoes"))
  {
    // The echoes are worked into the stored samples once, at load. Raw recordings carry no sample
    // rate, so the delays are applied as if the file were at RECORDING_RATE.
    fmgen::cMultipath echoes(ParseEchoes(value["echoes"], where + ".echoes"),
                             cReplayScene::RECORDING_RATE);
    echoes.ApplyLooped(station.samples);
  }
  return station;
}

sReplayDongle ParseDongle(const json& value, const std::string& where, size_t index,
                          const sReplayFaults& sceneFaults)
{
  sReplayDongle dongle;
  dongle.serial = std::to_string(index + 1);
  // Pads with zeros to eight digits: the first dongle gets "00000001", the twelfth "00000012".
  // This keeps default serials distinct within a scene.
  dongle.serial.insert(0, dongle.serial.size() < 8 ? 8 - dongle.serial.size() : 0, '0');
  dongle.faults = sceneFaults;
  // Short form: a plain string is the name, and everything else stays at the defaults and the
  // scene's faults.
  if (value.is_string())
  {
    dongle.name = value.get<std::string>();
    return dongle;
  }
  CheckKeys(value, where, {"name", "manufacturer", "product", "serial", "tuning_range", "faults"});
  if (value.contains("name"))
    dongle.name = Text(value["name"], where + ".name");
  if (value.contains("manufacturer"))
    dongle.manufacturer = Text(value["manufacturer"], where + ".manufacturer");
  if (value.contains("product"))
    dongle.product = Text(value["product"], where + ".product");
  if (value.contains("serial"))
    dongle.serial = Text(value["serial"], where + ".serial");
  if (value.contains("tuning_range"))
  {
    const json& range = value["tuning_range"];
    if (!range.is_array() || range.size() != 2)
      Fail(where + ".tuning_range must be [lowest, highest] in Hz");
    // In Hz, both ends included: SetCenterFreq() refuses only what lies outside, so two equal ends
    // leave one frequency.
    dongle.minFrequency =
      static_cast<uint32_t>(Integer(range[0], where + ".tuning_range[0]", 0, UINT32_MAX));
    dongle.maxFrequency =
      static_cast<uint32_t>(Integer(range[1], where + ".tuning_range[1]", 0, UINT32_MAX));
    if (dongle.minFrequency > dongle.maxFrequency)
      Fail(where + ".tuning_range is reversed");
  }
  // Replaces the scene's faults as a whole and does not merge with them; an empty object gives
  // this dongle none.
  if (value.contains("faults"))
    dongle.faults = ParseFaults(value["faults"], where + ".faults");
  // The USB string descriptors are at most 255 bytes in the library's interface.
  for (std::string* s : {&dongle.manufacturer, &dongle.product, &dongle.serial})
  {
    // Applies to defaults as well as to given values, and counts bytes, so non-ASCII characters
    // use up more than one.
    if (s->size() > 255)
      Fail(where + ": USB strings are limited to 255 bytes");
  }
  return dongle;
}

}  // namespace

// Returns the rule for a library function, or null when calls of it are not to fail. The pointer
// points into `settings` and lives as long as this object; `function` must not be null.
const sReplayFaultRule* sReplayFaults::Setting(const char* function) const
{
  for (const auto& fault : settings)
  {
    if (fault.function == function)
      return &fault.rule;
  }
  return nullptr;
}

// Returns a complete scene or null, never a half-filled one. `error` is written only on failure.
std::shared_ptr<const cReplayScene>
cReplayScene::Parse(const std::string& text, const std::string& baseDir, std::string& error)
{
  // Filled through a non-const pointer and handed out as const, so users of the scene can share it
  // without changing it.
  auto scene = std::make_shared<cReplayScene>();
  try
  {
    json root = json::parse(text);
    CheckKeys(root, "scene",
              {"dongles", "stations", "noise_floor_db", "speed", "seed", "faults", "front_end"});
    sReplayFaults sceneFaults;
    if (root.contains("faults"))
      sceneFaults = ParseFaults(root["faults"], "faults");
    if (root.contains("dongles"))
    {
      const json& dongles = root["dongles"];
      if (!dongles.is_array())
        Fail("dongles must be a list");
      // The position in the list is the dongle's index, with which cReplayDevice looks up its
      // entry.
      for (size_t i = 0; i < dongles.size(); ++i)
        scene->m_Dongles.push_back(
          ParseDongle(dongles[i], "dongles[" + std::to_string(i) + "]", i, sceneFaults));
    }
    if (root.contains("stations"))
    {
      const json& stations = root["stations"];
      if (!stations.is_array())
        Fail("stations must be a list");
      for (size_t i = 0; i < stations.size(); ++i)
        scene->m_Stations.push_back(
          ParseStation(stations[i], "stations[" + std::to_string(i) + "]", baseDir));
    }
    // An explicit null counts as leaving the key out. Otherwise the level becomes an amplitude:
    // -40 dB gives 0.01.
    if (root.contains("noise_floor_db") && !root["noise_floor_db"].is_null())
      scene->m_NoiseRms = static_cast<float>(
        std::pow(10.0, Decibels(root["noise_floor_db"], "noise_floor_db") / 20.0));
    if (root.contains("front_end"))
    {
      scene->m_FrontEnd = ParseFrontEnd(root["front_end"], "front_end");
      // Kept apart from the settings, because an empty "front_end" object is present too although
      // it changes no value.
      scene->m_HasFrontEnd = true;
    }
    if (root.contains("speed"))
    {
      scene->m_Speed = Number(root["speed"], "speed");
      // 0 is allowed and means no pacing: ReadAsync() waits for the clock only when the speed is
      // above 0.
      if (scene->m_Speed < 0.0)
        Fail("speed must not be negative");
    }
    if (root.contains("seed"))
      scene->m_Seed = static_cast<uint64_t>(Integer(root["seed"], "seed", 0, INT64_MAX));
  }
  catch (const cSceneError& e)
  {
    error = e.text;
    return nullptr;
  }
  catch (const json::exception& e)
  {
    // Covers syntax errors from json::parse() as well as the library's own type and range errors.
    error = std::string("scene is not valid JSON: ") + e.what();
    return nullptr;
  }
  catch (const std::bad_alloc&)
  {
    // Running out of memory becomes an ordinary scene error, so the caller still gets null and a
    // text.
    error = "the scene's recordings do not fit in memory";
    return nullptr;
  }
  return scene;
}

std::shared_ptr<const cReplayScene> cReplayScene::Load(const std::string& path, std::string& error)
{
  std::vector<char> bytes;
  std::string reason;
  if (!ReadWholeFile(path, MAX_SCENE_BYTES, bytes, reason))
  {
    error = "cannot read scene \"" + path + "\": " + reason;
    return nullptr;
  }
  size_t slash = path.find_last_of('/');
  // "x/y.json" gives "x" and "/y.json" gives "/". A bare "y.json" gives an empty folder, which
  // leaves recording paths relative to the working directory.
  std::string baseDir =
    slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
  auto scene = Parse(std::string(bytes.begin(), bytes.end()), baseDir, error);
  // Parse() does not know the file, so its name is put in front here.
  if (!scene)
    error = path + ": " + error;
  return scene;
}
