#pragma once
// Resampling of complex samples from any rate to another through one polyphase FIR filter: a
// Kaiser-windowed low-pass (about 70 dB down) that keeps ±`passband` flat and removes what
// would fold back into it at the new rate, between them a wide transition. Each output is one
// dot product of the filter's phase nearest to its position (1024 phases to an input sample:
// the position is off by at most 1/2048 of a sample) with the input round it, through the
// vector engine. The positions run in 32.32 fixed point, so that no error builds up in a long
// recording. Buffers are sized once; a block holds at most the block length given at Init.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VantrelFm
{
class cPolyphaseResampler
{
public:
  // False with the reason when the rates or the band cannot be served.
  bool Init(double inRate, double outRate, double passbandHz, size_t maxBlock, std::string& error);

  // Takes `count` (≤ the block length) complex samples (interleaved I, Q) and writes the outputs
  // they complete to `out`, which holds at least MaxOutput(count) samples; returns how many.
  // The outputs lag the inputs by half the filter; Flush() pushes the last ones out.
  size_t Process(const float* in, size_t count, float* out);
  // The same without a copy: room for a block of inputs, then how many were written there.
  float* Space() { return &m_Buffer[2 * m_Have]; }
  size_t Commit(size_t count, float* out);
  // The outputs that the last inputs still hold back (zeros after them).
  size_t Flush(float* out);
  size_t MaxOutput(size_t count) const;
  unsigned int Taps() const { return m_Taps; }

private:
  size_t Run(float* out);

  unsigned int m_Taps = 0;       // a multiple of 4, so that a kernel is whole blocks
  std::vector<float> m_Kernels;  // per phase, each tap twice (for I and Q)
  std::vector<float> m_Buffer;   // the inputs still needed, then the new ones
  size_t m_Have = 0;             // complex samples in m_Buffer
  uint64_t m_Position = 0;       // the next output's position in m_Buffer, 32.32
  uint64_t m_Step = 0;           // input samples per output, 32.32
  unsigned int m_Period = 0;     // outputs after which the phases repeat (0: they do not)
  size_t m_MaxBlock = 0;
};
}  // namespace VantrelFm
