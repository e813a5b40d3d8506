// The replay device through the librtlsdr interface: enumeration from the scene, stations mixed
// at their offsets, retuning, quantisation, noise, pacing, streaming semantics and every fault
// hook. The test program is started with the replay's folder on LD_LIBRARY_PATH.

#include <rtl-sdr.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <complex>
#include <functional>
#include <thread>

#include "replay/ReplayControl.h"
#include "support/TestScene.h"

namespace
{

// The tests drive the replay library through plain librtlsdr calls and steer or question it
// through cReplayControl. A test fills m_Scene, loads it (mostly by way of Open) and calls
// Capture, which blocks in rtlsdr_read_async on the test's own thread or on a second one.
// CaptureCB stores each buffer in an sCapture, runs the test's hook and cancels the stream at the
// wanted count. The stored bytes are then compared directly or measured with ToneAmplitude. Scene,
// speed and counters live in the library rather than in the fixture, so TearDown has to close the
// dongle and unload the scene.
struct sCapture
{
  // Borrowed, not owned. It must be set before Capture, because CaptureCB cancels the stream
  // through it.
  rtlsdr_dev_t* dev = nullptr;
  // Number of buffers after which CaptureCB cancels. With 0 the count never matches, since it is
  // compared after a buffer is stored, and the stream runs until another thread cancels it.
  size_t want = 1;
  std::vector<std::vector<uint8_t>> buffers;
  // Optional. It runs after the new buffer is stored and before the cancel check, so a hook sees
  // its own buffer as the last one and size() as that buffer's number, counted from 1.
  std::function<void(sCapture&)> onBuffer;
};

void CaptureCB(unsigned char* buf, uint32_t len, void* ctx)
{
  auto* capture = static_cast<sCapture*>(ctx);
  // Copied, because the library lends its memory for the length of the callback and may fill it
  // again afterwards.
  capture->buffers.emplace_back(buf, buf + len);
  if (capture->onBuffer)
    capture->onBuffer(*capture);
  // Tested for equality, so a buffer that still arrives after the cancel does not cancel a second
  // time.
  if (capture->buffers.size() == capture->want)
    rtlsdr_cancel_async(capture->dev);
}

// Streams until `want` buffers have arrived; returns the result of rtlsdr_read_async.
int Capture(sCapture& capture, uint32_t bufferLength)
{
  // Blocks until the stream is cancelled or fails, so the capture may live on the caller's stack.
  // The address of the capture comes back to CaptureCB as ctx, and 4 is the number of buffers the
  // library is asked to use.
  return rtlsdr_read_async(capture.dev, CaptureCB, &capture, 4, bufferLength);
}

std::vector<std::complex<double>> ToSamples(const std::vector<uint8_t>& bytes)
{
  std::vector<std::complex<double>> samples(bytes.size() / 2);
  // Undoes the dongle's offset coding: byte 0 becomes -1, 255 becomes +1 and 191 about 0.498.
  // Silence is byte 128, which gives 0.004 and not exactly zero, so amplitudes are compared with a
  // tolerance.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = {bytes[2 * i] / 127.5 - 1.0, bytes[2 * i + 1] / 127.5 - 1.0};
  return samples;
}

// Amplitude of the component at `frequency` (Hz, signed) in a buffer sampled at `rate`.
double ToneAmplitude(const std::vector<uint8_t>& bytes, double frequency, double rate = 1e6)
{
  auto samples = ToSamples(bytes);
  std::complex<double> sum = 0.0;
  // Turns each sample back by the phase a tone at `frequency` has reached there. At 100 kHz and 1
  // Msps that is a tenth of a circle per sample. The wanted tone then adds up in one direction
  // while other frequencies largely cancel, and the sign of the frequency tells a tone from its
  // mirror image.
  for (size_t n = 0; n < samples.size(); ++n)
    sum += samples[n] * std::polar(1.0, -2.0 * M_PI * frequency * static_cast<double>(n) / rate);
  // Dividing by the sample count makes the result independent of the buffer length. A tone that
  // fills part of the buffer counts in proportion to that part.
  return std::abs(sum) / static_cast<double>(samples.size());
}

class ReplayDeviceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to talk to a
    // real librtlsdr and real dongles.
    ASSERT_TRUE(cReplayControl::IsLoaded()) << cReplayControl::LibraryPath();
  }
  void TearDown() override
  {
    // A test that closes the dongle itself must set m_Dev back to null, or it would be closed
    // twice here.
    if (m_Dev != nullptr)
      rtlsdr_close(m_Dev);
    // The library outlives the fixture object, so a scene left loaded would still be there for the
    // next test.
    cReplayControl::Unload();
  }

  // Loads the scene, opens dongle 0 at 1 Msps tuned to `centre`.
  void Open(uint32_t centre)
  {
    std::string error;
    // The ASSERT macros return from Open alone, not from the test that called it. Callers
    // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, so that they do not stream from a dongle
    // that was not opened.
    ASSERT_TRUE(m_Scene.Load(&error)) << error;
    ASSERT_EQ(0, rtlsdr_open(&m_Dev, 0));
    // ToneAmplitude assumes this rate by default, and the durations worked out in the pacing tests
    // rest on it too. Change them together.
    ASSERT_EQ(0, rtlsdr_set_sample_rate(m_Dev, 1000000));
    // This call is also the first entry of the frequency history that the retune test compares.
    ASSERT_EQ(0, rtlsdr_set_center_freq(m_Dev, centre));
    m_Capture.dev = m_Dev;
  }

  // Has to be complete before Open, which loads the scene as it stands at that moment.
  cTestScene m_Scene;
  rtlsdr_dev_t* m_Dev = nullptr;
  sCapture m_Capture;
};

TEST_F(ReplayDeviceTest, TheLoadedLibraryIsTheReplay)
{
  // The full path is compared, so a system copy of librtlsdr found ahead of the replay fails here.
  EXPECT_EQ(std::string(VANTREL_REPLAY_DIR) + "/librtlsdr.so.0", cReplayControl::LibraryPath());
}

TEST_F(ReplayDeviceTest, WithoutASceneNoDongleIsPresent)
{
  // Must succeed although this test has loaded no scene itself.
  ASSERT_TRUE(cReplayControl::Unload());
  EXPECT_EQ(0u, rtlsdr_get_device_count());
  // An index without a dongle gives an empty string, not a null pointer.
  EXPECT_STREQ("", rtlsdr_get_device_name(0));
  EXPECT_EQ(-ENODEV, rtlsdr_open(&m_Dev, 0));
  // A refused open must leave the handle null, because TearDown closes whatever is not null.
  EXPECT_EQ(nullptr, m_Dev);
}

TEST_F(ReplayDeviceTest, DonglesAreListedAsTheSceneNamesThem)
{
  m_Scene.AddDongle("Generic RTL2832U OEM");
  // The object form sets the USB strings one by one, whereas AddDongle above is given just a name.
  m_Scene.Json()["dongles"].push_back({{"name", "Terratec NOXON DAB/DAB+ USB dongle (rev 1)"},
                                       {"manufacturer", "NOXON"},
                                       {"product", "DAB Stick"},
                                       {"serial", "S42"}});
  ASSERT_TRUE(m_Scene.Load());
  ASSERT_EQ(2u, rtlsdr_get_device_count());
  EXPECT_STREQ("Generic RTL2832U OEM", rtlsdr_get_device_name(0));
  EXPECT_STREQ("Terratec NOXON DAB/DAB+ USB dongle (rev 1)", rtlsdr_get_device_name(1));
  EXPECT_STREQ("", rtlsdr_get_device_name(2));
  // librtlsdr asks for room for 256 bytes in each of the three strings.
  char manufacturer[256], product[256], serial[256];
  ASSERT_EQ(0, rtlsdr_get_device_usb_strings(1, manufacturer, product, serial));
  EXPECT_STREQ("NOXON", manufacturer);
  EXPECT_STREQ("DAB Stick", product);
  EXPECT_STREQ("S42", serial);
  EXPECT_EQ(1, rtlsdr_get_index_by_serial("S42"));
  // librtlsdr keeps -3 for "dongles are present but none has this serial"; with no dongle at all
  // the code would be -2.
  EXPECT_EQ(-3, rtlsdr_get_index_by_serial("nope"));
}

TEST_F(ReplayDeviceTest, TheSceneNamedByTheEnvironmentIsLoadedAtFirstUse)
{
  // A private instance of the library (a copy, loaded by path) starts from the environment.
  m_Scene.WriteCu8("tone.cu8", {128, 128, 200, 100});
  // A dongle may also be a plain string, which is then its name.
  m_Scene.Json()["dongles"].push_back("From the environment");
  m_Scene.Json()["stations"].push_back(
    {{"frequency", 100e6}, {"file", "tone.cu8"}});  // beside the scene
  // Differs from the 0.5 set in the environment below, so the speed read back shows which of the
  // two was applied.
  m_Scene.Json()["speed"] = 3;
  const std::string scenePath = m_Scene.Dir() + "/scene.json";
  // The temporary stream is closed at the end of this statement, so the scene is completely
  // written before the library reads it.
  std::ofstream(scenePath) << m_Scene.Json().dump();
  const std::string copy = m_Scene.Dir() + "/librtlsdr-copy.so";
  // dlopen returns the instance already in memory when it is given the same file again. A copy is
  // a different file and gets its own set of globals.
  std::filesystem::copy_file(std::string(VANTREL_REPLAY_DIR) + "/librtlsdr.so.0", copy);

  setenv("VANTREL_SCENE", scenePath.c_str(), 1);
  setenv("VANTREL_REPLAY_SPEED", "0.5", 1);
  // Kept loaded: its state lives until the process ends.
  void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  // Fetched through the handle, because a direct call would reach the library the process was
  // linked with. RTLD_LOCAL also keeps the copy's symbols out of the global lookup.
  auto count = reinterpret_cast<uint32_t (*)()>(dlsym(library, "rtlsdr_get_device_count"));
  auto name = reinterpret_cast<const char* (*)(uint32_t)>(dlsym(library, "rtlsdr_get_device_name"));
  auto speed = reinterpret_cast<double (*)()>(dlsym(library, "vantrel_replay_get_speed"));
  ASSERT_TRUE(count && name && speed);
  // This is the first call into the copy and makes it read the environment, so both variables have
  // to stay set until here.
  EXPECT_EQ(1u, count());
  // Removed before the process's own library is asked below, and so that later tests do not
  // inherit them.
  unsetenv("VANTREL_SCENE");
  unsetenv("VANTREL_REPLAY_SPEED");
  EXPECT_STREQ("From the environment", name(0));
  EXPECT_EQ(0.5, speed());                   // the environment's speed wins over the scene's
  EXPECT_EQ(0u, rtlsdr_get_device_count());  // the library of the process is not affected
}

TEST_F(ReplayDeviceTest, ABadSceneIsRefusedAndTheLoadedOneStays)
{
  // One loaded dongle serves as the marker for the scene that has to survive.
  m_Scene.AddDongle();
  ASSERT_TRUE(m_Scene.Load());
  const std::vector<std::string> bad = {
    "{",                                                       // not JSON
    R"({"dongle": ["x"]})",                                    // unknown key
    R"({"faults": {"settings": {"rtlsdr_set_colour": -1}}})",  // not a library call
    R"({"stations": [{"frequency": 1e8, "file": "/nonexistent/x.cu8"}]})",
    R"({"stations": [{"frequency": 1e8, "file": "x.wav"}]})",  // no format
  };
  for (const std::string& json : bad)
  {
    std::string error;
    EXPECT_FALSE(cReplayControl::LoadSceneJson(json, &error)) << json;
    EXPECT_FALSE(error.empty()) << json;
    // None of the refused texts lists a dongle under the right key, so a scene that was wrongly
    // put in place would show a count of 0.
    EXPECT_EQ(1u, rtlsdr_get_device_count()) << json;
  }
}

TEST_F(ReplayDeviceTest, SettingsReadBackAsTheChipAppliesThem)
{
  m_Scene.AddDongle();
  ASSERT_TRUE(m_Scene.Load());
  ASSERT_EQ(0, rtlsdr_open(&m_Dev, 0));
  // Rate and frequency read 0 until they are set, the same answer as for a null handle below.
  EXPECT_EQ(0u, rtlsdr_get_sample_rate(m_Dev));
  EXPECT_EQ(0u, rtlsdr_get_center_freq(m_Dev));
  EXPECT_EQ(0u, rtlsdr_get_sample_rate(nullptr));
  EXPECT_EQ(0u, rtlsdr_get_center_freq(nullptr));
  // 250000 comes last on purpose: it is the value that must still be there after the refused
  // rates.
  for (uint32_t rate : {1000000u, 2048000u, 250000u})
  {
    EXPECT_EQ(0, rtlsdr_set_sample_rate(m_Dev, rate));
    EXPECT_EQ(rate, rtlsdr_get_sample_rate(m_Dev));
  }
  // librtlsdr takes rates above 225000 up to 300000 and above 900000 up to 3200000. The three
  // values lie at the lower limit, in the gap and one above the upper limit.
  for (uint32_t rate : {225000u, 600000u, 3200001u})
    EXPECT_EQ(-EINVAL, rtlsdr_set_sample_rate(m_Dev, rate)) << rate;
  EXPECT_EQ(250000u, rtlsdr_get_sample_rate(m_Dev));
  EXPECT_EQ(0, rtlsdr_set_center_freq(m_Dev, 100150000));
  // Accepts whatever negative code the tuner gives. The next line checks that the failed call left
  // the earlier frequency in place.
  EXPECT_GT(0, rtlsdr_set_center_freq(m_Dev, 5000000));  // below the tuner's range
  EXPECT_EQ(100150000u, rtlsdr_get_center_freq(m_Dev));
}

TEST_F(ReplayDeviceTest, OpeningAHeldDongleIsRefusedUntilItIsClosed)
{
  m_Scene.AddDongle();
  ASSERT_TRUE(m_Scene.Load());
  ASSERT_EQ(0, rtlsdr_open(&m_Dev, 0));
  rtlsdr_dev_t* second = nullptr;
  // A dongle has one holder at a time, even within the same process.
  EXPECT_EQ(-EBUSY, rtlsdr_open(&second, 0));
  EXPECT_EQ(0, rtlsdr_close(m_Dev));
  // Cleared at once, so that TearDown does not close the old handle again if the next open fails.
  m_Dev = nullptr;
  ASSERT_EQ(0, rtlsdr_open(&m_Dev, 0));
  // Two, not three: the open refused with -EBUSY is not counted.
  EXPECT_EQ(2u, cReplayControl::OpenCount());
  EXPECT_EQ(1u, cReplayControl::CloseCount());
  EXPECT_EQ(1u, cReplayControl::DevicesOpen());
}

// One row of the offset table. All frequencies are in Hz, and the tone may be negative, meaning
// below the station's carrier.
struct sOffsetCase
{
  double station;
  uint32_t centre;
  double tone;  // frequency of the tone in the station's recording
  // At 1 Msps the band reaches 500 kHz to either side of the centre. Rows marked true lie at most
  // 250 kHz away, the others 550 and 750 kHz.
  bool inBand;
};

// GoogleTest finds this overload by argument lookup and uses it to name the failing row; without
// it the struct would be printed as raw bytes.
void PrintTo(const sOffsetCase& c, std::ostream* os)
{
  *os << "station " << c.station << " Hz, centre " << c.centre << " Hz, tone " << c.tone << " Hz";
}

class ReplayOffsetTest : public ReplayDeviceTest, public ::testing::WithParamInterface<sOffsetCase>
{
};

TEST_P(ReplayOffsetTest, AStationAppearsAtItsOffsetFromTheCentre)
{
  const sOffsetCase& c = GetParam();
  m_Scene.AddDongle().AddStation(
    c.station, m_Scene.WriteCf32("tone.cf32", cTestScene::Tone(c.tone, 1000, 0.5f)));
  ASSERT_NO_FATAL_FAILURE(Open(c.centre));
  m_Capture.want = 2;
  ASSERT_EQ(0, Capture(m_Capture, 65536));
  ASSERT_EQ(2u, m_Capture.buffers.size());
  // The first row gives 100000000 - 100250000 + 10000 = -240000 Hz. The station is a double, so a
  // result below zero does not wrap as it would in uint32_t.
  const double seen = c.station - c.centre + c.tone;
  for (const auto& buffer : m_Capture.buffers)
  {
    ASSERT_EQ(65536u, buffer.size());
    if (c.inBand)
    {
      EXPECT_NEAR(0.5, ToneAmplitude(buffer, seen), 0.01);
      EXPECT_GT(0.01, ToneAmplitude(buffer, -seen));  // I and Q the right way round
    }
    else
    {
      // A station out of band has to be left out entirely. If it folded back, the one 750 kHz
      // above the centre would show its 10 kHz tone at -240 kHz. What remains is 128, the code for
      // zero.
      EXPECT_EQ(std::vector<uint8_t>(buffer.size(), 128), buffer);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplayOffsetTest,
                         ::testing::Values(sOffsetCase{100.0e6, 100250000, 10e3, true},
                                           sOffsetCase{100.5e6, 100250000, -20e3, true},
                                           sOffsetCase{99.9e6, 99900000, 50e3, true},
                                           sOffsetCase{101.0e6, 100250000, 10e3, false},
                                           sOffsetCase{99.7e6, 100250000, 10e3, false}));

TEST_F(ReplayDeviceTest, ARetuneWhileStreamingAppliesFromTheNextBuffer)
{
  // A single constant sample is enough, because the recording is repeated. Moved away from the
  // centre, the constant becomes a pure tone at the station's offset.
  m_Scene.AddDongle().AddStation(100.0e6, m_Scene.WriteCf32("dc.cf32", {{0.5f, 0.0f}}));
  ASSERT_NO_FATAL_FAILURE(Open(100100000));
  m_Capture.want = 4;
  m_Capture.onBuffer = [](sCapture& c) {
    // The second buffer has just been stored, so buffers 0 and 1 keep the old centre and 2 and 3
    // get the new one. The tone moves from 100.0 - 100.1 = -0.1 MHz to 100.0 - 99.8 = +0.2 MHz.
    if (c.buffers.size() == 2)
      rtlsdr_set_center_freq(c.dev, 99800000);
  };
  ASSERT_EQ(0, Capture(m_Capture, 16384));
  ASSERT_EQ(4u, m_Capture.buffers.size());
  for (size_t i = 0; i < 4; ++i)
  {
    double offset = i < 2 ? -100e3 : 200e3;
    EXPECT_NEAR(0.5, ToneAmplitude(m_Capture.buffers[i], offset), 0.01) << "buffer " << i;
  }
  EXPECT_EQ((std::vector<uint32_t>{100100000, 99800000}), cReplayControl::FrequencyHistory());
}

TEST_F(ReplayDeviceTest, SamplesAreQuantisedAsTheDongleDoes)
{
  // value x → round(127.5 + 127.5·x), clamped to 0..255
  const std::vector<std::pair<float, uint8_t>> table = {
    {0.0f, 128}, {1.0f, 255}, {-1.0f, 0},   {2.0f, 255}, {-2.0f, 0},        {0.5f, 191},
    {-0.5f, 64}, {0.1f, 140}, {-0.1f, 115}, {-0.99f, 1}, {1.0f / 255, 128}, {-1.0f / 255, 127},
  };
  std::vector<std::complex<float>> recording;
  recording.reserve(table.size());
  for (const auto& row : table)
    recording.emplace_back(row.first, row.first);
  m_Scene.AddDongle().AddStation(100e6, m_Scene.WriteCf32("values.cf32", recording));
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  ASSERT_EQ(0, Capture(m_Capture, 512));
  const auto& out = m_Capture.buffers.at(0);
  // 512 bytes hold 256 samples. The 12 rows are therefore played 21 times plus 4 more samples,
  // which checks the repetition of the recording as well.
  for (size_t i = 0; i < 256; ++i)
  {
    // Worked rows: 0.5 gives 127.5 + 63.75 = 191.25, so 191. Zero gives 127.5, and the half is
    // rounded up to 128.
    const auto& row = table[i % table.size()];
    EXPECT_EQ(row.second, out[2 * i]) << "I, x = " << row.first;
    EXPECT_EQ(row.second, out[2 * i + 1]) << "Q, x = " << row.first;
  }
}

TEST_F(ReplayDeviceTest, ACu8RecordingAtTheCentreComesBackByteForByte)
{
  std::vector<uint8_t> bytes;
  for (int b = 0; b < 256; ++b)
  {
    bytes.push_back(static_cast<uint8_t>(b));
    bytes.push_back(static_cast<uint8_t>(255 - b));
  }
  m_Scene.AddDongle().AddStation(100e6, m_Scene.WriteCu8("ramp.cu8", bytes));
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  ASSERT_EQ(0, Capture(m_Capture, 512));
  EXPECT_EQ(bytes, m_Capture.buffers.at(0));
}

TEST_F(ReplayDeviceTest, TheNoiseFloorHasTheRequestedLevel)
{
  m_Scene.AddDongle();
  m_Scene.Json()["noise_floor_db"] = -20.0;  // RMS 0.1 of full scale
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  m_Capture.want = 4;
  ASSERT_EQ(0, Capture(m_Capture, 131072));
  // The complex mean must vanish: a noise source with an offset would appear as a carrier in the
  // middle of the band.
  std::complex<double> mean = 0.0;
  double power = 0.0;
  size_t n = 0;
  for (const auto& buffer : m_Capture.buffers)
  {
    for (auto s : ToSamples(buffer))
    {
      mean += s;
      power += std::norm(s);
      ++n;
    }
  }
  mean /= static_cast<double>(n);
  // Four buffers give 262144 samples. The mean of independent noise at this level scatters by
  // about 0.00014 per axis, far inside the tolerance.
  EXPECT_NEAR(0.0, mean.real(), 0.002);
  EXPECT_NEAR(0.0, mean.imag(), 0.002);
  EXPECT_NEAR(0.01, power / static_cast<double>(n), 0.0005);
}

// A station's echo and the scene's front end: a tone at +100 kHz with an echo of 5 µs at −6 dB
// turned by 90°, then a DC leak and the IQ mirror of a 1 dB, 5° imbalance (image rejection 22.8
// dB).
TEST_F(ReplayDeviceTest, EchoesAndTheFrontEndShapeTheAir)
{
  const double f = 100000.0;
  m_Scene.AddDongle().AddStation(
    100.1e6, m_Scene.WriteCf32("tone.cf32", cTestScene::Tone(0.0, 100000, 0.4f)));
  m_Scene.Json()["stations"][0]["echoes"] = {
    {{"delay_us", 5}, {"level_db", -6}, {"phase_deg", 90}}};
  m_Scene.Json()["front_end"] = {{"dc_db", -30}, {"iq_gain_db", 1}, {"iq_phase_deg", 5}};
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  ASSERT_EQ(0, Capture(m_Capture, 131072));
  const auto& out = m_Capture.buffers.at(0);
  // The recording is a constant, so its echo adds 0.5·e^(j90°) of it: |1 + 0.5j| = 1.118.
  const double tone = ToneAmplitude(out, f);
  EXPECT_NEAR(tone, 0.4 * std::abs(std::complex<double>(1.0, 0.5)), 0.01);
  EXPECT_NEAR(20.0 * std::log10(tone / ToneAmplitude(out, -f)), 22.8, 0.5);
  EXPECT_NEAR(ToneAmplitude(out, 0.0), std::pow(10.0, -30.0 / 20.0), 0.003);
}

TEST_F(ReplayDeviceTest, StreamingHonoursTheBufferLengthAndEndsWithZeroWhenCancelled)
{
  m_Scene.AddDongle();
  m_Scene.Json()["speed"] = 1;  // paced: the cancel must wake the waiting loop
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  m_Capture.want = 3;
  ASSERT_EQ(0, Capture(m_Capture, 8192));
  for (const auto& buffer : m_Capture.buffers)
    EXPECT_EQ(8192u, buffer.size());

  // 0 or a length that is not a multiple of 512 selects the library's default of 256 KiB.
  for (uint32_t length : {0u, 1000u})
  {
    // A fresh capture with its default of one buffer, so that buffers.at(0) belongs to this
    // length.
    sCapture capture;
    capture.dev = m_Dev;
    ASSERT_EQ(0, Capture(capture, length));
    EXPECT_EQ(262144u, capture.buffers.at(0).size());
  }

  // Cancelled from another thread while it streams; a second stream meanwhile is refused.
  int rc = -100;
  sCapture endless;
  endless.dev = m_Dev;
  endless.want = 0;
  std::thread streamer([&] { rc = Capture(endless, 8192); });
  // Three streams have already run above, so the fourth attempt is the one in the thread.
  while (cReplayControl::StreamAttempts() < 4)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  sCapture other;
  other.dev = m_Dev;
  EXPECT_EQ(-2, Capture(other, 8192));
  // Repeated until the library accepts it, since a cancel is refused while nothing streams.
  while (rtlsdr_cancel_async(m_Dev) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Joined before rc is read and before the capture, which the thread uses by reference, goes out
  // of scope.
  streamer.join();
  EXPECT_EQ(0, rc);
  EXPECT_EQ(-2, rtlsdr_cancel_async(m_Dev));  // nothing streams any more
}

TEST_F(ReplayDeviceTest, PacingNeverDeliversFasterThanTheSpeedAllows)
{
  m_Scene.AddDongle();
  m_Scene.Json()["speed"] = 10;
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  m_Capture.want = 4;
  // Started after Open, so that only streaming is timed. The check below sets a lower limit alone,
  // because a busy machine may well take longer.
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, Capture(m_Capture, 131072));
  // 4 buffers of 65 536 samples at 1 Msps are 262 ms of air, 26.2 ms at ten times real time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(26214));
}

TEST_F(ReplayDeviceTest, ACrawlingSpeedWaitsAndACancelEndsTheWait)
{
  m_Scene.AddDongle();
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  cReplayControl::SetSpeed(1e-300);  // an hour per buffer at most, without overflowing the clock
  int rc = -100;
  sCapture capture;
  capture.dev = m_Dev;
  // The count never ends this stream, so a clean return proves that the cancel broke into the
  // wait.
  capture.want = 0;
  std::thread streamer([&] { rc = Capture(capture, 8192); });
  while (cReplayControl::StreamAttempts() < 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait is long (an overflowed deadline would lie in the past and let buffers through).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (rtlsdr_cancel_async(m_Dev) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  streamer.join();
  EXPECT_EQ(0, rc);
  // Even the first buffer is held back until its time has come.
  EXPECT_TRUE(capture.buffers.empty());
}

TEST_F(ReplayDeviceTest, AConsumerThatReportsWhatItTookIsNeverFarBehind)
{
  m_Scene.AddDongle();
  // Speed 0 switches pacing by the clock off, which leaves the consumer's reports as the one thing
  // that holds the stream back.
  m_Scene.Json()["speed"] = 0;
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  ASSERT_TRUE(cReplayControl::FollowConsumer(true));
  // 8192 bytes are 4096 samples, 4.096 ms of air. The consumer takes the air with a lag of three
  // buffers and stops taking at 40; the stream stops with it, a few buffers ahead.
  const double BUFFER_SECONDS = 4096 / 1e6;
  m_Capture.want = 0;
  // Written by the callback while the streamer runs and read after join, so it needs no lock.
  size_t mostAhead = 0;
  m_Capture.onBuffer = [&](sCapture& capture) {
    const size_t delivered = capture.buffers.size();
    const size_t taken = std::min<size_t>(delivered > 3 ? delivered - 3 : 0, 40);
    // Reports the total air taken since the start, not an increment. With 10 buffers delivered, 7
    // count as taken and 7 × 0.004096 = 0.028672 s is reported. From the 43rd buffer on, the total
    // stays at 40 buffers.
    cReplayControl::Consumed(static_cast<double>(taken) * BUFFER_SECONDS);
    mostAhead = std::max(mostAhead, delivered - taken);
  };
  int rc = -100;
  std::thread streamer([&] { rc = Capture(m_Capture, 8192); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // far less than the stall time
  while (rtlsdr_cancel_async(m_Dev) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  streamer.join();
  cReplayControl::FollowConsumer(false);
  EXPECT_EQ(0, rc);
  EXPECT_GE(m_Capture.buffers.size(), 40u);
  // 40 buffers taken plus a lead of at most 10, the same limit as the one checked on mostAhead
  // below.
  EXPECT_LE(m_Capture.buffers.size(), 50u);
  EXPECT_LE(mostAhead, 10u);
}

namespace
{
// A feed of a constant value, `left` samples long.
size_t ConstantFeed(float* iq, size_t count, void* context)
{
  // The counter belongs to the test, which reads what is left after streaming.
  size_t& left = *static_cast<size_t*>(context);
  // Fewer samples than asked for mark the end of the feed. Starting with 5096 and asked for 4096
  // at a time, it returns 4096, then 1000, then 0.
  const size_t n = std::min(count, left);
  for (size_t i = 0; i < n; ++i)
  {
    iq[2 * i] = 0.5f;
    iq[2 * i + 1] = -0.5f;
  }
  left -= n;
  return n;
}
}  // namespace

TEST_F(ReplayDeviceTest, AFeedIsMixedInAtItsOffsetUntilItEnds)
{
  m_Scene.AddDongle();
  m_Scene.Json()["speed"] = 0;
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  size_t left = 4096 + 1000;
  // The library keeps the address of `left`, a local variable, so the feed is removed below before
  // the test returns.
  ASSERT_TRUE(cReplayControl::SetFeed(ConstantFeed, &left, 100100000.0));
  m_Capture.want = 2;
  ASSERT_EQ(0, Capture(m_Capture, 8192));
  cReplayControl::SetFeed(nullptr, nullptr, 0.0);
  // A constant at +100 kHz: a tone of amplitude |0.5 - 0.5i| there in the first buffer; the
  // second holds 1000 samples of it and then silence.
  EXPECT_NEAR(ToneAmplitude(m_Capture.buffers[0], 100000.0), std::sqrt(0.5), 0.02);
  // The tone fills 1000 of 4096 samples, so the average over the buffer falls from 0.707 to about
  // 0.173.
  EXPECT_NEAR(ToneAmplitude(m_Capture.buffers[1], 100000.0), std::sqrt(0.5) * 1000 / 4096, 0.02);
  EXPECT_EQ(left, 0u);
}

TEST_F(ReplayDeviceTest, AFeedAtTheCentreComesOutAsItsQuantisedValuesThenSilence)
{
  m_Scene.AddDongle();
  m_Scene.Json()["speed"] = 0;
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  size_t left = 4096 + 1000;
  ASSERT_TRUE(cReplayControl::SetFeed(ConstantFeed, &left, 100000000.0));
  m_Capture.want = 2;
  ASSERT_EQ(0, Capture(m_Capture, 8192));
  cReplayControl::SetFeed(nullptr, nullptr, 0.0);
  // 0.5 → 191 and -0.5 → 64 for 5096 samples, then the middle value 128 (silence).
  ASSERT_EQ(2u, m_Capture.buffers.size());
  for (size_t i = 0; i < 2 * 4096; ++i)
  {
    // Position in the feed of byte i of the second buffer. Byte 1999 belongs to sample 5095, the
    // last one fed, and byte 2000 to sample 5096, the first silent one.
    const size_t sample = 4096 + i / 2;
    const uint8_t second = sample < 4096 + 1000 ? (i % 2 == 0 ? 191 : 64) : 128;
    ASSERT_EQ(i % 2 == 0 ? 191 : 64, m_Capture.buffers[0][i]) << "byte " << i;
    ASSERT_EQ(second, m_Capture.buffers[1][i]) << "byte " << i;
  }
}

// ---- fault hooks -----------------------------------------------------------------------------

TEST_F(ReplayDeviceTest, OpenFailsWithTheSceneCodeForTheCallsItNames)
{
  m_Scene.AddDongle();
  // The rule covers one call: the first open gets the code and the second goes through.
  m_Scene.Json()["faults"] = {{"open", {{"code", -13}, {"times", 1}}}};
  ASSERT_TRUE(m_Scene.Load());
  EXPECT_EQ(-13, rtlsdr_open(&m_Dev, 0));
  EXPECT_EQ(nullptr, m_Dev);
  EXPECT_EQ(0, rtlsdr_open(&m_Dev, 0));
  // The failed attempt does not enter the count.
  EXPECT_EQ(1u, cReplayControl::OpenCount());
}

TEST_F(ReplayDeviceTest, ANamedSettingFailsAndTheOthersSucceed)
{
  // Pairs the name used in the scene with the call it must affect, so that each name can be tried
  // against the whole list.
  const std::vector<std::pair<std::string, std::function<int(rtlsdr_dev_t*)>>> calls = {
    {"rtlsdr_set_sample_rate", [](rtlsdr_dev_t* d) { return rtlsdr_set_sample_rate(d, 1000000); }},
    {"rtlsdr_set_center_freq",
     [](rtlsdr_dev_t* d) { return rtlsdr_set_center_freq(d, 100000000); }},
    {"rtlsdr_set_tuner_gain_mode",
     [](rtlsdr_dev_t* d) { return rtlsdr_set_tuner_gain_mode(d, 1); }},
    {"rtlsdr_set_tuner_gain", [](rtlsdr_dev_t* d) { return rtlsdr_set_tuner_gain(d, 197); }},
    {"rtlsdr_set_agc_mode", [](rtlsdr_dev_t* d) { return rtlsdr_set_agc_mode(d, 1); }},
    {"rtlsdr_reset_buffer", [](rtlsdr_dev_t* d) { return rtlsdr_reset_buffer(d); }},
  };
  for (const auto& failing : calls)
  {
    cTestScene scene;
    scene.AddDongle();
    // A bare number is the short form of a rule and applies to each call of that name.
    scene.Json()["faults"]["settings"][failing.first] = -7;
    ASSERT_TRUE(scene.Load());
    rtlsdr_dev_t* dev = nullptr;
    ASSERT_EQ(0, rtlsdr_open(&dev, 0));
    for (const auto& call : calls)
      EXPECT_EQ(call.first == failing.first ? -7 : 0, call.second(dev))
        << call.first << " with " << failing.first;
    // Frees the dongle, which the next round opens again under its own scene.
    rtlsdr_close(dev);
  }

  // A rule may let calls succeed first and fail only for a while.
  m_Scene.AddDongle();
  // One call passes, the next two fail and the fourth passes again.
  m_Scene.Json()["faults"]["settings"]["rtlsdr_reset_buffer"] = {
    {"code", -1}, {"after", 1}, {"times", 2}};
  ASSERT_TRUE(m_Scene.Load());
  ASSERT_EQ(0, rtlsdr_open(&m_Dev, 0));
  std::vector<int> results;
  results.reserve(4);
  for (int i = 0; i < 4; ++i)
    results.push_back(rtlsdr_reset_buffer(m_Dev));
  EXPECT_EQ((std::vector<int>{0, -1, -1, 0}), results);
}

TEST_F(ReplayDeviceTest, StreamingFailsTheFirstTimesAfterTheGivenBuffers)
{
  m_Scene.AddDongle();
  // The first two attempts deliver 3 buffers and then return -5. The third has no fault left,
  // reaches its 5 buffers and ends with 0 through the cancel.
  m_Scene.Json()["faults"]["stream"] = {{"code", -5}, {"times", 2}, {"after_buffers", 3}};
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  for (int attempt = 0; attempt < 3; ++attempt)
  {
    sCapture capture;
    capture.dev = m_Dev;
    // More than the 3 buffers before the fault; with a smaller number the cancel would come first
    // and hide it.
    capture.want = 5;
    EXPECT_EQ(attempt < 2 ? -5 : 0, Capture(capture, 8192)) << attempt;
    EXPECT_EQ(attempt < 2 ? 3u : 5u, capture.buffers.size()) << attempt;
  }
  EXPECT_EQ(3u, cReplayControl::StreamAttempts());
}

TEST_F(ReplayDeviceTest, StreamingThatAlwaysFailsReturnsAtOnce)
{
  m_Scene.AddDongle();
  // Without a number of times or buffers, the fault strikes each attempt before its first buffer.
  m_Scene.Json()["faults"]["stream"] = -5;
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  for (int attempt = 0; attempt < 3; ++attempt)
  {
    sCapture capture;
    capture.dev = m_Dev;
    EXPECT_EQ(-5, Capture(capture, 8192));
    EXPECT_TRUE(capture.buffers.empty());
  }
  EXPECT_EQ(0u, cReplayControl::BuffersDelivered());
}

TEST_F(ReplayDeviceTest, EveryKthBufferHasTheWrongLength)
{
  m_Scene.AddDongle();
  // Buffers 3 and 6 are cut to 1000 bytes. Seven are captured to show that full length returns
  // after each.
  m_Scene.Json()["faults"]["short_buffers"] = {{"every", 3}, {"length", 1000}};
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  m_Capture.want = 7;
  ASSERT_EQ(0, Capture(m_Capture, 8192));
  std::vector<size_t> lengths;
  for (const auto& buffer : m_Capture.buffers)
    lengths.push_back(buffer.size());
  EXPECT_EQ((std::vector<size_t>{8192, 8192, 1000, 8192, 8192, 1000, 8192}), lengths);
}

// A consumer that reports the air of the whole buffers it takes and drops the short ones, as
// the add-on does, is never waited for: the short buffers' air does not count as handed over,
// and the lead is whole buffers (sized from a short one, it stalled the stream for the two
// seconds after which a consumer counts as gone, at every short buffer).
TEST_F(ReplayDeviceTest, ShortBuffersDoNotStallAConsumerThatDropsThem)
{
  m_Scene.AddDongle();
  m_Scene.Json()["speed"] = 0;
  m_Scene.Json()["faults"]["short_buffers"] = {{"every", 2}, {"length", 1000}};
  ASSERT_NO_FATAL_FAILURE(Open(100000000));
  ASSERT_TRUE(cReplayControl::FollowConsumer(true));
  double taken = 0.0;
  m_Capture.want = 40;
  m_Capture.onBuffer = [&taken](sCapture& capture) {
    // Half of the 40 buffers are short and go unreported, so the total ends at 20 × 0.004096 =
    // 0.08192 s.
    if (capture.buffers.back().size() == 8192)
      cReplayControl::Consumed(taken += 4096 / 1e6);
  };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, Capture(m_Capture, 8192));
  const double seconds =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cReplayControl::FollowConsumer(false);
  EXPECT_EQ(40u, m_Capture.buffers.size());
  // One stall would take two seconds; unpaced, forty buffers take a few milliseconds.
  EXPECT_LT(seconds, 1.5);
}

}  // namespace
