#pragma once
// The RTL-SDR dongle and the device thread that streams it: lists and opens dongles, applies
// the reception settings, converts each USB buffer into a block of complex samples for the
// receiver's sample queue and restarts streaming after failures (at most five times).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ComplexType.h"
#include "Platform.h"

struct rtlsdr_dev;
class cReceiverLink;

class cRtlSdrSource : public PLATFORM::CThread
{
public:
  // Tuner gain value that selects automatic gain.
  static const int32_t GAIN_AUTO = INT32_MIN;

  explicit cRtlSdrSource(cReceiverLink* receiver);
  ~cRtlSdrSource() override;

  static bool GetDeviceNames(std::vector<std::string>& names);
  // Dongle bytes (I, Q pairs, 0..255) to samples b / 127.5 - 1: count pairs into out.
  static void ConvertSamples(const unsigned char* bytes, ComplexType* out, uint32_t count);

  bool OpenDevice(int index);
  bool Configure(uint32_t sampleRate, uint32_t frequency, int32_t tunerGain, int32_t blockLength,
                 bool agcMode);
  void Close();

  uint32_t GetSampleRate();
  uint32_t GetFrequency();
  void SetFrequency(uint32_t frequency);

  const std::string& GetDeviceName() const { return m_DeviceName; }
  // Returns the description of the last failure and clears it.
  std::string TakeErrorText();

  static void ReadAsyncCB(unsigned char* buffer, uint32_t length, void* context);
  // When the library handed over the buffer of the block being written now (device thread,
  // while it writes the block): the time its last sample was read, before the conversion.
  std::chrono::steady_clock::time_point BufferTime() const { return m_BufferTime; }

  // Block length (complex samples) that Configure uses for a requested one: at least 4 096, at
  // most 1 048 576, otherwise rounded down to a multiple of 4 096.
  static int32_t LimitBlockLength(int32_t blockLength);

  // USB buffers in flight while streaming (each 2 × block length bytes), and the restarts the
  // thread makes in its life after the first streaming attempt fails.
  static const uint32_t USB_BUFFER_COUNT = 15;
  static const int MAX_RESTARTS = 5;

protected:
  void* Process() override;

private:
  void SetErrorText(const std::string& text);
  // True once Close or a thread stop asked the device thread to end.
  bool StopRequested() { return m_Abort.load() || IsStopped(); }

  rtlsdr_dev* m_Device = nullptr;
  cReceiverLink* m_Receiver;
  int32_t m_BlockLength = 65536;
  int32_t m_DeviceIndex = -1;
  uint32_t m_SampleRate = 0;
  uint32_t m_Frequency = 0;
  int32_t m_TunerGain = GAIN_AUTO;
  bool m_AgcMode = false;
  std::vector<ComplexType> m_ConversionBuffer;
  std::atomic<bool> m_Abort{false};
  std::string m_DeviceName;
  std::chrono::steady_clock::time_point m_BufferTime;  // device thread only
  std::string m_ErrorText;  // guarded by m_ErrorLock: the device thread sets it on restarts
  PLATFORM::CMutex m_ErrorLock;
};
