// The time-shift buffer's producer thread.

#include "TimeshiftProducer.h"

#include <cmath>

#include "DspVector.h"
#include "TimeshiftRing.h"

cTimeshiftProducer::cTimeshiftProducer(cPacketSource& source, const cPacketSource::sInput& input,
                                       cTimeshiftRing& ring)
  : m_Source(source),
    m_Input(input),
    m_Ring(ring)
{
}

cTimeshiftProducer::~cTimeshiftProducer() { Stop(); }

bool cTimeshiftProducer::Start(double firstTimestamp)
{
  Stop();
  m_NextTimestamp.store(firstTimestamp, std::memory_order_relaxed);
  m_InputEnded.store(false, std::memory_order_relaxed);
  m_Input.CancelTake(m_Input.context, false);
  return CreateThread(true);
}

void cTimeshiftProducer::Stop()
{
  if (!IsRunning())
    return;
  StopThread(-1);
  // A wait for input ends at once.
  m_Input.CancelTake(m_Input.context, true);
  StopThread(0);
  m_Input.CancelTake(m_Input.context, false);
}

VANTREL_SIMD_CLONES void cTimeshiftProducer::ToPcm16(const float* in, int16_t* out,
                                                     unsigned int count)
{
  // Scaled, clamped, rounded half away from zero: a vector at a time, the rest one by one. A
  // value that is not a number gives a sample in range (0 or the lowest), never a wrap.
  unsigned int i = 0;
  for (; i + dspvec::VEC_WIDTH <= count; i += dspvec::VEC_WIDTH)
    dspvec::StoreRoundedInt16(
      out + i, dspvec::Clamp(dspvec::Mul(dspvec::Load(in + i), 32767.0f), -32767.0f, 32767.0f));
  for (; i < count; ++i)
  {
    float v = in[i] * 32767.0f;
    v = v > -32767.0f ? v : -32767.0f;
    v = v < 32767.0f ? v : 32767.0f;
    out[i] = static_cast<int16_t>(static_cast<int32_t>(v + std::copysign(0.5f, v)));
  }
}

void* cTimeshiftProducer::Process()
{
  while (!IsStopped())
  {
    if (!m_Input.TakeBlock(m_Input.context, m_Block))
    {
      // The input ended (or the wait was cancelled by Stop).
      if (!IsStopped())
        m_InputEnded.store(true, std::memory_order_relaxed);
      m_Ring.Wake();
      break;
    }
    if (m_Audio.size() < 2 * m_Block.size())
    {
      m_Audio.resize(2 * m_Block.size());
      m_Pcm.resize(2 * m_Block.size());
    }
    const unsigned int floats = m_Input.Decode(m_Input.context, m_Block, m_Audio.data());
    ToPcm16(m_Audio.data(), m_Pcm.data(), floats);
    const double pts = m_NextTimestamp.load(std::memory_order_relaxed);
    const double duration = floats * 1000000.0 * 0.5 / cPacketSource::AUDIO_RATE;
    if (!m_Ring.Append(cTimeshiftRing::eAudio, m_Pcm.data(),
                       static_cast<uint32_t>(floats * sizeof(int16_t)), pts, duration))
      break;
    m_NextTimestamp.store(pts + duration, std::memory_order_relaxed);

    // The frames framed while the block was decoded go with the packet after it.
    m_Uecp.clear();
    m_Source.TakeUECPData([this](const std::vector<uint8_t>& bytes) {
      m_Uecp = bytes;
      return true;
    });
    if (!m_Uecp.empty() &&
        !m_Ring.Append(cTimeshiftRing::eRds, m_Uecp.data(), static_cast<uint32_t>(m_Uecp.size()),
                       pts + duration, 0.0))
      break;
  }
  return nullptr;
}
