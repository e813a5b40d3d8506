#pragma once
// Low-pass FIR (Lanczos-windowed sinc) combined with decimation by a whole-number factor, or
// with resampling by a fractional factor through linear interpolation of the kernel. Keeps
// its state between calls; every buffer is allocated once, at construction.

#include <cstdint>

#include "ComplexType.h"

class cDownsampleFilter
{
public:
  // order taps; cutoff = cut-off frequency / input rate; downsample = input rate / output
  // rate; integer selects whole-number decimation (the ratio rounded to the nearest whole
  // number) instead of fractional resampling.
  cDownsampleFilter(unsigned int order, double cutoff, double downsample, bool integer);
  virtual ~cDownsampleFilter();
  cDownsampleFilter(const cDownsampleFilter&) = delete;
  cDownsampleFilter& operator=(const cDownsampleFilter&) = delete;

  // Positions and histories back to zero; kernel and mode kept.
  void Reset();
  // Complex samples; returns the number of outputs written. out must hold count/ratio + 1
  // entries and must not overlap in.
  unsigned int Process(const ComplexType* in, ComplexType* out, unsigned int count);
  // Real samples; returns the number of outputs written. out must hold count/ratio + 1
  // entries and must not overlap in.
  unsigned int Process(const float* in, float* out, unsigned int count);

  // Read access for callers and tests.
  unsigned int GetOrder() const { return m_Order; }
  unsigned int GetDownsampleInt() const { return m_DownsampleInt; }
  double GetDownsample() const { return m_Downsample; }
  unsigned int GetPosInt() const { return m_PosInt; }
  float GetPosFrac() const { return m_PosFrac; }
  // Kernel: order + 2 entries, taps in 1..order, entries 0 and order + 1 are 0.
  const float* GetCoef() const { return m_Coef; }

private:
  template <int C>
  unsigned int ProcessChannels(const float* in, float* out, unsigned int count, float* history);

  double m_Downsample;
  uint32_t m_DownsampleInt;
  uint32_t m_PosInt;
  float m_PosFrac;
  float* m_Coef;
  uint32_t m_Order;
  float* m_State;
  ComplexType* m_CState;

  // Working buffers of the vectorised paths, allocated with the histories. Decimators whose
  // lanes would need more rows than this use the plain loops.
  static constexpr uint64_t MAX_LANE_ROWS = 1u << 16;
  float* m_Lanes;          // whole-number mode: input rows of eight output lanes and their
                           // staged outputs, two channels each
  uint32_t m_LaneGroups;   // outputs per lane in one pass
  uint32_t m_LaneRows;     // rows per channel
  float* m_Edge;           // fractional mode: history joined to the start of the block
};
