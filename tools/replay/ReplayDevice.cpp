#include "ReplayDevice.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "ReplayState.h"

cReplayDevice::cReplayDevice(std::shared_ptr<const cReplayScene> scene, uint32_t index)
  : m_Scene(std::move(scene)),
    m_Index(index),
    m_Mixer(m_Scene)
{
}

int cReplayDevice::Fault(const char* function)
{
  const sReplayFaultRule* rule = Dongle().faults.Setting(function);
  return rule != nullptr ? cReplayState::Instance().CheckFault(*rule, function, m_Index) : 0;
}

int cReplayDevice::SetSampleRate(uint32_t rate)
{
  if (int rc = Fault("rtlsdr_set_sample_rate"))
    return rc;
  // The ranges the RTL2832U's resampler supports.
  if (rate <= 225000 || rate > 3200000 || (rate > 300000 && rate <= 900000))
    return -EINVAL;
  // The resampler divides the crystal frequency by a ratio with 22 fractional bits, of which the
  // two lowest are clear; the rate reported is the one that ratio gives.
  const double scale = static_cast<double>(XTAL_FREQUENCY) * (1 << 22);
  uint32_t ratio = static_cast<uint32_t>(scale / rate) & ~3u;
  m_SampleRate.store(static_cast<uint32_t>(scale / ratio));
  return 0;
}

int cReplayDevice::SetCenterFreq(uint32_t frequency)
{
  if (int rc = Fault("rtlsdr_set_center_freq"))
    return rc;
  if (frequency < Dongle().minFrequency || frequency > Dongle().maxFrequency)
    return -1;
  m_CenterFreq.store(frequency);
  cReplayState::Instance().RecordFrequency(frequency);
  cReplayState::Instance().Retuned();
  return 0;
}

void cReplayDevice::Generate(uint8_t* out, size_t samples)
{
  uint32_t rate = m_SampleRate.load();
  const sReplayFeed feed = cReplayState::Instance().Feed();
  m_Mixer.Generate(out, samples, static_cast<double>(m_CenterFreq.load()),
                   rate != 0 ? rate : POWER_ON_RATE, &feed);
}

int cReplayDevice::ReadAsync(rtlsdr_read_async_cb_t callback, void* context, uint32_t bufferCount,
                             uint32_t bufferLength)
{
  if (callback == nullptr)
    return -1;
  {
    std::lock_guard<std::mutex> lock(m_StreamLock);
    if (m_StreamState != eInactive || m_SyncReading)
      return -2;
    m_StreamState = eRunning;
  }
  if (bufferCount == 0)
    bufferCount = DEFAULT_BUFFER_COUNT;
  if (bufferLength == 0 || bufferLength % 512 != 0)
    bufferLength = DEFAULT_BUFFER_LENGTH;

  cReplayState& state = cReplayState::Instance();
  const sReplayFaults& faults = Dongle().faults;
  state.NextStreamAttempt();
  const int failCode =
    faults.streamFails ? state.CheckFault(faults.stream, "rtlsdr_read_async", m_Index) : 0;
  const size_t shortLength = faults.shortEvery == 0    ? bufferLength
                             : faults.shortLength >= 0 ? static_cast<size_t>(faults.shortLength)
                                                       : bufferLength / 2;
  // Room for an odd length too: samples come in byte pairs.
  std::vector<std::vector<uint8_t>> buffers(
    bufferCount, std::vector<uint8_t>(std::max<size_t>(bufferLength, shortLength) + 1));

  int rc = 0;
  auto deadline = std::chrono::steady_clock::now();
  for (uint64_t delivered = 0;; ++delivered)
  {
    if (failCode != 0 && delivered >= faults.streamAfterBuffers)
    {
      rc = failCode;
      break;
    }
    const bool isShort = faults.shortEvery != 0 && (delivered + 1) % faults.shortEvery == 0;
    const size_t length = isShort ? shortLength : bufferLength;
    const size_t samples = (length + 1) / 2;

    // Pacing: a buffer is handed over once the air time it holds has passed.
    const double speed = state.Speed();
    const uint32_t setRate = m_SampleRate.load();
    const double rate = setRate != 0 ? setRate : POWER_ON_RATE;
    const double airSeconds = static_cast<double>(samples) / rate;
    {
      std::unique_lock<std::mutex> lock(m_StreamLock);
      if (speed > 0.0)
      {
        // A crawling speed waits an hour per buffer at most (and a cancel ends the wait).
        double seconds = airSeconds / speed;
        if (!(seconds <= MAX_BUFFER_WAIT))
          seconds = MAX_BUFFER_WAIT;
        auto now = std::chrono::steady_clock::now();
        deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(seconds));
        // After a long stall (a slow consumer, a debugger) do not burst to catch up.
        if (deadline < now - std::chrono::seconds(1))
          deadline = now;
        m_StreamChanged.wait_until(lock, deadline, [this] { return m_StreamState == eCanceling; });
      }
      if (m_StreamState == eCanceling)
        break;
    }
    // And never far ahead of what the consumer has taken, when it reports that: by a number of
    // whole buffers. A buffer of the wrong length is dropped by a consumer that asked for
    // whole ones, so its air is not counted as handed over (the consumer never reports it).
    const double wholeSeconds = static_cast<double>(bufferLength) / 2.0 / rate;
    state.WaitForConsumer(isShort ? 0.0 : airSeconds, CONSUMER_LEAD_BUFFERS * wholeSeconds, [this] {
      std::lock_guard<std::mutex> lock(m_StreamLock);
      return m_StreamState == eCanceling;
    });
    {
      std::lock_guard<std::mutex> lock(m_StreamLock);
      if (m_StreamState == eCanceling)
        break;
    }

    uint8_t* buffer = buffers[delivered % bufferCount].data();
    Generate(buffer, samples);
    callback(buffer, static_cast<uint32_t>(length), context);
    state.CountBuffer();
  }

  std::lock_guard<std::mutex> lock(m_StreamLock);
  if (m_StreamState == eCanceling)
    rc = 0;
  m_StreamState = eInactive;
  m_StreamChanged.notify_all();
  return rc;
}

int cReplayDevice::CancelAsync()
{
  if (int rc = Fault("rtlsdr_cancel_async"))
    return rc;
  std::lock_guard<std::mutex> lock(m_StreamLock);
  // As with the library, a cancel only reaches a streaming loop that is already running.
  if (m_StreamState != eRunning)
    return -2;
  m_StreamState = eCanceling;
  m_StreamChanged.notify_all();
  return 0;
}

int cReplayDevice::ReadSync(void* buffer, int length, int* read)
{
  if (int rc = Fault("rtlsdr_read_sync"))
    return rc;
  if (buffer == nullptr || length < 0)
    return -1;
  {
    std::lock_guard<std::mutex> lock(m_StreamLock);
    if (m_StreamState != eInactive || m_SyncReading)
      return -1;
    m_SyncReading = true;
  }
  const size_t samples = static_cast<size_t>(length) / 2;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  Generate(out, samples);
  if (length % 2 != 0)
  {
    uint8_t pair[2];
    Generate(pair, 1);
    out[length - 1] = pair[0];
  }
  if (read != nullptr)
    *read = length;
  cReplayState::Instance().CountBuffer();
  std::lock_guard<std::mutex> lock(m_StreamLock);
  m_SyncReading = false;
  m_StreamChanged.notify_all();
  return 0;
}

void cReplayDevice::WaitUntilIdle()
{
  std::unique_lock<std::mutex> lock(m_StreamLock);
  m_StreamChanged.wait(lock, [this] { return m_StreamState == eInactive && !m_SyncReading; });
}
