// cRtlSdrSource on the replay device, feeding a real receiver through its link, with the
// stand-in host's log: device listing, opening, configuration and its failures, block lengths,
// byte conversion, streaming, restarts after streaming failures and stopping.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HostRecorder.h"
#include "RadioReceiver.h"
#include "ReceiverLink.h"
#include "RtlSdrSource.h"
#include "replay/ReplayControl.h"
#include "support/InProcessAddon.h"
#include "support/TestScene.h"

namespace
{

// The source under test reaches the receiver through a link of the test's own, whose callbacks
// forward every call to the receiver's link (the context) and count the end-of-input calls.
std::atomic<int> g_EndDataBufferCalls{0};

void WriteThrough(void* context, std::vector<ComplexType>& block)
{
  static_cast<cReceiverLink*>(context)->WriteDataBuffer(block);
}
void CountEndThrough(void* context)
{
  g_EndDataBufferCalls.fetch_add(1);
  static_cast<cReceiverLink*>(context)->EndDataBuffer();
}
bool AddFrameThrough(void* context, unsigned char* frame, unsigned int length)
{
  return static_cast<cReceiverLink*>(context)->AddUECPDataFrame(frame, length);
}
bool NameThrough(void* context, std::string name)
{
  return static_cast<cReceiverLink*>(context)->SetChannelName(std::move(name));
}
bool DialogThrough(const void* context)
{
  return static_cast<const cReceiverLink*>(context)->IsDialogRegistered();
}

using VantrelHost::cHostRecorder;

const uint32_t kRate = 1000000;
const uint32_t kFrequency = 100150000;
const int32_t kGainAuto = cRtlSdrSource::GAIN_AUTO;

// Waits up to 10 s for `done`; returns whether it came true.
bool WaitFor(const std::function<bool()>& done)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<std::string> LogLines(int level, const std::string& prefix)
{
  std::vector<std::string> lines;
  for (const auto& entry : cHostRecorder::Instance().LogEntries())
  {
    if (entry.level == level && entry.text.compare(0, prefix.size(), prefix) == 0)
      lines.push_back(entry.text);
  }
  return lines;
}

// The add-on's receiver, created in process with the stand-in host libraries, and a source
// that talks to the replay device and hands its blocks to the receiver.
class RtlSdrSourceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(cReplayControl::IsLoaded()) << cReplayControl::LibraryPath();
    ASSERT_NO_FATAL_FAILURE(NewReceiver());
    m_Scene.AddDongle();
  }

  void TearDown() override
  {
    DeleteReceiver();
    cReplayControl::Unload();
  }

  void NewReceiver()
  {
    DeleteReceiver();
    m_Addon = std::make_unique<cInProcessAddon>();
    ASSERT_EQ(ADDON_STATUS_OK, m_Addon->Status());
    m_Receiver = &m_Addon->Receiver();
    m_Link = std::make_unique<cReceiverLink>(m_Receiver->Link(), &WriteThrough, &CountEndThrough,
                                             &AddFrameThrough, &NameThrough, &DialogThrough);
    m_Source = std::make_unique<cRtlSdrSource>(m_Link.get());
    g_EndDataBufferCalls = 0;
  }

  void DeleteReceiver()
  {
    // The device thread must be stopped before the receiver's queue goes away.
    if (m_Source)
      m_Source->Close();
    m_Source.reset();
    m_Link.reset();
    m_Receiver = nullptr;
    m_Addon.reset();
  }

  cRtlSdrSource& Source() { return *m_Source; }

  void LoadScene()
  {
    std::string error;
    ASSERT_TRUE(m_Scene.Load(&error)) << error;
  }

  // Loads the scene, opens dongle 0 and configures it (starting the device thread).
  void Start(int32_t blockLength = 65536, int32_t gain = kGainAuto)
  {
    ASSERT_NO_FATAL_FAILURE(LoadScene());
    ASSERT_TRUE(Source().OpenDevice(0)) << Source().TakeErrorText();
    ASSERT_TRUE(Source().Configure(kRate, kFrequency, gain, blockLength, true))
      << Source().TakeErrorText();
  }

  // Takes the next block from the receiver's queue.
  std::vector<ComplexType> NextBlock()
  {
    std::vector<ComplexType> block;
    EXPECT_TRUE(m_Receiver->SourceGetSamples(block));
    return block;
  }

  cTestScene m_Scene;
  std::unique_ptr<cInProcessAddon> m_Addon;
  cRadioReceiver* m_Receiver = nullptr;
  std::unique_ptr<cReceiverLink> m_Link;
  std::unique_ptr<cRtlSdrSource> m_Source;
};

TEST_F(RtlSdrSourceTest, ListsTheDonglesInLibraryOrder)
{
  std::vector<std::string> names = {"kept"};
  ASSERT_NO_FATAL_FAILURE(LoadScene());
  EXPECT_TRUE(cRtlSdrSource::GetDeviceNames(names));
  EXPECT_EQ((std::vector<std::string>{"kept", "Generic RTL2832U OEM"}), names);

  m_Scene.Json()["dongles"].push_back("Second dongle");
  ASSERT_NO_FATAL_FAILURE(LoadScene());
  names.clear();
  EXPECT_TRUE(cRtlSdrSource::GetDeviceNames(names));
  EXPECT_EQ((std::vector<std::string>{"Generic RTL2832U OEM", "Second dongle"}), names);

  ASSERT_TRUE(cReplayControl::Unload());
  names.clear();
  EXPECT_FALSE(cRtlSdrSource::GetDeviceNames(names));
  EXPECT_TRUE(names.empty());
}

TEST_F(RtlSdrSourceTest, FrequencyAndRateAreZeroUntilADongleIsOpen)
{
  EXPECT_EQ(0u, Source().GetFrequency());
  EXPECT_EQ(0u, Source().GetSampleRate());
  Source().SetFrequency(kFrequency);  // nothing to tune
  EXPECT_EQ(0u, Source().GetFrequency());
  EXPECT_FALSE(Source().Configure(kRate, kFrequency, kGainAuto, 65536, true));
  EXPECT_EQ("", Source().TakeErrorText());
  EXPECT_FALSE(Source().IsRunning());

  m_Scene.Json()["speed"] = 1;
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(kFrequency, Source().GetFrequency());
  EXPECT_EQ(kRate, Source().GetSampleRate());
  Source().SetFrequency(99000000);  // retunes at once, also while streaming
  EXPECT_EQ(99000000u, Source().GetFrequency());
  EXPECT_EQ(std::string("Generic RTL2832U OEM"), Source().GetDeviceName());
}

TEST_F(RtlSdrSourceTest, OpeningAgainClosesTheFirstHandleFirst)
{
  ASSERT_NO_FATAL_FAILURE(LoadScene());
  ASSERT_TRUE(Source().OpenDevice(0));
  // The replay refuses a second handle on a dongle that is held open.
  ASSERT_TRUE(Source().OpenDevice(0)) << Source().TakeErrorText();
  EXPECT_EQ(2u, cReplayControl::OpenCount());
  EXPECT_EQ(1u, cReplayControl::CloseCount());
  EXPECT_EQ(1u, cReplayControl::DevicesOpen());
}

TEST_F(RtlSdrSourceTest, AFailedOpenReportsTheSystemErrorText)
{
  const std::vector<std::pair<int, std::string>> cases = {
    {0, "Failed to open RTL-SDR device (Permission denied)"},  // the scene's open fault, -13
    {5, "Failed to open RTL-SDR device (No such device)"},     // no dongle 5
  };
  m_Scene.Json()["faults"]["open"] = -13;
  ASSERT_NO_FATAL_FAILURE(LoadScene());
  for (const auto& c : cases)
  {
    EXPECT_FALSE(Source().OpenDevice(c.first));
    EXPECT_EQ(c.second, Source().TakeErrorText());
    EXPECT_EQ("", Source().TakeErrorText());  // read once, then cleared
    EXPECT_EQ(0u, Source().GetFrequency());   // no handle held
  }
  EXPECT_EQ(0u, cReplayControl::DevicesOpen());
}

TEST_F(RtlSdrSourceTest, EachFailingSettingIsNamedAndNoThreadStarts)
{
  struct sCase
  {
    const char* function;
    int32_t gain;
    const char* text;
  };
  const sCase cases[] = {
    {"rtlsdr_set_sample_rate", kGainAuto, "rtlsdr_set_sample_rate failed"},
    {"rtlsdr_set_center_freq", kGainAuto, "rtlsdr_set_center_freq failed"},
    {"rtlsdr_set_tuner_gain_mode", kGainAuto,
     "rtlsdr_set_tuner_gain_mode could not set automatic gain"},
    {"rtlsdr_set_tuner_gain_mode", 197, "rtlsdr_set_tuner_gain_mode could not set manual gain"},
    {"rtlsdr_set_tuner_gain", 197, "rtlsdr_set_tuner_gain failed"},
    {"rtlsdr_set_agc_mode", kGainAuto, "rtlsdr_set_agc_mode failed"},
    {"rtlsdr_reset_buffer", kGainAuto, "rtlsdr_reset_buffer failed"},
  };
  for (const sCase& c : cases)
  {
    cTestScene scene;
    scene.AddDongle();
    scene.Json()["faults"]["settings"][c.function] = -1;
    ASSERT_TRUE(scene.Load());
    ASSERT_TRUE(Source().OpenDevice(0));
    EXPECT_FALSE(Source().Configure(kRate, kFrequency, c.gain, 65536, true)) << c.text;
    EXPECT_EQ(c.text, Source().TakeErrorText());
    EXPECT_FALSE(Source().IsRunning()) << c.text;
  }
  // With manual gain, the same settings succeed and streaming starts.
  ASSERT_NO_FATAL_FAILURE(Start(65536, 197));
  EXPECT_TRUE(Source().IsRunning());
  EXPECT_EQ("", Source().TakeErrorText());
}

TEST_F(RtlSdrSourceTest, BlockLengthsAreLimitedAndRounded)
{
  const std::vector<std::pair<int32_t, int32_t>> cases = {
    {1000, 4096}, {65536, 65536},     {70000, 69632},    {2000000, 1048576},   {-5, 4096},
    {4096, 4096}, {1048575, 1044480}, {INT32_MIN, 4096}, {INT32_MAX, 1048576},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.second, cRtlSdrSource::LimitBlockLength(c.first)) << c.first;

  // The streamed blocks have that length (a fresh receiver each, for an empty queue).
  m_Scene.Json()["speed"] = 50;
  for (size_t i = 0; i < 5; ++i)
  {
    ASSERT_NO_FATAL_FAILURE(NewReceiver());
    ASSERT_NO_FATAL_FAILURE(Start(cases[i].first));
    EXPECT_EQ(static_cast<size_t>(cases[i].second), NextBlock().size()) << cases[i].first;
  }
}

TEST_F(RtlSdrSourceTest, TheCallbackConvertsBytesAndDropsBuffersOfTheWrongLength)
{
  // A buffer of 131 072 bytes with I running through all byte values and Q the other way.
  std::vector<unsigned char> buffer(131072);
  for (size_t i = 0; i < buffer.size() / 2; ++i)
  {
    buffer[2 * i] = static_cast<unsigned char>(i);
    buffer[2 * i + 1] = static_cast<unsigned char>(255 - i % 256);
  }
  cRtlSdrSource::ReadAsyncCB(buffer.data(), 131072, &Source());
  ASSERT_EQ(65536u, m_Receiver->SourceQueuedSamples());
  std::vector<ComplexType> block = NextBlock();
  ASSERT_EQ(65536u, block.size());
  for (size_t i = 0; i < block.size(); ++i)
  {
    ASSERT_NEAR(static_cast<float>((i % 256) / 127.5 - 1.0), block[i].re, 6e-8) << i;
    ASSERT_NEAR(static_cast<float>((255 - i % 256) / 127.5 - 1.0), block[i].im, 6e-8) << i;
  }
  EXPECT_EQ(-1.0f, block[0].re);
  EXPECT_EQ(1.0f, block[0].im);
  EXPECT_EQ(static_cast<float>(-1.0 / 255), block[127].re);
  EXPECT_EQ(static_cast<float>(1.0 / 255), block[128].re);
  EXPECT_EQ(1.0f, block[255].re);

  cRtlSdrSource::ReadAsyncCB(buffer.data(), 65536, &Source());
  EXPECT_EQ(0u, m_Receiver->SourceQueuedSamples());
  EXPECT_EQ((std::vector<std::string>{"RtlSdr: short read, samples lost"}), LogLines(3, "RtlSdr:"));
}

TEST_F(RtlSdrSourceTest, ShortBuffersAreDroppedWhileStreamingGoesOn)
{
  m_Scene.Json()["faults"]["short_buffers"] = {{"every", 2}};
  m_Scene.Json()["speed"] = 20;
  ASSERT_NO_FATAL_FAILURE(Start());
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(65536u, NextBlock().size());
  EXPECT_TRUE(WaitFor([] { return LogLines(3, "RtlSdr: short read").size() >= 3; }));
  Source().Close();
  EXPECT_EQ(1u, cReplayControl::StreamAttempts());
}

TEST_F(RtlSdrSourceTest, CloseWhileStreamingEndsTheThreadWithoutRestartOrError)
{
  m_Scene.Json()["speed"] = 1;
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(65536u, NextBlock().size());
  Source().Close();  // waits up to 5 s for the thread
  EXPECT_FALSE(Source().IsRunning());
  EXPECT_EQ(1, g_EndDataBufferCalls.load());
  EXPECT_TRUE(LogLines(3, "").empty()) << cHostRecorder::Instance().LogDump();
  EXPECT_TRUE(LogLines(1, "RtlSdr:").empty()) << cHostRecorder::Instance().LogDump();
  EXPECT_EQ(1u, cReplayControl::StreamAttempts());
  EXPECT_EQ(1u, cReplayControl::DevicesOpen());  // the dongle stays open
  // The end of input has been marked: the queue drains, then reads report the end.
  std::vector<ComplexType> block;
  while (m_Receiver->SourceGetSamples(block))
  {
  }

  // A new configuration starts a new thread on the same handle.
  ASSERT_TRUE(Source().Configure(kRate, kFrequency, kGainAuto, 65536, true));
  EXPECT_TRUE(Source().IsRunning());
  EXPECT_TRUE(WaitFor([] { return cReplayControl::BuffersDelivered() > 2; }));
  Source().Close();
  EXPECT_EQ(2, g_EndDataBufferCalls.load());
}

TEST_F(RtlSdrSourceTest, CloseDuringARestartPauseEndsWithoutRestarting)
{
  m_Scene.Json()["faults"]["stream"] = -5;
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitFor([] { return LogLines(3, "RtlSdr: ").size() == 1; }));
  Source().Close();
  EXPECT_FALSE(Source().IsRunning());
  EXPECT_TRUE(LogLines(1, "RtlSdr:").empty()) << cHostRecorder::Instance().LogDump();
  EXPECT_EQ(1u, cReplayControl::StreamAttempts());
  EXPECT_EQ(1, g_EndDataBufferCalls.load());
}

TEST_F(RtlSdrSourceTest, AStreamingFailureRestartsWithTheStoredSettings)
{
  // The first attempt fails after two buffers; the restart must tune back to the configured
  // frequency although the dongle was retuned meanwhile.
  m_Scene.Json()["faults"]["stream"] = {{"code", -5}, {"times", 1}, {"after_buffers", 2}};
  m_Scene.Json()["speed"] = 20;
  ASSERT_NO_FATAL_FAILURE(Start());
  Source().SetFrequency(99000000);
  ASSERT_TRUE(WaitFor([] { return cReplayControl::StreamAttempts() == 2; }));
  EXPECT_EQ((std::vector<uint32_t>{kFrequency, 99000000, kFrequency}),
            cReplayControl::FrequencyHistory());
  EXPECT_EQ(kFrequency, Source().GetFrequency());
  EXPECT_EQ((std::vector<std::string>{"RtlSdr: "}),
            LogLines(3, "RtlSdr:"));  // no configuration failed
  EXPECT_EQ((std::vector<std::string>{"RtlSdr: Generic RTL2832U OEM trying restart 1"}),
            LogLines(1, "RtlSdr:"));
  // Streaming goes on after the restart.
  uint64_t delivered = cReplayControl::BuffersDelivered();
  EXPECT_TRUE(WaitFor([&] { return cReplayControl::BuffersDelivered() > delivered + 2; }));
  EXPECT_TRUE(Source().IsRunning());
  EXPECT_EQ(0, g_EndDataBufferCalls.load());
}

TEST_F(RtlSdrSourceTest, WhenEveryAttemptFailsTheThreadGivesUpAfterFiveRestarts)
{
  m_Scene.Json()["faults"]["stream"] = -5;
  // From the third restart on, the configuration fails too: its text is logged when the
  // attempt that follows it fails.
  m_Scene.Json()["faults"]["settings"]["rtlsdr_reset_buffer"] = {{"code", -1}, {"after", 3}};
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(WaitFor([this] { return !Source().IsRunning(); }));
  EXPECT_EQ((std::vector<std::string>{
              "RtlSdr: ", "RtlSdr: ", "RtlSdr: ", "RtlSdr: rtlsdr_reset_buffer failed",
              "RtlSdr: rtlsdr_reset_buffer failed", "RtlSdr: rtlsdr_reset_buffer failed",
              "RtlSdr: All restarts failed, exiting!"}),
            LogLines(3, "RtlSdr:"));
  std::vector<std::string> restarts;
  for (int i = 1; i <= 5; ++i)
    restarts.push_back("RtlSdr: Generic RTL2832U OEM trying restart " + std::to_string(i));
  EXPECT_EQ(restarts, LogLines(1, "RtlSdr:"));
  EXPECT_EQ(6u, cReplayControl::StreamAttempts());
  EXPECT_EQ(1, g_EndDataBufferCalls.load());
  std::vector<ComplexType> block;
  EXPECT_FALSE(m_Receiver->SourceGetSamples(block));  // the input has ended
}

}  // namespace

TEST(RtlSdrSourceConversion, EveryByteValueBecomesItsSampleInTheVectorsAndTheTail)
{
  // Each byte value once in the vector part (the first 256 bytes) and once more in the tail
  // (a block of 131 pairs leaves six bytes after the last group of sixteen), offset so that the
  // tail holds values other than the block's first.
  const uint32_t pairs = 131;
  std::vector<unsigned char> bytes(2 * pairs);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>((i * 97 + 3) % 256);
  std::vector<ComplexType> out(pairs + 1, ComplexType{9.0f, 9.0f});
  cRtlSdrSource::ConvertSamples(bytes.data(), out.data(), pairs);
  const float* values = &out[0].re;
  for (size_t i = 0; i < bytes.size(); ++i)
    ASSERT_NEAR(values[i], bytes[i] / 127.5 - 1.0, 1.2e-7) << "byte " << i << " = " << +bytes[i];
  // Nothing past the block is written.
  EXPECT_EQ(out[pairs].re, 9.0f);
  EXPECT_EQ(out[pairs].im, 9.0f);
}
