// The command-line host, run as a user runs it: each command is a child process of the built
// program (without the replay device on the library path: the program binds it itself for
// --scene), on a scene with one generated stereo station that sends its name over RDS.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fmgen/IqFile.h"
#include "fmgen/StationGenerator.h"
#include "support/StoredChannels.h"
#include "ToneMeter.h"
#include "support/TempFolder.h"
#include "SettingsFile.h"

namespace
{
const char* const PROGRAM = VANTREL_FMRADIO_PATH;
const double STATION_MHZ = 101.3;
const char* const STATION_PS = "FMTEST";
const double MONO_MHZ = 94.7;
const double BETWEEN_MHZ = 99.75;
const char* const BETWEEN_PS = "BETWEEN";

struct sRun
{
  int code = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

using Watch = std::function<void(pid_t, const sRun& sofar)>;

std::string s_AlsaConfig;  // ALSA configuration file for the program, when not empty

// In a forked child: becomes the program with `args`, without the replay device on the library
// path and with the suite's sound card (ALSA's own plugins); exit status 127 when it cannot.
[[noreturn]] void ExecProgram(const std::vector<std::string>& args)
{
  unsetenv("LD_LIBRARY_PATH");
  if (!s_AlsaConfig.empty())
    setenv("ALSA_CONFIG_PATH", s_AlsaConfig.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(PROGRAM)};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(PROGRAM, argv.data());
  _exit(127);
}

// Runs the program with `args`, `input` on its standard input; `watch` sees the output so far
// after each read and may signal the child; `inChild` runs in the child before the program
// starts (limits, signal dispositions).
sRun RunProgram(const std::vector<std::string>& args, const std::string& input = "",
                const Watch& watch = nullptr, const std::function<void()>& inChild = nullptr)
{
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
    return sRun();
  const pid_t pid = fork();
  if (pid == 0)
  {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      close(fd);
    if (inChild)
      inChild();
    ExecProgram(args);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0)
    ADD_FAILURE() << "cannot write the input";
  close(in[1]);

  // A program that does not end is killed, and the test fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool killed = false;
  sRun run;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0)
  {
    if (poll(fds, 2, 1000) < 0)
      break;
    for (int i = 0; i < 2; ++i)
    {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
        continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      if (got > 0)
        sinks[i]->append(buffer, static_cast<size_t>(got));
      else
      {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
    if (watch)
      watch(pid, run);
    if (!killed && std::chrono::steady_clock::now() > deadline)
    {
      ADD_FAILURE() << "the program did not end: killed";
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

class FmRadio : public ::testing::Test
{
protected:
  static fmgen::cStationConfig StationConfig()
  {
    fmgen::cStationConfig config;
    config.m_LeftTones = {fmgen::cTone{1000.0, 0.3, 0.0}};
    config.m_RightTones = {fmgen::cTone{2500.0, 0.3, 0.0}};
    config.m_RdsStation.m_Ps = STATION_PS;
    config.m_RdsSchedule.m_Slots = {"0A"};
    return config;
  }

  // One scene for every test: a stereo station (1 kHz left, 2.5 kHz right) whose RDS sends
  // nothing but its name, so that the name arrives within the first second.
  static void SetUpTestSuite()
  {
    s_Scene.reset(new cTempFolder());
    fmgen::cStationGenerator generator(StationConfig());
    ASSERT_TRUE(generator.IsValid()) << generator.Error();
    ASSERT_TRUE(fmgen::cIqFile::WriteAll(s_Scene->File("station.cu8"), fmgen::IQ_FORMAT_CU8,
                                         generator.GenerateSeconds(2.0)));
    const nlohmann::json scene = {
      {"dongles", {"Generic RTL2832U OEM"}},
      {"stations", {{{"frequency", STATION_MHZ * 1e6}, {"file", "station.cu8"}}}},
      {"noise_floor_db", -60}};
    s_Scene->Write("scene.json", scene.dump());
    // A band: the station above; a mono one without RDS, the strongest; and a stereo one with
    // RDS between two 0.1 MHz steps.
    fmgen::cStationConfig mono;
    mono.m_Stereo = false;
    mono.m_Rds = false;
    mono.m_LeftTones = mono.m_RightTones = {fmgen::cTone{440.0, 0.3, 0.0}};
    fmgen::cStationConfig between = StationConfig();
    between.m_RdsStation.m_Ps = BETWEEN_PS;
    between.m_RdsStation.m_Pi = 0xC0DE;
    // It also repeats an open-data announcement and a slow label, unchanged.
    fmgen::cRdsOdaAnnouncement oda;
    oda.m_GroupTypeAndVersion = 16;  // 8A
    oda.m_Aid = 0xCD46;
    between.m_RdsStation.m_OdaAnnouncements = {oda};
    between.m_RdsStation.m_SlowLabels = {0x00E1};
    between.m_RdsSchedule.m_Slots = {"0A", "3A", "0A", "1A"};
    // The named one loops after a whole number of RDS groups (19, 1.664 s), of pilot periods
    // and of its tones' periods, so that the replay's loop makes no burst of RDS errors.
    const std::pair<const fmgen::cStationConfig*, const char*> recordings[] = {
      {&mono, "mono.cu8"}, {&between, "between.cu8"}};
    for (const auto& entry : recordings)
    {
      fmgen::cStationGenerator other(*entry.first);
      ASSERT_TRUE(other.IsValid()) << other.Error();
      ASSERT_TRUE(fmgen::cIqFile::WriteAll(s_Scene->File(entry.second), fmgen::IQ_FORMAT_CU8,
                                           other.GenerateSeconds(1.664)));
    }
    const nlohmann::json band = {
      {"dongles", {"Generic RTL2832U OEM"}},
      {"stations",
       {{{"frequency", MONO_MHZ * 1e6}, {"file", "mono.cu8"}, {"level_db", 4}},
        {{"frequency", BETWEEN_MHZ * 1e6}, {"file", "between.cu8"}},
        {{"frequency", STATION_MHZ * 1e6}, {"file", "station.cu8"}}}},
      {"noise_floor_db", -40}};
    s_Scene->Write("band.json", band.dump());
    // The default sound device writes what it plays (raw, as played) to a file and plays it to
    // nowhere; "missing" is a card that is not there.
    s_Scene->Write("asound.conf",
                   "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" +
                     s_Scene->File("sound.raw") +
                     "\"\n  format \"raw\"\n}\npcm.missing {\n  type hw\n  card 7\n}\n");
    s_AlsaConfig = s_Scene->File("asound.conf");
  }
  static void TearDownTestSuite()
  {
    s_AlsaConfig.clear();
    s_Scene.reset();
  }

  // A command with a settings folder of this test's own; the channel list needs no device.
  sRun Fm(std::vector<std::string> args, const std::string& input = "")
  {
    args.insert(args.begin(), {"--config", m_Config.Path()});
    return RunProgram(args, input);
  }
  // The same with the scene on the replay device, paced at four times real time.
  sRun Live(std::vector<std::string> args, const Watch& watch = nullptr,
            const std::string& scene = "scene.json", const std::string& speed = "4")
  {
    args.insert(args.begin(),
                {"--config", m_Config.Path(), "--scene", s_Scene->File(scene), "--speed", speed});
    return RunProgram(args, "", watch);
  }

  // The channels as `list --json` tells them.
  std::vector<nlohmann::json> Channels()
  {
    const sRun run = Fm({"list", "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<nlohmann::json> channels;
    for (const std::string& line : Lines(run.out))
      channels.push_back(nlohmann::json::parse(line));
    return channels;
  }

  // Adds the station's channel; its id.
  int AddStation()
  {
    const sRun run = Fm({"add", "--freq", "101.3"});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::vector<nlohmann::json> channels = Channels();
    return channels.empty() ? -1 : channels.back()["id"].get<int>();
  }

  static std::unique_ptr<cTempFolder> s_Scene;
  cTempFolder m_Config;
};

std::unique_ptr<cTempFolder> FmRadio::s_Scene;

TEST_F(FmRadio, ChannelsAddedListedAndDeleted)
{
  EXPECT_TRUE(Channels().empty());
  ASSERT_EQ(Fm({"add", "--freq", "101.3"}).code, 0);
  const sRun named = Fm({"add", "--freq", "88", "--name", "Rock & <Roll>"});
  ASSERT_EQ(named.code, 0) << named.err;
  EXPECT_NE(named.out.find("Rock & <Roll>"), std::string::npos) << named.out;

  std::vector<nlohmann::json> channels = Channels();
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0]["name"], "FM 101.3 MHz");
  EXPECT_DOUBLE_EQ(channels[0]["frequency_mhz"].get<double>(), 101.3);
  EXPECT_EQ(channels[1]["name"], "Rock & <Roll>");
  EXPECT_DOUBLE_EQ(channels[1]["frequency_mhz"].get<double>(), 88.0);

  const int first = channels[0]["id"].get<int>();
  ASSERT_EQ(Fm({"delete", std::to_string(first)}).code, 0);
  channels = Channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0]["name"], "Rock & <Roll>");

  // Refused requests change nothing.
  const struct
  {
    std::vector<std::string> args;
    int code;
  } refused[] = {
    {{"delete", std::to_string(first)}, 1},              // already gone
    {{"add", "--freq", "120"}, 2},                       // outside the band
    {{"add", "--freq", "99", "--name", "a\tb"}, 2},      // control character in the name
    {{"add", "--freq", "99", "--name", "caf\xe9"}, 2},   // Latin-1, not UTF-8
    {{"add", "--freq", "99", "--name", "\xc0\xaf"}, 2},  // an overlong form
    {{"play", "99", "--seconds", "1"}, 1},               // no such channel
    {{"play", "2", "--raw", "--out", "x.wav"}, 2},       // one destination
  };
  for (const auto& request : refused)
  {
    const sRun run = Fm(request.args);
    EXPECT_EQ(run.code, request.code) << request.args[0] << " " << request.args.back();
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_EQ(Channels().size(), 1u);
}

TEST_F(FmRadio, TunerDialogFromKeys)
{
  // The dialog starts at 87.5 MHz; keys arrive on standard input. Input that ends before Enter
  // adds nothing and fails: nobody was there to confirm (and without keys, --freq is the way).
  const struct
  {
    const char* keys;
    double addedMHz;  // 0: cancelled
    int code;
  } cases[] = {
    {"]]+\n", 89.6, 0},            // +1 MHz twice, +0.1 MHz, Enter
    {"\x1b[A\x1b[A-\n", 87.6, 0},  // step up twice (arrow keys), -0.1 MHz
    {"[\n", 108.0, 0},             // -1 MHz wraps to the top of the band
    {"]]\x1b[6~\n", 88.5, 0},      // +1 MHz twice, PgDn
    {"]>>><\n", 88.52, 0},         // +1 MHz, +10 kHz three times, -10 kHz
    {"]]q", 0.0, 0},               // cancelled
    {"]\x1bx\n", 0.0, 0},          // Esc cancels, whatever follows at once
    {"+++", 0.0, 1},               // input ends without Enter
    {"", 0.0, 1},                  // no input at all
  };
  size_t expected = 0;
  for (const auto& c : cases)
  {
    const sRun run = Fm({"add", "--no-listen"}, c.keys);
    ASSERT_EQ(run.code, c.code) << run.err;
    if (c.code != 0)
    {
      EXPECT_NE(run.err.find("--freq"), std::string::npos) << run.err;
    }
    const std::vector<nlohmann::json> channels = Channels();
    if (c.addedMHz > 0.0)
    {
      ++expected;
      ASSERT_EQ(channels.size(), expected) << c.keys;
      EXPECT_DOUBLE_EQ(channels.back()["frequency_mhz"].get<double>(), c.addedMHz) << c.keys;
    }
    EXPECT_EQ(channels.size(), expected) << c.keys;
  }
}

TEST_F(FmRadio, PlayTellsStatusAndRdsAsJson)
{
  const int id = AddStation();
  const sRun run = Live({"play", std::to_string(id), "--seconds", "1", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  bool named = false;
  bool stereo = false;
  nlohmann::json end;
  for (const std::string& line : Lines(run.out))
  {
    const nlohmann::json json = nlohmann::json::parse(line);  // every line is one object
    if (json["event"] == "rds" && json.value("ps", "") == STATION_PS)
      named = true;
    if (json["event"] == "status" && json.value("stereo", false))
      stereo = true;
    if (json["event"] == "end")
      end = json;
  }
  EXPECT_TRUE(named) << run.out;
  EXPECT_TRUE(stereo) << run.out;
  EXPECT_EQ(end["reason"], "limit");
  EXPECT_EQ(end["frames"], 48000);
}

// With a time-shift buffer, keys typed on standard input pause, skip and go back to live; the
// play still delivers the audio asked for.
TEST_F(FmRadio, PlayWithATimeshiftBufferTakesItsKeys)
{
  const int id = AddStation();
  const sRun run =
    RunProgram({"--config", m_Config.Path(), "--scene", s_Scene->File("scene.json"), "--speed", "4",
                "play", std::to_string(id), "--seconds", "2", "--json", "--timeshift", "1"},
               " \x1b[D \x1b[F");  // pause, back 10 s, resume, End
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<nlohmann::json> shifts;
  nlohmann::json end;
  for (const std::string& line : Lines(run.out))
  {
    const nlohmann::json json = nlohmann::json::parse(line);
    if (json["event"] == "timeshift")
      shifts.push_back(json);
    if (json["event"] == "end")
      end = json;
  }
  ASSERT_EQ(4u, shifts.size()) << run.out;
  EXPECT_TRUE(shifts[0]["paused"].get<bool>());
  EXPECT_TRUE(shifts[1]["paused"].get<bool>());
  EXPECT_FALSE(shifts[2]["paused"].get<bool>());
  EXPECT_FALSE(shifts[3]["paused"].get<bool>());
  EXPECT_EQ(0.0, shifts[3]["behind_live_s"].get<double>());
  EXPECT_EQ(end["reason"], "limit");
  EXPECT_EQ(end["frames"], 96000);
}

// A play killed while it time-shifts leaves nothing of its buffer in the folder.
TEST_F(FmRadio, APlayKilledWhileItTimeshiftsLeavesNoBufferBehind)
{
  const int id = AddStation();
  bool killed = false;
  const sRun run =
    RunProgram({"--config", m_Config.Path(), "--scene", s_Scene->File("scene.json"), "--speed", "4",
                "play", std::to_string(id), "--json", "--timeshift", "5"},
               "", [&killed](pid_t pid, const sRun& sofar) {
                 if (!killed && sofar.out.find("\"status\"") != std::string::npos)
                 {
                   kill(pid, SIGKILL);
                   killed = true;
                 }
               });
  ASSERT_TRUE(killed) << run.err;
  EXPECT_EQ(run.code, 128 + SIGKILL);
  for (const std::string& name : m_Config.List())
    EXPECT_EQ(std::string::npos, name.find("timeshift")) << name;
}

TEST_F(FmRadio, PlayWritesAudio)
{
  const int id = AddStation();
  // Raw: exactly one second of float stereo on standard output, every message on stderr.
  const sRun raw = Live({"play", std::to_string(id), "--seconds", "1", "--raw"});
  ASSERT_EQ(raw.code, 0) << raw.err;
  ASSERT_EQ(raw.out.size(), 48000u * 2 * sizeof(float));
  EXPECT_NE(raw.err.find("Played 1.0 s"), std::string::npos) << raw.err;
  std::vector<float> samples(48000 * 2);
  memcpy(samples.data(), raw.out.data(), raw.out.size());
  double energy = 0.0;
  for (size_t i = 48000; i < samples.size(); ++i)  // the second half second
    energy += static_cast<double>(samples[i]) * samples[i];
  EXPECT_GT(std::sqrt(energy / 48000.0), 0.05) << "the audio is silent";

  // Files: the format follows the ending.
  for (const char* name : {"out.wav", "out.flac"})
  {
    const std::string file = m_Config.File(name);
    ASSERT_EQ(Live({"play", std::to_string(id), "--seconds", "0.5", "--out", file}).code, 0);
    SF_INFO info;
    memset(&info, 0, sizeof(info));
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr) << name;
    EXPECT_EQ(info.frames, 24000) << name;
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    sf_close(sound);
  }
}

TEST_F(FmRadio, InterruptStopsCleanly)
{
  const int id = AddStation();
  bool interrupted = false;
  const sRun run = Live({"play", std::to_string(id), "--json"}, [&](pid_t pid, const sRun& sofar) {
    if (!interrupted && sofar.out.find("\"event\":\"status\"") != std::string::npos)
    {
      kill(pid, SIGINT);
      interrupted = true;
    }
  });
  EXPECT_TRUE(interrupted);
  // Exit 130, as for any program that Ctrl-C ends; the stream was closed and the add-on
  // destroyed on the way (a leak would fail a sanitized run).
  EXPECT_EQ(run.code, 130) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(nlohmann::json::parse(lines.back())["reason"], "stopped");
}

TEST_F(FmRadio, PlaysThroughTheSoundCard)
{
  const int id = AddStation();
  const std::string wav = m_Config.File("out.wav");
  const sRun run = Live({"play", std::to_string(id), "--seconds", "1", "--out", wav});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.find("no sound"), std::string::npos) << run.err;
  // What reached the sound device is the audio written to the file.
  const std::string played = s_Scene->Read("sound.raw");
  ASSERT_EQ(played.size(), 48000u * 2 * sizeof(float));
  std::vector<float> sound(48000 * 2);
  memcpy(sound.data(), played.data(), played.size());
  SF_INFO info;
  memset(&info, 0, sizeof(info));
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  std::vector<float> written(48000 * 2);
  EXPECT_EQ(sf_readf_float(file, written.data(), 48000), 48000);
  sf_close(file);
  EXPECT_EQ(sound, written);
  double energy = 0.0;
  for (size_t i = 48000; i < sound.size(); ++i)
    energy += static_cast<double>(sound[i]) * sound[i];
  EXPECT_GT(std::sqrt(energy / 48000.0), 0.05) << "the sound is silent";

  // A card asked for by name that is not there: an error, nothing played.
  unlink(s_Scene->File("sound.raw").c_str());
  const sRun asked =
    Live({"play", std::to_string(id), "--seconds", "0.5", "--raw", "--device", "missing"});
  EXPECT_EQ(asked.code, 1) << asked.err;
  EXPECT_NE(asked.err.find("no sound device missing"), std::string::npos) << asked.err;
  EXPECT_EQ(asked.out.size(), 0u);

  // The default card missing: one line says so, and the rest goes on.
  s_Scene->Write("asound-none.conf", "pcm.!default {\n  type hw\n  card 7\n}\n");
  const std::string config = s_AlsaConfig;
  s_AlsaConfig = s_Scene->File("asound-none.conf");
  const sRun missing = Live({"play", std::to_string(id), "--seconds", "0.5", "--raw"});
  s_AlsaConfig = config;
  EXPECT_EQ(missing.code, 0) << missing.err;
  EXPECT_EQ(missing.out.size(), 24000u * 2 * sizeof(float));
  size_t told = 0;
  for (const std::string& line : Lines(missing.err))
    told += line.find("no sound") != std::string::npos ? 1 : 0;
  EXPECT_EQ(told, 1u) << missing.err;
  EXPECT_EQ(missing.err.find("ALSA lib"), std::string::npos) << missing.err;

  // --no-sound: the device is not opened.
  EXPECT_EQ(Live({"play", std::to_string(id), "--seconds", "0.5", "--no-sound"}).code, 0);
  EXPECT_FALSE(s_Scene->Exists("sound.raw"));
}

// The scene's recording (1 000 000 samples/s, centred on the station) as another program might
// have recorded it: at `rate`, with the station `offset` Hz above the centre.
std::vector<std::complex<float>> Rerecorded(const std::string& cu8, double rate, double offset)
{
  std::vector<std::complex<float>> input(cu8.size() / 2);
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = {static_cast<unsigned char>(cu8[2 * i]) / 127.5f - 1.0f,
                static_cast<unsigned char>(cu8[2 * i + 1]) / 127.5f - 1.0f};
  std::vector<std::complex<float>> output(static_cast<size_t>(input.size() * rate / 1e6) + 16);
  SRC_DATA data;
  memset(&data, 0, sizeof(data));
  data.data_in = reinterpret_cast<float*>(input.data());
  data.input_frames = static_cast<long>(input.size());
  data.data_out = reinterpret_cast<float*>(output.data());
  data.output_frames = static_cast<long>(output.size());
  data.src_ratio = rate / 1e6;
  EXPECT_EQ(src_simple(&data, SRC_SINC_FASTEST, 2), 0);
  output.resize(static_cast<size_t>(data.output_frames_gen));
  for (size_t i = 0; i < output.size(); ++i)
    output[i] *= 0.5f * std::polar(1.0f, static_cast<float>(2 * M_PI * offset * i / rate));
  return output;
}

// The seconds with the pilot in a decode's last line ("pilot for 1.6 of 2.0 s"), -1 without.
double PilotSeconds(const std::string& err)
{
  const size_t at = err.find("pilot for ");
  return at == std::string::npos ? -1.0 : strtod(err.c_str() + at + 10, nullptr);
}

TEST_F(FmRadio, DecodesRecordings)
{
  const std::string cu8 = s_Scene->Read("station.cu8");
  // cs16 at 2.4 MS/s and a float IQ WAV at 2.048 MS/s, the station off the centre.
  std::vector<std::complex<float>> cs16 = Rerecorded(cu8, 2400000.0, 400000.0);
  std::string bytes(cs16.size() * 4, '\0');
  for (size_t i = 0; i < cs16.size(); ++i)
  {
    const int16_t iq[2] = {static_cast<int16_t>(std::lrint(cs16[i].real() * 32767)),
                           static_cast<int16_t>(std::lrint(cs16[i].imag() * 32767))};
    memcpy(&bytes[4 * i], iq, sizeof(iq));  // little-endian machines only, as the tests run
  }
  s_Scene->Write("offset.cs16", bytes);
  const std::vector<std::complex<float>> cf32 = Rerecorded(cu8, 1200000.0, -200000.0);
  s_Scene->Write("offset.cf32", std::string(reinterpret_cast<const char*>(cf32.data()),
                                            cf32.size() * sizeof(cf32[0])));
  const std::vector<std::complex<float>> wav = Rerecorded(cu8, 2048000.0, -300000.0);
  SF_INFO info;
  memset(&info, 0, sizeof(info));
  info.samplerate = 2048000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(s_Scene->File("iq.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_writef_float(file, reinterpret_cast<const float*>(wav.data()),
                  static_cast<sf_count_t>(wav.size()));
  sf_close(file);

  const struct
  {
    std::vector<std::string> args;
  } recordings[] = {
    {{"station.cu8", "--rate", "1000000", "--center", "101.3"}},
    {{"offset.cs16", "--rate", "2400000", "--center", "100.9"}},  // the station is the strongest
    {{"iq.wav", "--center", "101.6", "--freq", "101.3"}},
    {{"offset.cf32", "--rate", "1.2e6", "--center", "101.5"}},
  };
  for (const auto& recording : recordings)
  {
    std::vector<std::string> args = recording.args;
    args[0] = s_Scene->File(args[0]);
    args.insert(args.begin(), "decode");
    std::string first;
    for (int round = 0; round < 2; ++round)
    {
      std::vector<std::string> run = args;
      const std::string out = m_Config.File("audio" + std::to_string(round) + ".flac");
      run.insert(run.end(), {"--out", out});
      const sRun decoded = RunProgram(run);
      ASSERT_EQ(decoded.code, 0) << recording.args[0] << ": " << decoded.err;
      EXPECT_NE(decoded.err.find("at 101.30 MHz"), std::string::npos)
        << recording.args[0] << decoded.err;
      EXPECT_NE(decoded.err.find("PS \"FMTEST\""), std::string::npos) << decoded.err;
      EXPECT_GE(PilotSeconds(decoded.err), 1.4) << decoded.err;
      EXPECT_NE(decoded.err.find("of 2.0 s, blended to mono for 0.0 s"), std::string::npos)
        << decoded.err;
      bool named = false;
      for (const std::string& line : Lines(decoded.out))
      {
        const nlohmann::json json = nlohmann::json::parse(line);
        EXPECT_LT(json["time"].get<double>(), 2.0);
        named = named || json.value("ps", "") == STATION_PS;
      }
      EXPECT_TRUE(named) << decoded.out;
      // Two seconds of audio, the same every time.
      memset(&info, 0, sizeof(info));
      SNDFILE* audio = sf_open(out.c_str(), SFM_READ, &info);
      ASSERT_NE(audio, nullptr);
      EXPECT_EQ(info.frames, 96000);
      sf_close(audio);
      const std::string everything =
        m_Config.Read(out.substr(m_Config.Path().size() + 1)) + decoded.out;
      if (round == 0)
        first = everything;
      else
        EXPECT_TRUE(first == everything) << recording.args[0] << ": a second decoding differs";
    }
  }

  // What cannot be decoded.
  s_Scene->Write("odd.cs16", "abcdef");
  // Files that cannot be read end with 1, options that do not fit them with 2.
  const struct
  {
    std::vector<std::string> args;
    int code;
    const char* says;
  } refused[] = {
    {{"decode", "/dev/zero", "--format", "cu8", "--rate", "1e6", "--center", "100"},
     1,
     "not a regular file"},
    {{"decode", s_Scene->Path(), "--format", "cu8", "--rate", "1e6", "--center", "100"},
     1,
     "is a folder"},
    {{"decode", s_Scene->File("odd.cs16"), "--rate", "1e6", "--center", "100"},
     1,
     "middle of a sample"},
    {{"decode", s_Scene->File("station.cu8"), "--center", "101.3"}, 2, "--rate"},
    {{"decode", s_Scene->File("station.cu8"), "--rate", "1e6"}, 2, "--center"},
    {{"decode", s_Scene->File("station.cu8"), "--rate", "1e6", "--center", "101.3", "--freq", "95"},
     2,
     "not inside the recording"},
    {{"decode", s_Scene->File("station.cu8"), "--rate", "nan", "--center", "101.3"},
     2,
     "\"nan\" is not"},
    {{"decode", s_Scene->File("station.cu8"), "--rate", "1e6", "--center", "101.3GHz"},
     2,
     "is not"},
    {{"decode", s_Scene->File("scene.json"), "--rate", "1e6", "--center", "101.3"}, 2, "format"},
    {{"decode", s_Scene->File("station.cu8"), "--format", "cu9", "--rate", "1e6", "--center",
      "101.3"},
     2,
     "unknown format"},
    {{"decode", s_Scene->File("iq.wav"), "--rate", "2.4M", "--center", "101.6"},
     2,
     "contradicts the header"},
    {{"decode", "-", "--center", "101.3"}, 2, "--out"},
  };
  for (const auto& c : refused)
  {
    const sRun run = RunProgram(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[1] << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args[1] << ": " << run.err;
  }
}

// --rds-groups: every group accepted, as four hex blocks and its stream time, each one of the
// groups sent, at the time it was sent; the same for play. A file that cannot be written is
// told before anything is decoded.
TEST_F(FmRadio, WritesTheAcceptedRdsGroups)
{
  fmgen::cStationGenerator generator(StationConfig());
  generator.GenerateSeconds(2.0);
  const auto& sent = generator.EmittedGroups();
  const std::string file = m_Config.File("groups.txt");
  const sRun decoded = RunProgram({"decode", s_Scene->File("station.cu8"), "--rate", "1000000",
                                   "--center", "101.3", "--out", m_Config.File("audio.wav"),
                                   "--rds", m_Config.File("rds.json"), "--rds-groups", file});
  ASSERT_EQ(decoded.code, 0) << decoded.err;
  size_t lines = 0;
  double previous = 0.0;
  for (const std::string& line : Lines(m_Config.Read("groups.txt")))
  {
    unsigned int w[4];
    double time = 0.0;
    char end = 0;
    ASSERT_EQ(
      sscanf(line.c_str(), "%4X %4X %4X %4X @%lf%c", &w[0], &w[1], &w[2], &w[3], &time, &end), 5)
      << line;
    ASSERT_EQ(line.size(), 19 + 2 + 5u) << line;  // "XXXX XXXX XXXX XXXX @S.mmm"
    EXPECT_GT(time, previous) << line;
    previous = time;
    bool found = false;
    for (const auto& g : sent)
    {
      const double ended = g.m_EndSample / 1e6;
      bool same = ended <= time + 0.001 && time < ended + 0.05;
      for (int b = 0; b < 4; ++b)
        same = same && g.m_Group.m_Blocks[b] == w[b];
      found = found || same;
    }
    EXPECT_TRUE(found) << line << " was not sent then";
    ++lines;
  }
  EXPECT_GE(lines, sent.size() - 3) << "of " << sent.size() << " groups sent";

  const int id = AddStation();
  const sRun played = Live({"play", std::to_string(id), "--seconds", "1", "--no-sound",
                            "--rds-groups", m_Config.File("played.txt")});
  ASSERT_EQ(played.code, 0) << played.err;
  size_t named = 0;
  for (const std::string& line : Lines(m_Config.Read("played.txt")))
    named += line.compare(0, 6, "D3FE 0") == 0 ? 1 : 0;  // the station's PS groups (type 0A)
  EXPECT_GE(named, 8u) << m_Config.Read("played.txt");

  const sRun refused =
    RunProgram({"decode", s_Scene->File("station.cu8"), "--rate", "1000000", "--center", "101.3",
                "--out", m_Config.File("audio.wav"), "--rds-groups", m_Config.Path()});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("--rds-groups " + m_Config.Path() + " is a folder"), std::string::npos)
    << refused.err;
}

TEST_F(FmRadio, ScanFindsAndStoresTheStation)
{
  // With channels stored, a scan that cannot ask changes nothing without --yes.
  ASSERT_EQ(Fm({"add", "--freq", "88.8", "--name", "Old"}).code, 0);
  const sRun asked = Live({"scan"}, nullptr, "scene.json", "0");
  EXPECT_EQ(asked.code, 1);
  EXPECT_NE(asked.err.find("--yes"), std::string::npos) << asked.err;
  ASSERT_EQ(Channels().size(), 1u);
  EXPECT_EQ(Channels()[0]["name"], "Old");

  // The station told as it is found, at its centre, with its name; a part of the band round
  // it, to keep the test short.
  const sRun found =
    Live({"scan", "--yes", "--from", "99.5", "--to", "103"}, nullptr, "scene.json", "0");
  ASSERT_EQ(found.code, 0) << found.err;
  size_t told = 0;
  for (const std::string& line : Lines(found.out))
    told += line.find("101.3 MHz") != std::string::npos &&
                line.find("\"FMTEST\" stereo") != std::string::npos
              ? 1
              : 0;
  EXPECT_EQ(told, 1u) << found.out;
  EXPECT_NE(found.out.find("\n1 station found\n"), std::string::npos) << found.out;

  // The station stored under its RDS name, within a step of its frequency; the channel outside
  // the part walked stays.
  std::vector<nlohmann::json> channels = Channels();
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0]["name"], "Old");
  EXPECT_EQ(channels[1]["name"], STATION_PS);
  EXPECT_NEAR(channels[1]["frequency_mhz"].get<double>(), STATION_MHZ, 0.001);

  // The figures as JSON, without storing.
  const sRun json = Live({"scan", "--json", "--no-store", "--from", "99.5", "--to", "103"}, nullptr,
                         "scene.json", "0");
  ASSERT_EQ(json.code, 0) << json.err;
  size_t levels = 0;
  size_t stations = 0;
  double quiet = 0.0;
  double loud = -200.0;
  std::vector<double> noise;  // the first steps, far from the station
  for (const std::string& line : Lines(json.out))
  {
    const nlohmann::json step = nlohmann::json::parse(line);
    ASSERT_EQ(step["event"], "level");
    ++levels;
    if (step["frequency_mhz"].get<double>() < 100.0)
      noise.push_back(step["if_db"].get<double>());
    stations += step["station"].get<bool>() ? 1 : 0;
    quiet = std::min(quiet, step["if_db"].get<double>());
    loud = std::max(loud, step["if_db"].get<double>());
  }
  EXPECT_EQ(levels, 36u);
  EXPECT_EQ(stations, 1u);
  EXPECT_GT(loud - quiet, 20.0) << "the station stands out of the noise";
  // The first step reads the noise floor as the next ones do.
  ASSERT_EQ(noise.size(), 5u);
  for (double level : noise)
    EXPECT_NEAR(level, noise.back(), 1.0);
  EXPECT_EQ(Channels().size(), 2u);
}

// The stations of a band, each found once at its centre from what the decoder measures: a mono
// station without RDS counts, a station between two 0.1 MHz steps is found at its carrier, and
// the same band gives the same list at any speed.
TEST_F(FmRadio, ScanFindsEveryStationOnceAtItsCentre)
{
  auto scan = [&](const std::string& speed, const std::string& from, const std::string& to) {
    const sRun run = Live({"scan", "--json", "--no-store", "--from", from, "--to", to}, nullptr,
                          "band.json", speed);
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::string> found;
    for (const std::string& line : Lines(run.out))
    {
      const nlohmann::json step = nlohmann::json::parse(line);
      if (step["station"].get<bool>())
        found.push_back(step["carrier_mhz"].dump() + " " + step.value("name", "-") + " " +
                        (step["stereo"].get<bool>() ? "stereo" : "mono"));
    }
    return found;
  };
  const std::vector<std::string> expected = {"94.7 - mono", "99.75 BETWEEN stereo",
                                             "101.3 FMTEST stereo"};
  EXPECT_EQ(scan("0", "94.0", "102.0"), expected);
  EXPECT_EQ(scan("0", "94.0", "102.0"), expected);
  // Paced (a part of the band, to keep it short).
  EXPECT_EQ(scan("4", "99.6", "99.9"), std::vector<std::string>{expected[1]});
}

// The scan tells each station's carrier-to-noise ratio as play shows it (within 1 dB), whatever
// part of the band it walks: it reads the first measurement at the new frequency, which must not
// describe the retune. (The band's recordings loop without a seam here, 625 Hz on the mono one,
// so that no glitch of the loop makes a figure of its own.)
TEST_F(FmRadio, ScanAndPlayAgreeOnTheCarrierToNoise)
{
  fmgen::cStationConfig mono;
  mono.m_Stereo = false;
  mono.m_Rds = false;
  mono.m_LeftTones = mono.m_RightTones = {fmgen::cTone{625.0, 0.3, 0.0}};
  fmgen::cStationGenerator generator(mono);
  ASSERT_TRUE(generator.IsValid()) << generator.Error();
  cTempFolder air;
  ASSERT_TRUE(fmgen::cIqFile::WriteAll(air.File("mono.cu8"), fmgen::IQ_FORMAT_CU8,
                                       generator.GenerateSeconds(1.664)));
  const std::string between = s_Scene->File("between.cu8");
  air.Write("band.json",
            nlohmann::json{
              {"dongles", {"Generic RTL2832U OEM"}},
              {"stations",
               {{{"frequency", MONO_MHZ * 1e6}, {"file", air.File("mono.cu8")}, {"level_db", 4}},
                {{"frequency", BETWEEN_MHZ * 1e6}, {"file", between}},
                {{"frequency", STATION_MHZ * 1e6}, {"file", between}}}},
              {"noise_floor_db", -40}}
              .dump());
  auto Band = [&](std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--config", m_Config.Path(), "--scene", air.File("band.json"), "--speed", "0"});
    return RunProgram(args);
  };
  auto scanned = [&](const std::string& from, const std::string& to) {
    const sRun run = Band({"scan", "--json", "--no-store", "--from", from, "--to", to});
    EXPECT_EQ(run.code, 0) << run.err;
    std::map<std::string, double> cnr;
    for (const std::string& line : Lines(run.out))
    {
      const nlohmann::json step = nlohmann::json::parse(line);
      if (step["station"].get<bool>())
        cnr[step["carrier_mhz"].dump()] = step["carrier_cnr_db"].get<double>();
    }
    return cnr;
  };
  const std::map<std::string, double> wide = scanned("94.0", "102.0");
  const std::map<std::string, double> narrow = scanned("99.5", "101.5");
  ASSERT_EQ(wide.size(), 3u);
  for (const auto& station : wide)
  {
    const sRun run =
      Band({"play", "--freq", station.first, "--seconds", "2", "--no-sound", "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    double played = -100.0;
    for (const std::string& line : Lines(run.out))
    {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event["event"] == "status")
        played = event.value("cnr_db", -100.0);
    }
    EXPECT_NEAR(station.second, played, 1.0) << station.first << " MHz";
    if (narrow.count(station.first) > 0)
    {
      EXPECT_NEAR(narrow.at(station.first), station.second, 1.0) << station.first << " MHz";
    }
  }
}

// A station without a name is stored under its frequency, told alike everywhere; a scan stopped
// by Ctrl-C keeps what it found, and without a terminal to ask it stores nothing.
TEST_F(FmRadio, ScanStoresUnnamedStationsAndKeepsWhatItFoundWhenStopped)
{
  const sRun stored =
    Live({"scan", "--yes", "--from", "94.5", "--to", "94.9"}, nullptr, "band.json", "0");
  ASSERT_EQ(stored.code, 0) << stored.err;
  EXPECT_NE(stored.out.find("\"FM 94.7 MHz\" at 94.7 MHz"), std::string::npos) << stored.out;
  std::vector<nlohmann::json> channels = Channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0]["name"], "FM 94.7 MHz");

  bool interrupted = false;
  const sRun stopped = Live(
    {"scan", "--yes", "--from", "100.8", "--to", "108.0"},
    [&](pid_t pid, const sRun& sofar) {
      if (!interrupted && sofar.out.find("101.3 MHz") != std::string::npos)
      {
        kill(pid, SIGINT);
        interrupted = true;
      }
    },
    "band.json", "1");
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(stopped.code, 130) << stopped.err;
  EXPECT_NE(stopped.out.find("1 station found before the stop"), std::string::npos) << stopped.out;
  EXPECT_NE(stopped.err.find("The stored channels are kept"), std::string::npos) << stopped.err;
  EXPECT_EQ(Channels(), channels);
}

// A station between two steps is added at its own frequency, named as it is received; nothing
// needs to be stored before. A frequency is listened to without storing it.
TEST_F(FmRadio, AddsAndPlaysAnyFrequencyToTenKilohertz)
{
  const sRun added = Live({"add", "--freq", "99.75"}, nullptr, "band.json", "0");
  ASSERT_EQ(added.code, 0) << added.err;
  EXPECT_NE(added.out.find("\"BETWEEN\" at 99.75 MHz"), std::string::npos) << added.out;
  std::vector<nlohmann::json> channels = Channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0]["name"], BETWEEN_PS);
  EXPECT_NEAR(channels[0]["frequency_mhz"].get<double>(), BETWEEN_MHZ, 1e-6);

  // Without RDS the name tells the frequency, with as many decimals as it needs.
  const sRun mono = Live({"add", "--freq", "94.73"}, nullptr, "band.json", "0");
  ASSERT_EQ(mono.code, 0) << mono.err;
  EXPECT_NE(mono.out.find("\"FM 94.73 MHz\" at 94.73 MHz"), std::string::npos) << mono.out;

  // The tuner with nothing stored listens through a channel made for it, which goes afterwards.
  cTempFolder fresh;
  const sRun tuned = RunProgram({"--config", fresh.Path(), "--scene", s_Scene->File("band.json"),
                                 "--speed", "0", "add", "--no-sound"},
                                "]]]]]]]]]]]]]+++++++\n");
  ASSERT_EQ(tuned.code, 0) << tuned.err;
  EXPECT_EQ(tuned.err.find("No channel stored yet"), std::string::npos) << tuned.err;
  EXPECT_EQ(tuned.err.find("cannot be opened"), std::string::npos) << tuned.err;
  EXPECT_NE(tuned.out.find(" at 101.2 MHz"), std::string::npos) << tuned.out;
  const sRun listed = RunProgram({"--config", fresh.Path(), "list", "--json"});
  EXPECT_EQ(Lines(listed.out).size(), 1u) << listed.out;

  // What the station repeats unchanged is told once.
  const sRun told =
    Live({"play", "--freq", "99.75", "--seconds", "6", "--no-sound"}, nullptr, "band.json", "0");
  ASSERT_EQ(told.code, 0) << told.err;
  size_t oda = 0, slow = 0;
  for (const std::string& line : Lines(told.out))
  {
    oda += line.find(" RDS ODA ") != std::string::npos ? 1 : 0;
    slow += line.find(" RDS SLC ") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(oda, 1u) << told.out;
  EXPECT_EQ(slow, 1u) << told.out;

  const std::string settings = m_Config.Read("PVRFMRadioAddonSettings.xml");
  const sRun played = Live({"play", "--freq", "101.3", "--seconds", "1.5", "--no-sound", "--json"},
                           nullptr, "band.json", "0");
  ASSERT_EQ(played.code, 0) << played.err;
  bool named = false;
  for (const std::string& line : Lines(played.out))
  {
    const nlohmann::json event = nlohmann::json::parse(line);
    named = named || (event["event"] == "rds" && event.value("ps", "") == STATION_PS);
  }
  EXPECT_TRUE(named) << played.out;
  EXPECT_EQ(settings, m_Config.Read("PVRFMRadioAddonSettings.xml"));
  EXPECT_EQ(Live({"play", "1", "--freq", "101.3"}, nullptr, "band.json", "0").code, 2);
}

TEST_F(FmRadio, AsFastAsPossibleDropsNothing)
{
  const int id = AddStation();
  // As fast as possible, with a consumer slower than the replay could go: the audio pipe is read
  // at a few times real time. The add-on never has to drop input, and the station stays stereo.
  const int SECONDS = 25;
  size_t reads = 0;
  const sRun run = Live(
    {"-v", "play", std::to_string(id), "--seconds", std::to_string(SECONDS), "--raw", "--json",
     "--no-sound"},
    [&](pid_t, const sRun& sofar) {
      if (sofar.out.size() > reads)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      reads = sofar.out.size();
    },
    "scene.json", "0");
  ASSERT_EQ(run.code, 0) << run.err.substr(0, 2000);
  EXPECT_EQ(run.out.size(), SECONDS * 48000u * 2 * sizeof(float));
  EXPECT_EQ(run.err.find("dropping"), std::string::npos) << run.err.substr(0, 2000);
  size_t statusLines = 0;
  size_t mono = 0;
  nlohmann::json end;
  for (const std::string& line : Lines(run.err))
  {
    if (line.empty() || line[0] != '{')
      continue;  // the add-on's log
    const nlohmann::json json = nlohmann::json::parse(line);
    if (json["event"] == "status")
    {
      ++statusLines;
      mono += json.value("stereo", false) ? 0 : 1;
    }
    if (json["event"] == "end")
      end = json;
  }
  EXPECT_EQ(statusLines, static_cast<size_t>(SECONDS));
  EXPECT_LE(mono, 1u) << "only the first second may still be mono";
  EXPECT_EQ(end["frames"], SECONDS * 48000);
}

TEST_F(FmRadio, PlayWithoutAudioEndsAndAnswersSignals)
{
  const int id = AddStation();
  // Every buffer of the dongle is one byte long: the add-on takes none of them.
  s_Scene->Write(
    "short.json",
    nlohmann::json{{"dongles",
                    {{{"name", "Generic RTL2832U OEM"},
                      {"faults", {{"short_buffers", {{"every", 1}, {"length", 1}}}}}}}},
                   {"stations", {{{"frequency", STATION_MHZ * 1e6}, {"file", "station.cu8"}}}}}
      .dump());
  const sRun quiet = Live({"play", std::to_string(id), "--timeout", "1"}, nullptr, "short.json");
  EXPECT_EQ(quiet.code, 1);
  EXPECT_NE(quiet.err.find("the device delivered no audio"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("short read"), std::string::npos) << quiet.err;

  for (int number : {SIGTERM, SIGINT})
  {
    std::chrono::steady_clock::time_point sent;
    const sRun run = Live(
      {"play", std::to_string(id)},
      [&](pid_t pid, const sRun& sofar) {
        if (sent.time_since_epoch().count() == 0 && sofar.out.find("Playing") != std::string::npos)
        {
          kill(pid, number);
          sent = std::chrono::steady_clock::now();
        }
      },
      "short.json");
    const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(run.code, 128 + number) << run.err;
    EXPECT_NE(run.out.find("(stopped)"), std::string::npos) << run.out;
    // Within a second (with room for a sanitized build).
    EXPECT_LT(seconds, 2.0) << strsignal(number);
  }
}

TEST_F(FmRadio, RefusesBadNumbersAndUnreadableScenes)
{
  AddStation();
  s_Scene->Write("odd.cu8", "abc");
  mkdir(s_Scene->File("folder.cu8").c_str(), 0755);
  for (const char* file : {"folder.cu8", "/dev/zero", "odd.cu8"})
    s_Scene->Write(
      std::string("scene-") + (strrchr(file, '/') ? "zero" : file) + ".json",
      nlohmann::json{{"dongles", {"Generic RTL2832U OEM"}},
                     {"stations", {{{"frequency", 1e8}, {"file", file}, {"format", "cu8"}}}}}
        .dump());
  const std::string sceneFolder = s_Scene->File("folder.cu8");
  // Options that are wrong end with one status (2), files that cannot be read with 1.
  const struct
  {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
    {{"play", "1", "--seconds", "nan"}, 2, "\"nan\" is not a number"},
    {{"play", "1", "--seconds", "1e-9"}, 2, "from 0.001"},
    {{"play", "1", "--seconds", "inf"}, 2, "\"inf\" is not"},
    {{"play", "1", "--timeout", "-1"}, 2, "\"-1\" is not"},
    {{"--speed", "nan", "list"}, 2, "\"nan\" is not"},
    {{"--speed", "1e-300", "list"}, 2, "\"1e-300\" is not"},
    {{"--speed", "1e400", "list"}, 2, "\"1e400\" is not"},
    {{"add", "--freq", "nan"}, 2, "\"nan\" is not"},
    {{"add", "--freq", "-inf"}, 2, "\"-inf\" is not"},
    {{"add", "--freq", "101.3", "--name", std::string(300, 'x')}, 2, "name"},
    {{"add", "--freq", "101.3", "--name", ""}, 2, "the channel name is empty"},
    {{"add", "--freq", "101.3", "--name", "   "}, 2, "the channel name is empty"},
    {{"scan", "--from", "100", "--to", "90", "--no-store"}, 2, "--from"},
    {{"--scene", s_Scene->File("scene-folder.cu8.json"), "list"}, 1, "is a folder"},
    {{"--scene", s_Scene->File("scene-zero.json"), "list"}, 1, "not a regular file"},
    {{"--scene", s_Scene->File("scene-odd.cu8.json"), "list"}, 1, "middle of a sample"},
    {{"--scene", "/dev/zero", "list"}, 1, "not a regular file"},
    {{"--scene", sceneFolder, "list"}, 2, "directory"},
  };
  for (const auto& c : cases)
  {
    const sRun run = Fm(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[1] << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args[1] << ": " << run.err;
  }
  EXPECT_EQ(Channels().size(), 1u);
}

TEST_F(FmRadio, FailedSaveIsReported)
{
  const int id = AddStation();
  const std::string before = m_Config.Read("PVRFMRadioAddonSettings.xml");
  // Every file write beyond a few bytes fails (EFBIG), as on a full disk; also for root.
  auto full = [] {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const sRun add =
    RunProgram({"--config", m_Config.Path(), "add", "--freq", "99.5"}, "", nullptr, full);
  EXPECT_EQ(add.code, 1);
  EXPECT_EQ(add.out.find("Added"), std::string::npos) << add.out;
  EXPECT_NE(add.err.find("no channel added"), std::string::npos) << add.err;
  EXPECT_NE(add.err.find("File too large"), std::string::npos) << add.err;

  const sRun del =
    RunProgram({"--config", m_Config.Path(), "delete", std::to_string(id)}, "", nullptr, full);
  EXPECT_EQ(del.code, 1);
  EXPECT_EQ(del.out.find("Deleted"), std::string::npos) << del.out;
  EXPECT_NE(del.err.find("could not save"), std::string::npos) << del.err;

  EXPECT_EQ(m_Config.Read("PVRFMRadioAddonSettings.xml"), before);
  EXPECT_EQ(Channels().size(), 1u);
}

TEST_F(FmRadio, ConcurrentChangesAreSerialised)
{
  // While another run holds the folder, a change waits, says so, and goes ahead afterwards.
  {
    const int fd = open(m_Config.File(".fmradio.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    bool released = false;
    const sRun run = RunProgram({"--config", m_Config.Path(), "add", "--freq", "88"}, "",
                                [&](pid_t, const sRun& sofar) {
                                  if (!released && sofar.err.find("waiting") != std::string::npos)
                                  {
                                    close(fd);
                                    released = true;
                                  }
                                });
    EXPECT_TRUE(released) << run.err;
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("is using the channels in " + m_Config.Path()), std::string::npos)
      << run.err;
  }
  // Stopped while it waits: nothing added, and the status of a stop by that signal.
  for (int number : {SIGINT, SIGTERM})
  {
    const int fd = open(m_Config.File(".fmradio.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    bool sent = false;
    const sRun run = RunProgram({"--config", m_Config.Path(), "add", "--freq", "89"}, "",
                                [&](pid_t pid, const sRun& sofar) {
                                  if (!sent && sofar.err.find("waiting") != std::string::npos)
                                  {
                                    kill(pid, number);
                                    sent = true;
                                  }
                                });
    close(fd);
    EXPECT_EQ(run.code, 128 + number) << run.err;
    EXPECT_NE(run.err.find("stopped while waiting"), std::string::npos) << run.err;
    EXPECT_EQ(Channels().size(), 1u);
  }
  // Runs started together each add their own channel.
  std::vector<std::thread> runs;
  std::vector<sRun> results(4);
  for (size_t i = 0; i < results.size(); ++i)
    runs.emplace_back([&, i] { results[i] = Fm({"add", "--freq", std::to_string(90 + i)}); });
  for (std::thread& run : runs)
    run.join();
  for (const sRun& run : results)
    EXPECT_EQ(run.code, 0) << run.err;
  const std::vector<nlohmann::json> channels = Channels();
  ASSERT_EQ(channels.size(), 5u);
  std::set<double> frequencies;
  std::set<int> ids;
  for (const nlohmann::json& channel : channels)
  {
    frequencies.insert(channel["frequency_mhz"].get<double>());
    ids.insert(channel["id"].get<int>());
  }
  EXPECT_EQ(frequencies, (std::set<double>{88, 90, 91, 92, 93}));
  EXPECT_EQ(ids.size(), 5u);
}

const char* const SETTINGS = "PVRFMRadioAddonSettings.xml";

// The names of the channels `list --json` shows for a settings folder.
std::vector<std::string> ListedNames(const std::string& folder)
{
  const sRun run = RunProgram({"--config", folder, "list", "--json"});
  EXPECT_EQ(run.code, 0) << run.err;
  std::vector<std::string> names;
  for (const std::string& line : Lines(run.out))
    names.push_back(nlohmann::json::parse(line)["name"].get<std::string>());
  return names;
}

TEST_F(FmRadio, ANamedAddThatCannotBeSavedAddsNothing)
{
  // The tuner dialog's own save of the new channel fits under the file size limit, the save of
  // its name does not: once as a full disk shows it (the limit's signal ignored, the write
  // fails), once with the signal at its default action, which would end the program.
  const std::string name(VantrelFm::cSettingsFile::MAX_NAME, 'n');
  for (const bool signalIgnored : {true, false})
  {
    cTempFolder config;
    config.Write(SETTINGS, TestSettings::SettingsWithChannels(
                             {{1, 88.1e6, "One", ""}, {2, 95.8e6, "Two", ""}}, 3));
    // The size of the file with the channel under the dialog's name, from a trial run.
    cTempFolder trial;
    trial.Write(SETTINGS, config.Read(SETTINGS));
    ASSERT_EQ(RunProgram({"--config", trial.Path(), "add", "--freq", "99.7"}).code, 0);
    const rlim_t fits = trial.Read(SETTINGS).size();

    const std::vector<std::string> before = ListedNames(config.Path());
    const sRun run = RunProgram(
      {"--config", config.Path(), "add", "--freq", "99.7", "--name", name}, "", nullptr, [&] {
        signal(SIGXFSZ, signalIgnored ? SIG_IGN : SIG_DFL);
        const struct rlimit limit = {fits, fits};
        setrlimit(RLIMIT_FSIZE, &limit);
      });
    EXPECT_EQ(run.code, 1) << signalIgnored << run.err;
    EXPECT_EQ(run.out.find("Added"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(ListedNames(config.Path()), before);
    EXPECT_EQ(config.List(), (std::vector<std::string>{".fmradio.lock", SETTINGS}))
      << "nothing is left behind";
  }
}

TEST_F(FmRadio, ANamedAddThroughALinkChangesTheFileTheLinkLeadsTo)
{
  const struct
  {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, its target
    bool targetExists;
  } cases[] = {
    {"a link", {{SETTINGS, "radio.xml"}}, true},
    {"a chain", {{SETTINGS, "hop"}, {"hop", "radio.xml"}}, true},
    {"a dangling link", {{SETTINGS, "radio.xml"}}, false},
    {"a path back into its folder", {{SETTINGS, "../cfg/radio.xml"}}, true},
  };
  for (const auto& c : cases)
  {
    cTempFolder folder;
    ASSERT_EQ(mkdir(folder.File("cfg").c_str(), 0755), 0);
    if (c.targetExists)
      folder.Write("cfg/radio.xml",
                   TestSettings::SettingsWithChannels({{1, 88.1e6, "One", ""}}, 2));
    for (const auto& link : c.links)
      ASSERT_EQ(symlink(link.second.c_str(), folder.File("cfg/" + link.first).c_str()), 0);

    const sRun run =
      RunProgram({"--config", folder.File("cfg"), "add", "--freq", "99.7", "--name", "named"});
    ASSERT_EQ(run.code, 0) << c.what << ": " << run.err;
    for (const auto& link : c.links)
    {
      char target[256] = {0};
      EXPECT_GT(readlink(folder.File("cfg/" + link.first).c_str(), target, sizeof(target) - 1), 0)
        << c.what << ": " << link.first << " is no link any more";
      EXPECT_EQ(std::string(target), link.second) << c.what;
    }
    const TestSettings::sStoredSettings stored =
      TestSettings::ReadStoredSettings(folder.File("cfg/radio.xml"));
    ASSERT_FALSE(stored.channels.empty()) << c.what;
    EXPECT_EQ(stored.channels.back().name, "named") << c.what;
    EXPECT_EQ(ListedNames(folder.File("cfg")).back(), "named") << c.what;
  }
}

// Everything under a folder, links not followed: each entry's kind, a link's target, a file's
// content (the settings folder's lock file left out: it is no data).
std::map<std::string, std::string> Snapshot(const std::string& root)
{
  std::map<std::string, std::string> entries;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it)
  {
    const fs::path& path = it->path();
    if (path.filename() == ".fmradio.lock")
      continue;
    const fs::file_status status = fs::symlink_status(path);
    std::string& entry = entries[path.lexically_relative(root).string()];
    if (fs::is_symlink(status))
      entry = "link to " + fs::read_symlink(path).string();
    else if (fs::is_directory(status))
      entry = "folder";
    else if (fs::is_regular_file(status))
    {
      std::ifstream in(path, std::ios::binary);
      entry = "file " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    else
      entry = "special " + std::to_string(static_cast<int>(status.type()));
  }
  return entries;
}

TEST_F(FmRadio, ALinkOutOfItsFolderIsRefusedAndNothingChanges)
{
  // A settings file and decode's outputs that are links leading out of their folder, to a
  // folder or to a device: refused with the reason, and not one byte changed anywhere.
  cTempFolder root;
  ASSERT_EQ(mkdir(root.File("cfg").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.File("elsewhere").c_str(), 0755), 0);
  root.Write("elsewhere/victim.txt",
             TestSettings::SettingsWithChannels({{1, 88.1e6, "One", ""}}, 2));
  // A device node of the test's own (the null device's numbers), where the kernel lets us.
  const bool device =
    mknod(root.File("elsewhere/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  std::vector<std::pair<std::string, std::string>> targets = {
    {"a file elsewhere", root.File("elsewhere/victim.txt")},
    {"a file elsewhere (relative)", "../elsewhere/victim.txt"},
    {"a folder", root.File("elsewhere")},
    {"the zero device", "/dev/zero"},
  };
  if (device)
    targets.push_back({"a device node", root.File("elsewhere/null")});
  else
    std::fprintf(stderr, "no device node made here (%s): that case is left out\n", strerror(errno));

  const std::string link = root.File("cfg/" + std::string(SETTINGS));
  for (const auto& target : targets)
  {
    unlink(link.c_str());
    ASSERT_EQ(symlink(target.second.c_str(), link.c_str()), 0);
    const std::map<std::string, std::string> before = Snapshot(root.Path());
    const std::vector<std::string> commands[] = {{"list"},
                                                 {"add", "--freq", "99.5"},
                                                 {"add", "--freq", "99.5", "--name", "X"},
                                                 {"delete", "1"}};
    for (const std::vector<std::string>& command : commands)
    {
      std::vector<std::string> args = {"--config", root.File("cfg")};
      args.insert(args.end(), command.begin(), command.end());
      const sRun run = RunProgram(args);
      EXPECT_EQ(run.code, 1) << target.first << ", " << command[0] << ": " << run.err;
      EXPECT_EQ(run.err, "fmradio: " + link + " is a link to " + target.second +
                           ", outside its folder: refused, nothing is written through it\n")
        << target.first << ", " << command[0];
      EXPECT_EQ(run.out.find("Added"), std::string::npos) << run.out;
      EXPECT_EQ(Snapshot(root.Path()), before) << target.first << ", " << command[0];
    }
  }

  // The lock file the same (the holder writes its process id into it).
  unlink(link.c_str());
  unlink(root.File("cfg/.fmradio.lock").c_str());
  ASSERT_EQ(
    symlink(root.File("elsewhere/victim.txt").c_str(), root.File("cfg/.fmradio.lock").c_str()), 0);
  {
    const std::map<std::string, std::string> before = Snapshot(root.Path());
    const sRun run = RunProgram({"--config", root.File("cfg"), "add", "--freq", "99.5"});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.err, "fmradio: cannot open the lock file " + root.File("cfg/.fmradio.lock") +
                         ": it is a link or no regular file: refused\n");
    EXPECT_EQ(Snapshot(root.Path()), before);
    unlink(root.File("cfg/.fmradio.lock").c_str());
  }

  // The outputs of a decode, each through such a link: refused before anything is written.
  const std::string recording = root.File("cfg/rec.cu8");
  root.Write("cfg/rec.cu8", s_Scene->Read("station.cu8").substr(0, 200000));
  for (const char* option : {"--out", "--rds", "--rds-groups"})
    for (const auto& target : targets)
    {
      const std::string out =
        root.File(std::string("cfg/out") + (option[2] == 'o' ? ".wav" : ".txt"));
      unlink(out.c_str());
      ASSERT_EQ(symlink(target.second.c_str(), out.c_str()), 0);
      const std::map<std::string, std::string> before = Snapshot(root.Path());
      std::vector<std::string> args = {"decode",   recording, "--rate", "1e6",
                                       "--center", "101.3",   option,   out};
      if (std::string(option) != "--out")
        args.insert(args.end(), {"--out", root.File("cfg/audio.wav")});
      const sRun run = RunProgram(args);
      EXPECT_EQ(run.code, 1) << option << " " << target.first << ": " << run.err;
      EXPECT_NE(run.err.find(std::string(option) + " " + out + " is a link to " + target.second +
                             ", outside its folder: refused"),
                std::string::npos)
        << option << " " << target.first << ": " << run.err;
      EXPECT_EQ(Snapshot(root.Path()), before) << option << " " << target.first;
      unlink(out.c_str());
    }
}

TEST_F(FmRadio, AScanKilledAtAnyMomentLeavesTheOldListOrTheNewOne)
{
  // The station (101.3 MHz) lies in the part walked, as does "Two"; "One" and "Three" lie
  // outside it and stay.
  const std::vector<std::string> oldList = {"One", "Two", "Three"};
  const struct
  {
    const char* after;  // the kill comes this long after the program printed this
    int milliseconds;
  } kills[] = {{"Scanning", 300}, {"stations found", 2}, {"stations found", 20}, {"", -1}};
  for (const auto& k : kills)
  {
    m_Config.Write(
      SETTINGS, TestSettings::SettingsWithChannels(
                  {{1, 88.1e6, "One", ""}, {2, 101.0e6, "Two", ""}, {3, 106.5e6, "Three", ""}}, 4));
    bool killed = false;
    const sRun run = Live(
      {"scan", "--yes", "--from", "100.5", "--to", "102"},
      [&](pid_t pid, const sRun& sofar) {
        if (killed || k.milliseconds < 0 ||
            (sofar.out + sofar.err).find(k.after) == std::string::npos)
          return;
        std::this_thread::sleep_for(std::chrono::milliseconds(k.milliseconds));
        kill(pid, SIGKILL);
        killed = true;
      },
      "scene.json", "0");
    // A killed walk may have caught the name with a bit error: any name is a complete list.
    const std::vector<std::string> names = ListedNames(m_Config.Path());
    const bool complete =
      names.size() == 3 && names[0] == "One" && names[1] == "Three" && names[2] != "Two";
    EXPECT_TRUE(names == oldList || complete)
      << "killed " << k.milliseconds << " ms after \"" << k.after << "\": " << names.size()
      << " channels; " << run.out;
    if (k.milliseconds < 0)
    {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_TRUE(complete) << run.out;
    }
  }
}

TEST_F(FmRadio, DecodeNeverWritesOverItsRecording)
{
  // An IQ WAV of the scene's station, and what decoding it may not do to it.
  const std::string cu8 = s_Scene->Read("station.cu8").substr(0, 400000);
  SF_INFO info;
  memset(&info, 0, sizeof(info));
  info.samplerate = 1000000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  SNDFILE* file = sf_open(m_Config.File("rec.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  std::vector<float> iq(cu8.size());
  for (size_t i = 0; i < cu8.size(); ++i)
    iq[i] = static_cast<unsigned char>(cu8[i]) / 127.5f - 1.0f;
  sf_writef_float(file, iq.data(), static_cast<sf_count_t>(iq.size() / 2));
  sf_close(file);
  const std::string recording = m_Config.Read("rec.wav");
  ASSERT_EQ(symlink("rec.wav", m_Config.File("link.wav").c_str()), 0);
  ASSERT_EQ(mkdir(m_Config.File("folder").c_str(), 0755), 0);
  // The same header with a sample rate of 0xFFFFFFFF, and one just above what --rate takes.
  std::string impossible = recording;
  memset(&impossible[24], 0xFF, 4);
  m_Config.Write("impossible.wav", impossible);
  const uint32_t tooFast = 100000001;
  memcpy(&impossible[24], &tooFast, 4);
  m_Config.Write("toofast.wav", impossible);

  const std::string rec = m_Config.File("rec.wav");
  const struct
  {
    std::vector<std::string> args;
    int code;
    const char* says;
    const char* written;  // the audio file the run leaves, "" none
  } cases[] = {
    {{rec}, 0, "rec.audio.wav", "rec.audio.wav"},
    {{rec, "--out", rec}, 1, "is the recording itself", ""},
    {{rec, "--out", m_Config.File("link.wav")}, 1, "is the recording itself", ""},
    {{rec, "--out", m_Config.File("a.wav"), "--rds", rec}, 1, "is the recording itself", ""},
    {{rec, "--out", m_Config.File("a.wav"), "--rds", m_Config.File("folder")},
     1,
     "is a folder",
     ""},
    {{m_Config.File("impossible.wav"), "--out", m_Config.File("a.wav")}, 1, "4294967295", ""},
    {{m_Config.File("toofast.wav"), "--out", m_Config.File("a.wav")},
     1,
     "100000001 samples/s, which is no rate a recording can have (10000 to 100000000",
     ""},
  };
  for (const auto& c : cases)
  {
    std::vector<std::string> args = {"decode"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--center", "101.3"});
    const sRun run = RunProgram(args);
    EXPECT_EQ(run.code, c.code) << c.args.back() << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args.back() << ": " << run.err;
    EXPECT_EQ(m_Config.Read("rec.wav"), recording) << c.args.back();
    std::vector<std::string> expected = {"folder", "impossible.wav", "link.wav", "rec.wav",
                                         "toofast.wav"};
    if (c.written[0])
      expected.push_back(c.written);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(m_Config.List(), expected) << c.args.back();
    if (c.written[0])
      unlink(m_Config.File(c.written).c_str());
  }

  // The name the decode picks itself never replaces a file that is there already.
  m_Config.Write("rec.audio.wav", "another recording");
  const sRun again = RunProgram({"decode", rec, "--center", "101.3"});
  EXPECT_EQ(again.code, 1) << again.err;
  EXPECT_NE(again.err.find("is there already"), std::string::npos) << again.err;
  EXPECT_EQ(m_Config.Read("rec.audio.wav"), "another recording");
}

// Starts the program with `args` (output thrown away) and kills it with SIGKILL after
// `microseconds`; how long it had run when it ended (it may have ended by itself before).
void RunAndKill(const std::vector<std::string>& args, long microseconds)
{
  const pid_t pid = fork();
  if (pid == 0)
  {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    ExecProgram(args);
  }
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// The files of a folder whose names hold `part` (an unfinished output's temporary files).
std::vector<std::string> NamesWith(const cTempFolder& folder, const std::string& part)
{
  std::vector<std::string> found;
  for (const std::string& name : folder.List())
    if (name.find(part) != std::string::npos)
      found.push_back(name);
  return found;
}

TEST_F(FmRadio, ADecodeKilledAtAnyMomentLeavesThePreviousFilesOrCompleteOnes)
{
  // Good outputs of another recording are there; decodes of the station onto them are killed
  // at moments spread over a whole run. Each file is then the previous one or the complete new
  // one (the same recording gives the same files), never a partial one; with the default name,
  // no file or the complete one, and a killed run's leftovers are not in the way of the next.
  // (scripts/file-kill-loop.sh does the same hundreds of times.)
  const std::string station = m_Config.File("station.cu8");
  m_Config.Write("station.cu8", s_Scene->Read("station.cu8"));
  const std::vector<std::string> outputs = {"audio.wav", "rds.json", "groups.txt"};
  auto decode = [&](const std::string& recording, const std::string& centre,
                    const std::string& prefix) {
    return std::vector<std::string>{"decode",       recording,
                                    "--rate",       "1e6",
                                    "--center",     centre,
                                    "--out",        m_Config.File(prefix + outputs[0]),
                                    "--rds",        m_Config.File(prefix + outputs[1]),
                                    "--rds-groups", m_Config.File(prefix + outputs[2])};
  };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(decode(station, "101.3", "new-")).code, 0);
  const long whole = static_cast<long>(
    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
      .count());
  ASSERT_EQ(RunProgram(decode(s_Scene->File("between.cu8"), "99.75", "")).code, 0);
  std::map<std::string, std::string> previous, complete;
  for (const std::string& name : outputs)
  {
    previous[name] = m_Config.Read(name);
    complete[name] = m_Config.Read("new-" + name);
    ASSERT_NE(previous[name], complete[name]) << name;
  }

  std::mt19937 random(27);
  const int KILLS = 12;
  int replaced = 0;
  for (int kill = 0; kill < KILLS; ++kill)
  {
    const long at = std::uniform_int_distribution<long>(0, whole * 6 / 5)(random);
    RunAndKill(decode(station, "101.3", ""), at);
    for (const std::string& name : outputs)
    {
      const std::string now = m_Config.Read(name);
      EXPECT_TRUE(now == previous[name] || now == complete[name])
        << name << " killed after " << at << " us: " << now.size() << " bytes";
      if (now == complete[name])
      {
        ++replaced;
        m_Config.Write(name, previous[name]);
      }
    }
  }

  // New files under the default name.
  const std::string named = m_Config.File("station.wav");
  for (int kill = 0; kill < KILLS / 2; ++kill)
  {
    const long at = std::uniform_int_distribution<long>(0, whole)(random);
    RunAndKill({"decode", station, "--rate", "1e6", "--center", "101.3"}, at);
    if (m_Config.Exists("station.wav"))
    {
      EXPECT_EQ(m_Config.Read("station.wav"), complete["audio.wav"]) << "killed after " << at;
      unlink(named.c_str());
    }
  }
  const sRun after = RunProgram({"decode", station, "--rate", "1e6", "--center", "101.3"});
  EXPECT_EQ(after.code, 0) << after.err;
  EXPECT_EQ(m_Config.Read("station.wav"), complete["audio.wav"]);
  EXPECT_EQ(RunProgram(decode(station, "101.3", "")).code, 0);
  EXPECT_EQ(NamesWith(m_Config, ".part-"), std::vector<std::string>())
    << "the leftovers of the killed runs go with the next run onto the same names";
  std::printf("%d of %d files replaced whole by the killed runs, the others kept\n", replaced,
              KILLS * 3);
}

TEST_F(FmRadio, ADecodeOntoAFullDiskKeepsThePreviousFiles)
{
  m_Config.Write("station.cu8", s_Scene->Read("station.cu8"));
  m_Config.Write("audio.wav", "the previous audio");
  m_Config.Write("rds.json", "the previous RDS elements");
  // Every file write beyond 64 KiB fails (EFBIG) as on a full disk, also for root.
  const sRun run =
    RunProgram({"decode", m_Config.File("station.cu8"), "--rate", "1e6", "--center", "101.3",
                "--out", m_Config.File("audio.wav"), "--rds", m_Config.File("rds.json")},
               "", nullptr, [] {
                 const struct rlimit limit = {65536, 65536};
                 setrlimit(RLIMIT_FSIZE, &limit);
               });
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.err.find("cannot write " + m_Config.File("audio.wav") +
                         ": File too large (the previous files are kept)"),
            std::string::npos)
    << run.err;
  EXPECT_EQ(m_Config.Read("audio.wav"), "the previous audio");
  EXPECT_EQ(m_Config.Read("rds.json"), "the previous RDS elements");
  EXPECT_EQ(NamesWith(m_Config, ".part-"), std::vector<std::string>()) << "nothing left behind";
}

TEST_F(FmRadio, ADecodeOfASilentPipeEndsOnASignalOrAfterItsTimeout)
{
  // Standard input is a pipe that brings a second of the station and then nothing while it
  // stays open (the test holds its other end); raw, or as a WAV file whose header promises two.
  const std::string second = s_Scene->Read("station.cu8").substr(0, 2000000);
  std::string header = "RIFF....WAVEfmt ";
  const uint32_t fields[] = {16, 0x00020001, 1000000, 2000000, 0x00080002};
  header.append(reinterpret_cast<const char*>(fields), sizeof(fields));
  const uint32_t dataSize = 4000000;
  header += "data" + std::string(reinterpret_cast<const char*>(&dataSize), 4);
  const uint32_t riffSize = static_cast<uint32_t>(header.size()) - 8 + dataSize;
  memcpy(&header[4], &riffSize, 4);
  const char* silence = "standard input delivered nothing for 1.0 s: kept what was decoded before";
  const struct
  {
    int signal;  // 0: none, the timeout ends it
    bool wav;
    int code;
    const char* says;
  } cases[] = {{SIGINT, false, 128 + SIGINT, "(stopped)"},
               {SIGTERM, false, 128 + SIGTERM, "(stopped)"},
               {SIGINT, true, 128 + SIGINT, "(stopped)"},
               {0, false, 1, silence},
               {0, true, 1, silence}};
  for (const auto& c : cases)
  {
    const std::string sent = (c.wav ? header : std::string()) + second;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
      size_t done = 0;
      while (done < sent.size())
      {
        const ssize_t n = write(ends[1], sent.data() + done, sent.size() - done);
        if (n <= 0)
          break;
        done += static_cast<size_t>(n);
      }
    });
    const std::string out = m_Config.File("piped.wav");
    std::vector<std::string> args = {"decode", "-", "--center", "101.3", "--out", out};
    if (c.signal == 0)
      args.insert(args.end(), {"--timeout", "1"});
    if (c.wav)
      args.insert(args.end(), {"--format", "wav"});
    std::chrono::steady_clock::time_point signalled;
    const sRun run = RunProgram(
      args, "",
      [&](pid_t pid, const sRun& sofar) {
        if (c.signal && signalled.time_since_epoch().count() == 0 &&
            sofar.err.find("Decoding") != std::string::npos)
        {
          // Once the second has gone through and the pipe is silent.
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          kill(pid, c.signal);
          signalled = std::chrono::steady_clock::now();
        }
      },
      [&] {
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        close(ends[1]);
      });
    const double after =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    // The reading end goes first: a write the program did not take then fails at once.
    close(ends[0]);
    writer.join();
    close(ends[1]);
    EXPECT_EQ(run.code, c.code) << c.signal << c.wav << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.signal << c.wav << ": " << run.err;
    if (c.signal)
    {
      // Within a second, with room for a sanitized build and a loaded machine (the files
      // are synced to the disk before they replace the previous ones).
      EXPECT_LT(after, 3.0);
    }
    // What came before the silence is kept.
    SF_INFO info;
    memset(&info, 0, sizeof(info));
    SNDFILE* audio = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(audio, nullptr) << c.signal << c.wav << ": " << run.err;
    // (A signal may come before all of the second has been decoded on a loaded machine.)
    const double seconds = static_cast<double>(info.frames) / info.samplerate;
    if (c.signal)
    {
      EXPECT_GT(seconds, 0.0);
      EXPECT_LT(seconds, 1.15);
    }
    else
    {
      EXPECT_NEAR(seconds, 1.0, 0.15) << c.wav;
    }
    sf_close(audio);
    unlink(out.c_str());
  }
}

TEST_F(FmRadio, ANamedAddKilledAtAnyMomentAddsTheNamedChannelOrNothing)
{
  // One save: a kill leaves the list as it was or with the channel under its name, never under
  // the name the dialog gives it. (scripts/file-kill-loop.sh does it hundreds of times.)
  const std::string old = TestSettings::SettingsWithChannels({{1, 88.1e6, "One", ""}}, 2);
  const std::vector<std::string> add = {"--config", m_Config.Path(), "add",  "--freq",
                                        "99.7",     "--name",        "named"};
  m_Config.Write(SETTINGS, old);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(add).code, 0);
  const long whole = static_cast<long>(
    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
      .count());
  std::mt19937 random(19);
  int added = 0;
  for (int kill = 0; kill < 20; ++kill)
  {
    m_Config.Write(SETTINGS, old);
    const long at = std::uniform_int_distribution<long>(0, whole * 6 / 5)(random);
    RunAndKill(add, at);
    const std::vector<std::string> names = ListedNames(m_Config.Path());
    EXPECT_TRUE(names == std::vector<std::string>{"One"} ||
                names == (std::vector<std::string>{"One", "named"}))
      << "killed after " << at << " us: " << names.size() << " channels, the last "
      << (names.empty() ? "" : names.back());
    added += names.size() == 2 ? 1 : 0;
  }
  std::printf("%d of 20 killed adds had added the named channel\n", added);
}

TEST_F(FmRadio, EntriesTheAddOnCannotUseAreToldAndKept)
{
  // Of six entries three cannot be used (id 0, id "abc", no frequency) and one repeats an id:
  // they are said, not listed, and stay in the file through a change.
  m_Config.Write(SETTINGS,
                 TestSettings::SettingsXml(TestSettings::ChannelXml("1", "88100000", "One") +
                                           TestSettings::ChannelXml("0", "89000000", "zero") +
                                           TestSettings::ChannelXml("abc", "90000000", "letters") +
                                           TestSettings::ChannelXml("4", "", "no frequency") +
                                           TestSettings::ChannelXml("5", "95800000", "Five") +
                                           TestSettings::ChannelXml("5", "97000000", "again")));
  const sRun list = Fm({"list"});
  EXPECT_EQ(list.code, 0) << list.err;
  const std::string told = "4 entries of " + m_Config.File(SETTINGS) +
                           " cannot be used (no usable id or frequency, or an id an earlier "
                           "entry has): they are not listed and stay in the file as they are";
  EXPECT_NE(list.err.find(told), std::string::npos) << list.err;
  EXPECT_NE(list.out.find("95.8"), std::string::npos) << "the first entry of id 5";
  EXPECT_EQ(list.out.find("97.0"), std::string::npos) << list.out;

  const sRun add = Fm({"add", "--freq", "99.5"});
  EXPECT_EQ(add.code, 0) << add.err;
  EXPECT_NE(add.err.find(told), std::string::npos) << add.err;
  const std::string saved = m_Config.Read(SETTINGS);
  for (const char* name : {"zero", "letters", "no frequency", "again"})
    EXPECT_NE(saved.find(std::string("<name>") + name + "</name>"), std::string::npos)
      << name << " is gone:\n"
      << saved;
  EXPECT_EQ(ListedNames(m_Config.Path()), (std::vector<std::string>{"One", "Five", "FM 99.5 MHz"}));
}

TEST_F(FmRadio, DecodesRecordingsShorterThanAFrameAtOnce)
{
  const std::string cu8 = s_Scene->Read("station.cu8");
  for (const size_t samples : {1, 2, 10})
  {
    m_Config.Write("short.cu8", cu8.substr(0, 2 * samples));
    const std::string out = m_Config.File("short.wav");
    const auto start = std::chrono::steady_clock::now();
    const sRun run = RunProgram({"decode", m_Config.File("short.cu8"), "--rate", "1e6", "--center",
                                 "101.3", "--freq", "101.3", "--out", out});
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              30.0);
    EXPECT_EQ(run.code, 0) << samples << ": " << run.err;
    // Told as what it is, not as "0.0 s".
    EXPECT_NE(run.err.find("Decoded 0.000 s"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("holds " + std::to_string(samples) +
                           " samples (0.000 s): too short for a station's pilot or RDS"),
              std::string::npos)
      << run.err;
    SF_INFO info;
    memset(&info, 0, sizeof(info));
    SNDFILE* audio = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(audio, nullptr) << samples;
    EXPECT_EQ(info.frames, 1) << samples;
    sf_close(audio);
  }
}

TEST_F(FmRadio, PlayIntoAClosedPipeFails)
{
  const int id = AddStation();
  const sRun run =
    RunProgram({"--config", m_Config.Path(), "--scene", s_Scene->File("scene.json"), "--speed", "4",
                "play", std::to_string(id), "--raw", "--no-sound", "--seconds", "1"},
               "", nullptr, [] {
                 // Standard output is a pipe nobody reads any more.
                 int ends[2];
                 if (pipe(ends) == 0)
                 {
                   dup2(ends[1], STDOUT_FILENO);
                   close(ends[0]);
                   close(ends[1]);
                 }
               });
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.err.find("closed"), std::string::npos) << run.err;
}

TEST_F(FmRadio, AReadOnlySettingsFolderIsListedAndNotChanged)
{
  ASSERT_EQ(Fm({"add", "--freq", "99.7", "--name", "Kept"}).code, 0);
  const std::string before = m_Config.Read(SETTINGS);
  unlink(m_Config.File(".fmradio.lock").c_str());
  // The folder is not writable for the user the program runs as: root runs it as nobody.
  const passwd* nobody = getpwnam("nobody");
  if (getuid() == 0 && !nobody)
    GTEST_SKIP() << "no user nobody to run as";
  ASSERT_EQ(chmod(m_Config.Path().c_str(), 0555), 0);
  auto asOther = [&] {
    if (getuid() == 0 && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0))
      _exit(126);
  };
  const struct
  {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
    {{"list"}, 0, ""},
    {{"add", "--freq", "88"}, 1, "not writable"},
    {{"delete", "1"}, 1, "not writable"},
    {{"scan", "--yes"}, 1, "not writable"},
  };
  for (const auto& c : cases)
  {
    std::vector<std::string> args = {"--config", m_Config.Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const sRun run = RunProgram(args, "", nullptr, asOther);
    EXPECT_EQ(run.code, c.code) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args[0] << ": " << run.err;
    if (c.code == 0)
    {
      EXPECT_NE(run.out.find("Kept"), std::string::npos) << run.out;
    }
  }
  EXPECT_EQ(m_Config.Read(SETTINGS), before);
  EXPECT_EQ(m_Config.List(), (std::vector<std::string>{SETTINGS}));
}

TEST_F(FmRadio, ASettingsFileThatCannotBeReadIsReported)
{
  // A file that was read and is no channel list: listing says so, the first change keeps it
  // aside and starts a new list.
  const struct
  {
    const char* what;
    const char* content;
  } broken[] = {{"not XML", "<radio><channels>"}, {"empty", ""}};
  for (const auto& c : broken)
  {
    cTempFolder folder;
    folder.Write(SETTINGS, c.content);
    const std::string keptAs = folder.File(std::string(SETTINGS) + ".corrupt");
    const sRun list = RunProgram({"--config", folder.Path(), "list"});
    EXPECT_EQ(list.code, 1) << c.what;
    EXPECT_NE(list.err.find("cannot read " + folder.File(SETTINGS)), std::string::npos)
      << c.what << ": " << list.err;
    EXPECT_NE(list.err.find(keptAs), std::string::npos) << c.what << ": " << list.err;
    EXPECT_FALSE(folder.Exists(std::string(SETTINGS) + ".corrupt")) << c.what;
    const sRun add = RunProgram({"--config", folder.Path(), "add", "--freq", "99.7"});
    EXPECT_EQ(add.code, 0) << c.what << ": " << add.err;
    EXPECT_NE(add.err.find("kept it as " + keptAs), std::string::npos) << c.what << ": " << add.err;
    EXPECT_EQ(folder.Read(std::string(SETTINGS) + ".corrupt"), c.content) << c.what;
    EXPECT_EQ(ListedNames(folder.Path()), (std::vector<std::string>{"FM 99.7 MHz"})) << c.what;
  }

  // What cannot be read at all is an error that changes nothing: a file this user may not
  // read, a folder, a link loop.
  const passwd* nobody = getpwnam("nobody");
  const struct
  {
    const char* what;
    std::function<void(const cTempFolder&)> make;
    bool asOther;
    std::string says;
  } refused[] = {
    {"a file not readable by this user",
     [](const cTempFolder& f) {
       f.Write(SETTINGS, TestSettings::SettingsWithChannels(
                           {{1, 88.1e6, "One", ""}, {2, 95.8e6, "Two", ""}}, 3));
       chmod(f.File(SETTINGS).c_str(), 0600);
       chmod(f.Path().c_str(), 0777);
     },
     true, ": Permission denied (nothing was changed)"},
    {"a folder", [](const cTempFolder& f) { mkdir(f.File(SETTINGS).c_str(), 0755); }, false,
     " is a folder, not a settings file: move it away (nothing was changed)"},
    {"a link loop",
     [](const cTempFolder& f) {
       symlink("loop-b", f.File("loop-a").c_str());
       symlink("loop-a", f.File("loop-b").c_str());
       symlink("loop-a", f.File(SETTINGS).c_str());
     },
     false, " is a link that leads round in a loop: refused"},
  };
  for (const auto& c : refused)
  {
    cTempFolder folder;
    c.make(folder);
    if (c.asOther && (getuid() != 0 || !nobody))
      continue;  // only root can make the file of another user here
    auto asOther = [&] {
      if (c.asOther && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0))
        _exit(126);
    };
    const std::map<std::string, std::string> before = Snapshot(folder.Path());
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"list"}, {"add", "--freq", "99.7"}, {"delete", "1"}})
    {
      std::vector<std::string> args = {"--config", folder.Path()};
      args.insert(args.end(), command.begin(), command.end());
      const sRun run = RunProgram(args, "", nullptr, asOther);
      EXPECT_EQ(run.code, 1) << c.what << ", " << command[0] << ": " << run.err;
      const std::string path = folder.File(SETTINGS);
      EXPECT_EQ(run.err, "fmradio: " + (c.asOther ? "cannot read " + path : path) + c.says + "\n")
        << c.what << ", " << command[0];
      EXPECT_EQ(Snapshot(folder.Path()), before) << c.what << ", " << command[0];
    }
  }
}

// The terminal's tuner seeks as the host's window does: S from the bottom of the band passes the
// mono station and stops on the stereo one between two steps, where Enter stores it.
TEST_F(FmRadio, TheTerminalTunerSeeksToTheNextStereoStation)
{
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "S", 1), 1);
  bool stored = false;
  const sRun run = RunProgram(
    {"--config", m_Config.Path(), "--scene", s_Scene->File("band.json"), "--speed", "4", "add",
     "--no-sound"},
    "",
    [&](pid_t, const sRun& sofar) {
      if (!stored && sofar.err.find("99.75 MHz") != std::string::npos)
      {
        stored = true;
        EXPECT_EQ(write(keys[1], "\n", 1), 1);
        close(keys[1]);
      }
    },
    [&] {
      dup2(keys[0], STDIN_FILENO);
      close(keys[0]);
      close(keys[1]);
    });
  close(keys[0]);
  if (!stored)
    close(keys[1]);
  EXPECT_TRUE(stored) << run.err;
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find(" at 99.75 MHz"), std::string::npos) << run.out;
}

// What a new user runs into first, each told in one line: a recording that is not there or is a
// folder (before any question about its rate), a rate that fits no station, frequencies typed
// as decode takes them, an add without a dongle or of a frequency stored already, and usage
// errors, which end with status 2 in fmgen as in fmradio.
TEST_F(FmRadio, TheFirstMistakesAreToldPlainly)
{
  const std::string recording = s_Scene->File("station.cu8");
  const struct
  {
    std::vector<std::string> args;
    int code;
    const char* says;     // on standard error
    const char* notSays;  // nor this
  } cases[] = {
    {{"decode", m_Config.File("nosuch.cu8")}, 1, "cannot read", "--rate"},
    {{"decode", m_Config.Path()}, 1, "is a folder", "format"},
    {{"decode", recording, "--rate", "2.4M", "--center", "101.3", "--out", m_Config.File("a.wav")},
     0,
     "check --rate",
     nullptr},
    {{"decode", recording, "--rate", "1M", "--center", "101.3M", "--out", m_Config.File("b.wav")},
     0,
     "Decoded",
     "check --rate"},
    {{"add", "--freq", "101.3M", "--name", "Units"}, 0, nullptr, nullptr},
    {{"add", "--freq", "101300000"}, 1, "stored at 101.3 MHz already", nullptr},
    {{"add", "--freq", "99.9M"},
     0,
     "Named after its frequency: the dongle cannot be opened",
     nullptr},
    {{"play", "--freq", "99.9M", "--seconds", "0.5", "--no-sound", "--scene",
      s_Scene->File("scene.json")},
     0,
     nullptr,
     "fmradio:"},
    {{"scan", "--no-store", "--from", "101.2M", "--to", "101400k", "--scene",
      s_Scene->File("scene.json"), "--speed", "0"},
     0,
     nullptr,
     "fmradio:"},
    {{"play", "--freq", "99.9G"}, 2, "87.5 to 108", nullptr},
    {{"--bogus"}, 2, "bogus", nullptr},
  };
  for (const auto& c : cases)
  {
    const sRun run = Fm(c.args);
    const std::string what = c.args[0] + " " + c.args[c.args.size() > 1 ? 1 : 0];
    EXPECT_EQ(run.code, c.code) << what << "\n" << run.err;
    if (c.says)
    {
      EXPECT_NE(run.err.find(c.says), std::string::npos) << what << "\n" << run.err;
    }
    if (c.notSays)
    {
      EXPECT_EQ(run.err.find(c.notSays), std::string::npos) << what << "\n" << run.err;
    }
  }
  const std::vector<nlohmann::json> channels = Channels();
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0]["name"], "Units");
  EXPECT_DOUBLE_EQ(channels[0]["frequency_mhz"].get<double>(), 101.3);
  EXPECT_DOUBLE_EQ(channels[1]["frequency_mhz"].get<double>(), 99.9);

  for (const char* arg : {"--bogus", "--seconds=x"})
  {
    const sRun fmgen = RunProgram({}, "", nullptr, [arg] {
      execl(VANTREL_FMGEN_PATH, VANTREL_FMGEN_PATH, "-o", "/dev/null", arg, nullptr);
      _exit(127);
    });
    EXPECT_EQ(fmgen.code, 2) << arg << "\n" << fmgen.err;
  }
}

// A station of the Americas (75 µs pre-emphasis; 1 kHz left, 10 kHz right at one level; RBDS)
// sounds too bright at the default 50 µs; `--deemphasis 75` stores the region's choice in the
// settings folder, and from then on the play is flat, also for a frequency listened to, and its
// RDS is told as RBDS (programme type names, call letters); 50 takes it out of the file again.
TEST_F(FmRadio, TheDeemphasisOfTheAmericasIsStoredAndPlayed)
{
  fmgen::cStationConfig config;
  config.m_PreEmphasisTau = 75e-6;
  // A W station: its PI carries the call letters WVTR; programme type 9 is "Top 40" in RBDS.
  config.m_RdsStation.m_Pi = 0x8E1B;
  config.m_RdsStation.m_Pty = 9;
  config.m_RdsSchedule.m_Slots = {"0A"};
  config.m_LeftTones = {fmgen::cTone{1000.0, 0.05, 0.0}};
  config.m_RightTones = {fmgen::cTone{10000.0, 0.05, 0.0}};
  fmgen::cStationGenerator generator(config);
  ASSERT_TRUE(generator.IsValid()) << generator.Error();
  cTempFolder air;
  ASSERT_TRUE(fmgen::cIqFile::WriteAll(air.File("us.cu8"), fmgen::IQ_FORMAT_CU8,
                                       generator.GenerateSeconds(1.0)));
  air.Write("scene.json",
            nlohmann::json{{"dongles", {"Generic RTL2832U OEM"}},
                           {"stations", {{{"frequency", 98.7e6}, {"file", "us.cu8"}}}},
                           {"noise_floor_db", -60}}
              .dump());
  // The 10 kHz tone over the 1 kHz one, as played.
  auto brightness = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--config",  m_Config.Path(),
                                     "--scene",   air.File("scene.json"),
                                     "--speed",   "0",
                                     "play",      "--freq",
                                     "98.7",      "--seconds",
                                     "1.5",       "--raw",
                                     "--no-sound"};
    args.insert(args.end(), extra.begin(), extra.end());
    const sRun run = RunProgram(args);
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<float> samples(run.out.size() / sizeof(float));
    memcpy(samples.data(), run.out.data(), samples.size() * sizeof(float));
    VantrelFm::cToneMeter meter(48000.0, {1000.0, 10000.0}, 24000);
    meter.Add(samples.data(), samples.size() / 2);
    return meter.LevelDb(1, 1) - meter.LevelDb(0, 0);
  };
  // The RDS lines and the status as told.
  auto told = [&] {
    const sRun run =
      RunProgram({"--config", m_Config.Path(), "--scene", air.File("scene.json"), "--speed", "0",
                  "play", "--freq", "98.7", "--seconds", "1.5", "--no-sound"});
    EXPECT_EQ(run.code, 0) << run.err;
    return run.out;
  };
  ASSERT_EQ(Fm({"add", "--freq", "88.0"}).code, 0);
  const std::vector<nlohmann::json> channels = Channels();
  EXPECT_GT(brightness({}), 2.5);
  const std::string european = told();
  EXPECT_NE(european.find("RDS PI 8E1B\n"), std::string::npos) << european;
  EXPECT_NE(european.find("RDS PTY 9 (Varied)"), std::string::npos) << european;

  const sRun stored = Fm({"--deemphasis", "75"});
  ASSERT_EQ(stored.code, 0) << stored.err;
  EXPECT_NE(stored.out.find("75 µs"), std::string::npos) << stored.out;
  EXPECT_NE(m_Config.Read("PVRFMRadioAddonSettings.xml").find("<deemphasis>75</deemphasis>"),
            std::string::npos);
  EXPECT_NEAR(brightness({}), 0.0, 1.0);
  EXPECT_EQ(Channels(), channels);
  // The station as RBDS tells it.
  const std::string american = told();
  EXPECT_NE(american.find("RDS PI 8E1B (WVTR)"), std::string::npos) << american;
  EXPECT_NE(american.find("RDS PTY 9 (Top 40)"), std::string::npos) << american;
  EXPECT_NE(american.find("Stereo"), std::string::npos) << american;
  EXPECT_NE(american.find("]  WVTR\n"), std::string::npos) << american;

  EXPECT_GT(brightness({"--deemphasis", "50"}), 2.5);
  ASSERT_EQ(Fm({"--deemphasis", "50"}).code, 0);
  EXPECT_EQ(m_Config.Read("PVRFMRadioAddonSettings.xml").find("reception"), std::string::npos);
  EXPECT_EQ(Channels(), channels);
  EXPECT_EQ(Fm({"--deemphasis", "60"}).code, 2);
}

// Standard output is a pipe into a reader that takes one line and goes, as `| head -1` does
// (the line goes on to the test). Runs in the child, before the program starts.
void PipeIntoHeadOfOneLine()
{
  int ends[2];
  if (pipe(ends) != 0)
    _exit(126);
  if (fork() == 0)
  {
    close(ends[1]);
    std::string line;
    char c = 0;
    while (c != '\n' && read(ends[0], &c, 1) == 1)
      line += c;
    if (write(STDOUT_FILENO, line.data(), line.size()) < 0)
      _exit(1);
    _exit(0);
  }
  dup2(ends[1], STDOUT_FILENO);
  close(ends[0]);
  close(ends[1]);
}

// Every command whose output is piped into `head -1` ends once the reader has gone, with
// status 1 and the reason, whether it writes text, JSON, raw audio or RDS elements; the scan
// stores nothing then.
TEST_F(FmRadio, EveryCommandEndsWhenItsReaderGoes)
{
  ASSERT_EQ(Fm({"add", "--freq", "101.3"}).code, 0);
  ASSERT_EQ(Fm({"add", "--freq", "88.0"}).code, 0);
  const std::string settings = m_Config.Read("PVRFMRadioAddonSettings.xml");
  const std::string recording = s_Scene->File("station.cu8");
  const std::vector<std::vector<std::string>> commands = {
    {"play", "1", "--no-sound"},
    {"play", "1", "--no-sound", "--json"},
    {"play", "1", "--no-sound", "--raw"},
    {"scan", "--no-store", "--from", "94.0"},
    {"scan", "--json", "--yes"},
    {"decode", recording, "--rate", "1M", "--center", "101.3", "--out", m_Config.File("a.wav")},
  };
  for (std::vector<std::string> args : commands)
  {
    const std::string what = args[0] + " " + args.back();
    args.insert(args.begin(), {"--config", m_Config.Path(), "--scene", s_Scene->File("band.json"),
                               "--speed", "4"});
    using Clock = std::chrono::steady_clock;
    Clock::time_point read = Clock::time_point::max();
    const sRun run = RunProgram(
      args, "",
      [&](pid_t, const sRun& sofar) {
        if (!sofar.out.empty() && read == Clock::time_point::max())
          read = Clock::now();
      },
      PipeIntoHeadOfOneLine);
    const double after = std::chrono::duration<double>(Clock::now() - read).count();
    EXPECT_EQ(run.code, 1) << what << "\n" << run.err;
    EXPECT_NE(run.err.find("closed by its reader"), std::string::npos) << what << "\n" << run.err;
    // A hang runs until it is killed; the command ends at its next look at the pipe.
    EXPECT_LT(after, 10.0) << what;
    remove(m_Config.File("a.wav").c_str());
  }
  EXPECT_EQ(m_Config.Read("PVRFMRadioAddonSettings.xml"), settings);
}

// A scan on a terminal: Ctrl-C keeps what was found and asks; "y" stores it, a second Ctrl-C at
// the question leaves the channels as they were, and so does Ctrl-C at the question that a
// finished scan asks. Every stop by the signal exits 130.
TEST_F(FmRadio, AScanStoppedOnATerminalAsksAndStores)
{
  const struct
  {
    const char* what;
    const char* from;
    bool stopWalk;   // Ctrl-C once the station is found
    bool answerYes;  // else Ctrl-C at the question
    bool stored;
  } cases[] = {
    {"stopped, y", "100.8", true, true, true},
    {"stopped, Ctrl-C at the question", "100.8", true, false, false},
    {"finished, Ctrl-C at the question", "101.0", false, false, false},
  };
  for (const auto& c : cases)
  {
    cTempFolder config;
    ASSERT_EQ(RunProgram({"--config", config.Path(), "add", "--freq", "88.0"}).code, 0);
    ASSERT_EQ(RunProgram({"--config", config.Path(), "add", "--freq", "101.1"}).code, 0);
    const std::string settings = config.Read("PVRFMRadioAddonSettings.xml");
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string side = ptsname(terminal);
    bool interrupted = false;
    bool answered = false;
    const sRun run = RunProgram(
      {"--config", config.Path(), "--scene", s_Scene->File("band.json"), "--speed", "1", "scan",
       "--from", c.from, "--to", c.stopWalk ? "108.0" : "101.6"},
      "",
      [&](pid_t pid, const sRun& sofar) {
        if (c.stopWalk && !interrupted && sofar.out.find("101.3 MHz") != std::string::npos)
        {
          kill(pid, SIGINT);
          interrupted = true;
        }
        if (!answered && sofar.err.find("[y/N]") != std::string::npos)
        {
          answered = true;
          if (c.answerYes)
            EXPECT_EQ(write(terminal, "y\n", 2), 2);
          else
            kill(pid, SIGINT);
        }
      },
      [&] {
        const int in = open(side.c_str(), O_RDWR);
        dup2(in, STDIN_FILENO);
        close(in);
      });
    close(terminal);
    EXPECT_TRUE(answered) << c.what << "\n" << run.err;
    EXPECT_EQ(run.code, 130) << c.what << "\n" << run.err;
    const std::vector<std::string> names = ListedNames(config.Path());
    if (c.stored)
    {
      EXPECT_NE(run.out.find("Stored channel"), std::string::npos) << c.what << "\n" << run.out;
      EXPECT_EQ(names, (std::vector<std::string>{"FM 88.0 MHz", STATION_PS})) << c.what;
    }
    else
      EXPECT_EQ(config.Read("PVRFMRadioAddonSettings.xml"), settings) << c.what;
  }
}

TEST(FmRadioDemo, PlaysTheGeneratedStations)
{
  // The scene is cached in the build tree: made by the first run, reused afterwards.
  const sRun run =
    RunProgram({"demo", "--cache", std::string(VANTREL_BUILD_DIR) + "/tests/fmradio-demo"});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  for (const char* ps : {"\"VANTREL\"", "\"MONO 99\"", "\"WEAK 104\""})
    EXPECT_NE(run.out.find(std::string("PS ") + ps), std::string::npos) << ps << "\n" << run.out;
  EXPECT_NE(run.out.find("3 of 3 stations received as expected"), std::string::npos) << run.out;
}
}  // namespace

// A station recorded only three bits deep (the gain far too low), as 8-bit samples and as the
// same values in floats: the decode hands both to the add-on alike, so the 8-bit file loses
// nothing to the second quantisation after the shift (the tone over the rest within 0.3 dB of
// the float copy's, which the first quantisation alone limits).
TEST_F(FmRadio, AWeakRecordingKeepsItsResolution)
{
  fmgen::cStationConfig config = StationConfig();
  config.m_SampleRate = 1024000.0;
  config.m_FrequencyOffsetHz = -256000.0;
  config.m_Amplitude = 4.0 / 127.5;
  fmgen::cStationGenerator generator(config);
  std::vector<std::complex<float>> iq = generator.GenerateSeconds(2.0);
  for (auto& v : iq)
    v = {fmgen::cIqFile::FromCu8(fmgen::cIqFile::ToCu8(v.real())),
         fmgen::cIqFile::FromCu8(fmgen::cIqFile::ToCu8(v.imag()))};
  ASSERT_TRUE(fmgen::cIqFile::WriteAll(m_Config.File("weak.cu8"), fmgen::IQ_FORMAT_CU8, iq));
  ASSERT_TRUE(fmgen::cIqFile::WriteAll(m_Config.File("weak.cf32"), fmgen::IQ_FORMAT_CF32, iq));
  double toneToRest[2] = {0.0, 0.0};
  int k = 0;
  for (const char* name : {"weak.cu8", "weak.cf32"})
  {
    const std::string out = m_Config.File(std::string(name) + ".wav");
    const sRun run = RunProgram({"decode", m_Config.File(name), "--rate", "1024000", "--center",
                                 "101.556", "--freq", "101.3", "--out", out});
    ASSERT_EQ(run.code, 0) << name << ": " << run.err;
    SF_INFO info;
    memset(&info, 0, sizeof(info));
    SNDFILE* audio = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(audio, nullptr) << name;
    std::vector<float> frames(2 * static_cast<size_t>(info.frames));
    sf_readf_float(audio, frames.data(), info.frames);
    sf_close(audio);
    VantrelFm::cToneMeter meter(48000.0, {1000.0, 2500.0}, 48000);
    meter.Add(frames.data(), frames.size() / 2);
    toneToRest[k++] = meter.ToneToRestDb(0, 0);
  }
  EXPECT_NEAR(toneToRest[0], toneToRest[1], 0.3);
  EXPECT_GT(toneToRest[1], 30.0);
}
