#include "RtlSdrSource.h"

#include <rtl-sdr.h>

#include <array>
#include <climits>
#include <cstring>

#include "DspVector.h"
#include "ReceiverLink.h"
#include "HostGlobals.h"

namespace
{

// Byte value → sample value, b / 127.5 − 1 computed in double and stored as float.
const std::array<float, 256> kByteToSample = [] {
  std::array<float, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[b] = static_cast<float>(b / 127.5 - 1.0);
  return table;
}();

const int32_t kMinBlockLength = 4096;
const int32_t kMaxBlockLength = 1048576;

std::string ErrorNumberText(int errorNumber)
{
  char buffer[256];
  // GNU strerror_r: returns the text, in the buffer or a static string.
  return strerror_r(errorNumber, buffer, sizeof(buffer));
}

}  // namespace

cRtlSdrSource::cRtlSdrSource(cReceiverLink* receiver)
  : m_Receiver(receiver)
{
}

cRtlSdrSource::~cRtlSdrSource()
{
  Close();
  if (m_Device)
  {
    rtlsdr_close(m_Device);
    m_Device = nullptr;
  }
}

bool cRtlSdrSource::GetDeviceNames(std::vector<std::string>& names)
{
  uint32_t count = rtlsdr_get_device_count();
  if (count < 1)
    return false;
  names.reserve(names.size() + count);
  for (uint32_t i = 0; i < count; ++i)
  {
    const char* name = rtlsdr_get_device_name(i);
    names.push_back(name ? name : "");
  }
  return true;
}

bool cRtlSdrSource::OpenDevice(int index)
{
  // A handle is closed only with its streaming stopped: rtlsdr_close waits for streaming to end.
  if (IsRunning())
    Close();
  if (m_Device)
  {
    rtlsdr_close(m_Device);
    m_Device = nullptr;
  }

  const char* name = rtlsdr_get_device_name(static_cast<uint32_t>(index));
  if (name && *name)
    m_DeviceName = name;

  int rc = rtlsdr_open(&m_Device, static_cast<uint32_t>(index));
  if (rc < 0)
  {
    m_Device = nullptr;
    // -INT_MIN does not exist; such a code gets the text of an unknown error number.
    SetErrorText("Failed to open RTL-SDR device (" +
                 ErrorNumberText(rc == INT_MIN ? INT_MAX : -rc) + ")");
    return false;
  }
  m_DeviceIndex = index;
  return true;
}

int32_t cRtlSdrSource::LimitBlockLength(int32_t blockLength)
{
  if (blockLength < kMinBlockLength)
    return kMinBlockLength;
  if (blockLength >= kMaxBlockLength)
    return kMaxBlockLength;
  return blockLength - blockLength % kMinBlockLength;
}

bool cRtlSdrSource::Configure(uint32_t sampleRate, uint32_t frequency, int32_t tunerGain,
                              int32_t blockLength, bool agcMode)
{
  if (!m_Device)
    return false;

  if (rtlsdr_set_sample_rate(m_Device, sampleRate) < 0)
  {
    SetErrorText("rtlsdr_set_sample_rate failed");
    return false;
  }
  if (rtlsdr_set_center_freq(m_Device, frequency) < 0)
  {
    SetErrorText("rtlsdr_set_center_freq failed");
    return false;
  }
  if (tunerGain == GAIN_AUTO)
  {
    if (rtlsdr_set_tuner_gain_mode(m_Device, 0) < 0)
    {
      SetErrorText("rtlsdr_set_tuner_gain_mode could not set automatic gain");
      return false;
    }
  }
  else
  {
    if (rtlsdr_set_tuner_gain_mode(m_Device, 1) < 0)
    {
      SetErrorText("rtlsdr_set_tuner_gain_mode could not set manual gain");
      return false;
    }
    if (rtlsdr_set_tuner_gain(m_Device, tunerGain) < 0)
    {
      SetErrorText("rtlsdr_set_tuner_gain failed");
      return false;
    }
  }
  if (rtlsdr_set_agc_mode(m_Device, agcMode ? 1 : 0) < 0)
  {
    SetErrorText("rtlsdr_set_agc_mode failed");
    return false;
  }

  m_BlockLength = LimitBlockLength(blockLength);
  m_SampleRate = sampleRate;
  m_Frequency = frequency;
  m_TunerGain = tunerGain;
  m_AgcMode = agcMode;

  if (rtlsdr_reset_buffer(m_Device) < 0)
  {
    SetErrorText("rtlsdr_reset_buffer failed");
    return false;
  }

  m_Abort = false;
  if (!IsRunning() && !CreateThread(true))
  {
    SetErrorText("the RTL-SDR device thread could not be started");
    return false;
  }
  return true;
}

void cRtlSdrSource::Close()
{
  // The flag goes first, so that the thread ends instead of restarting when the read returns.
  m_Abort = true;
  if (m_Device)
    rtlsdr_cancel_async(m_Device);
  StopThread(5000);
}

uint32_t cRtlSdrSource::GetSampleRate() { return m_Device ? rtlsdr_get_sample_rate(m_Device) : 0; }

uint32_t cRtlSdrSource::GetFrequency() { return m_Device ? rtlsdr_get_center_freq(m_Device) : 0; }

void cRtlSdrSource::SetFrequency(uint32_t frequency)
{
  if (m_Device)
    rtlsdr_set_center_freq(m_Device, frequency);
}

std::string cRtlSdrSource::TakeErrorText()
{
  PLATFORM::CLockObject lock(m_ErrorLock);
  std::string text;
  text.swap(m_ErrorText);
  return text;
}

void cRtlSdrSource::SetErrorText(const std::string& text)
{
  PLATFORM::CLockObject lock(m_ErrorLock);
  m_ErrorText = text;
}

// Sixteen bytes (eight samples) at a time: (b - 127.5) / 127.5, which equals the
// table's value b / 127.5 - 1 within half a unit in the last place; the rest through the table.
void cRtlSdrSource::ConvertSamples(const unsigned char* bytes, ComplexType* out, uint32_t count)
{
  // (an empty block may come with a null pointer: no element is touched then)
  float* dst = reinterpret_cast<float*>(out);
  const uint32_t floats = 2 * count;
  uint32_t i = 0;
  const float scale = static_cast<float>(1.0 / 127.5);
  using namespace Lanes4;
  const Vec centre = Splat(127.5f), k = Splat(scale);
  for (; i + 16 <= floats; i += 16)
  {
    Vec w[4];
    WidenBytes(bytes + i, w);
    for (int q = 0; q < 4; ++q)
      Store(dst + i + 4 * q, Mul(Sub(w[q], centre), k));
  }
  for (; i < floats; ++i)
    dst[i] = kByteToSample[bytes[i]];
}

void cRtlSdrSource::ReadAsyncCB(unsigned char* buffer, uint32_t length, void* context)
{
  cRtlSdrSource* source = static_cast<cRtlSdrSource*>(context);
  source->m_BufferTime = std::chrono::steady_clock::now();

  // A cancel issued just before streaming began does not reach the library's loop; ending the
  // stream from here makes a stop take effect at the first buffer in any case.
  if (source->StopRequested())
  {
    rtlsdr_cancel_async(source->m_Device);
    return;
  }

  const int32_t blockLength = source->m_BlockLength;
  if (!buffer || length != 2 * static_cast<uint32_t>(blockLength))
  {
    AddonLog(ADDON::LOG_ERROR, "RtlSdr: short read, samples lost");
    return;
  }

  std::vector<ComplexType>& block = source->m_ConversionBuffer;
  block.resize(static_cast<size_t>(blockLength));
  ConvertSamples(buffer, block.data(), static_cast<uint32_t>(blockLength));
  source->m_Receiver->WriteDataBuffer(block);
}

void* cRtlSdrSource::Process()
{
  int restarts = 0;
  bool configured = true;

  while (!StopRequested())
  {
    int rc = rtlsdr_read_async(m_Device, ReadAsyncCB, this, USB_BUFFER_COUNT,
                               2 * static_cast<uint32_t>(m_BlockLength));
    if (StopRequested())
      break;
    if (rc == 0 && configured)
      continue;

    std::string errorText = TakeErrorText();
    if (OMBIX)
      OMBIX->Log(ADDON::LOG_ERROR, "RtlSdr: %s", errorText.c_str());
    if (restarts == MAX_RESTARTS)
    {
      if (OMBIX)
        OMBIX->Log(ADDON::LOG_ERROR, "RtlSdr: All restarts failed, exiting!");
      break;
    }
    Sleep(1000);
    // A stop during the pause ends the thread without another attempt.
    if (StopRequested())
      break;
    ++restarts;
    if (OMBIX)
      OMBIX->Log(ADDON::LOG_INFO, "RtlSdr: %s trying restart %i", m_DeviceName.c_str(), restarts);
    configured = Configure(m_SampleRate, m_Frequency, m_TunerGain, m_BlockLength, m_AgcMode);
  }

  m_Receiver->EndDataBuffer();
  return nullptr;
}
