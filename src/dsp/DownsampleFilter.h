#pragma once
// Low-pass FIR (Lanczos-windowed sinc) combined with decimation by a whole-number factor, or
// with resampling by a fractional factor through linear interpolation of the kernel. Keeps
// its state between calls; every buffer is allocated once, at construction.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ComplexType.h"

class cDownsampleFilter
{
public:
  // order taps; cutoff = cut-off frequency / input rate; downsample = input rate / output
  // rate; integer selects whole-number decimation (the ratio rounded to the nearest whole
  // number) instead of fractional resampling.
  cDownsampleFilter(unsigned int order, double cutoff, double downsample, bool integer);
  virtual ~cDownsampleFilter() = default;
  cDownsampleFilter(const cDownsampleFilter&) = delete;
  cDownsampleFilter& operator=(const cDownsampleFilter&) = delete;

  // Positions and histories back to zero; kernel and mode kept.
  void Reset();
  // Complex samples, whole-number mode; returns the number of outputs written. out must hold
  // count/ratio + 1 entries and must not overlap in. In fractional mode (which no caller uses
  // for complex samples) nothing is written, 0 is returned and the state stays as it was.
  unsigned int Process(const ComplexType* in, ComplexType* out, unsigned int count);
  // Real samples; returns the number of outputs written. out must hold count/ratio + 1
  // entries and must not overlap in.
  unsigned int Process(const float* in, float* out, unsigned int count);

  // Two real signals, this filter's and `second`'s (both fractional with the same kernel, ratio
  // and position, as two channels resampled alike are): the outputs of Process on each, up to
  // the rounding of the sums, in one pass that forms each output's interpolated kernel once
  // for both. Filters that differ run Process one after the other. Returns the number of
  // outputs written to out; produced2 receives the number written to out2.
  unsigned int ProcessPair(cDownsampleFilter& second, const float* in, float* out, const float* in2,
                           float* out2, unsigned int count, unsigned int& produced2);

  // Whole-number mode: the frequency (turns per input sample, any sign, modulo a whole turn)
  // that ProcessShifted shifts by. The carrier goes into a copy of the taps, so that only the
  // outputs are rotated.
  void SetShift(double turnsPerSample);
  // Real samples x taken as the complex values (0, scale·x), shifted by the SetShift frequency
  // (phase 0 at the first sample after construction or Reset) and decimated: the outputs of
  // Process on the shifted samples, up to rounding, without forming them. Returns the number
  // of outputs written (0 in fractional mode or before SetShift). out must hold count/ratio + 1
  // entries.
  unsigned int ProcessShifted(const float* in, float scale, ComplexType* out, unsigned int count);

  // Read access for callers and tests.
  unsigned int GetOrder() const { return m_Order; }
  unsigned int GetDownsampleInt() const { return m_DownsampleInt; }
  double GetDownsample() const { return m_Downsample; }
  unsigned int GetPosInt() const { return m_PosInt; }
  float GetPosFrac() const { return m_PosFrac; }
  // The SetShift carrier's phase counter (2^32 a turn): its step per input sample, and its value
  // at the next block's first input sample.
  uint32_t GetShiftStep() const { return m_ShiftStep; }
  uint32_t GetShiftCounter() const { return m_ShiftCounter; }
  // Kernel: order + 2 entries, taps in 1..order, entries 0 and order + 1 are 0.
  const float* GetCoef() const { return m_Coef.data(); }

private:
  template <int C>
  unsigned int ProcessChannels(const float* in, float* out, unsigned int count, float* history);
  // The fractional mode on real samples, for this filter alone (second null) or together with
  // second; positions advanced, histories left to the caller.
  unsigned int FracRun(const float* in, float* out, unsigned int count, cDownsampleFilter* second,
                       const float* in2, float* out2);
  // The joined copy for a block: zeros, the `keep` floats of history, then the block's first
  // floats (as many as a window of `length` floats reaches); returns where the block's first
  // float lies in it.
  const float* JoinEdge(const float* history, size_t keep, const float* in, size_t floats,
                        unsigned int length);

  double m_Downsample;
  uint32_t m_DownsampleInt;
  uint32_t m_PosInt;
  float m_PosFrac;
  std::vector<float> m_Coef;
  uint32_t m_Order;
  // The last m_Order samples seen, oldest first: real samples, and (whole-number mode)
  // complex samples.
  std::vector<float> m_State;
  std::vector<ComplexType> m_CState;

  // The kernel as the vector engine reads it (reversed, zero-padded at its start to
  // m_KernelLength floats): whole-number mode, for real and (taps doubled) complex samples;
  // fractional mode, the taps followed by their differences to the next tap.
  std::vector<float> m_Kernel;
  std::vector<float> m_KernelComplex;
  uint32_t m_KernelLength;
  uint32_t m_KernelLengthComplex;
  // Whole-number mode: the taps times the SetShift carrier, the real parts then the imaginary
  // parts (m_KernelLength floats each, laid out as m_Kernel), valid once m_ShiftSet; the
  // carrier's phase counter (2^32 a turn) per input sample, and at sample 0 of the next block.
  std::vector<float> m_KernelShifted;
  bool m_ShiftSet = false;
  uint32_t m_ShiftStep = 0;
  uint32_t m_ShiftCounter = 0;
  // The history joined to the start of the block (zeros before the history), for the outputs
  // whose window reaches back before the block.
  std::vector<float> m_Edge;
};
