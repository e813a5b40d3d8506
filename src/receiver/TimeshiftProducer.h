#pragma once
// The time-shift buffer's producer: a thread that decodes the live input as it comes, whether
// or not anybody reads, and appends each audio packet (as 16-bit PCM) and the UECP frames
// framed meanwhile to the ring, with the timestamps the packets would have carried.

#include <atomic>
#include <cstdint>
#include <vector>

#include "ComplexType.h"
#include "PacketSource.h"
#include "Platform.h"

class cTimeshiftRing;

class cTimeshiftProducer : public PLATFORM::CThread
{
public:
  cTimeshiftProducer(cPacketSource& source, const cPacketSource::sInput& input,
                     cTimeshiftRing& ring);
  ~cTimeshiftProducer() override;
  cTimeshiftProducer(const cTimeshiftProducer&) = delete;
  cTimeshiftProducer& operator=(const cTimeshiftProducer&) = delete;

  // Starts producing with this timestamp for the first packet.
  bool Start(double firstTimestamp);
  void Stop();
  // The timestamp the next audio packet gets (written by the thread).
  double NextTimestamp() const { return m_NextTimestamp.load(std::memory_order_relaxed); }
  // True once the live input has ended and everything from it is in the ring.
  bool InputEnded() const { return m_InputEnded.load(std::memory_order_relaxed); }

  // Float to 16-bit PCM (full scale 1.0 to 32767), rounded and saturated; exposed for the
  // tests and the benchmark.
  static void ToPcm16(const float* in, int16_t* out, unsigned int count);

private:
  void* Process() override;

  cPacketSource& m_Source;
  const cPacketSource::sInput m_Input;
  cTimeshiftRing& m_Ring;
  std::atomic<double> m_NextTimestamp{0.0};
  std::atomic<bool> m_InputEnded{false};
  std::vector<ComplexType> m_Block;
  std::vector<float> m_Audio;
  std::vector<int16_t> m_Pcm;
  std::vector<uint8_t> m_Uecp;
};
