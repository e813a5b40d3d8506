#pragma once
// Shifts a complex stream by an arbitrary frequency with a phase accumulator and the
// parabolic sine/cosine approximation.

#include <cstdint>

#include "ComplexType.h"

class cFreqShift
{
public:
  cFreqShift(float frequency, float sampleRate);
  virtual ~cFreqShift();

  // Phase back to 0.
  void Reset();
  // Shifts the block in place by the frequency given at construction.
  void Process(ComplexType* data, unsigned int count);
  // Real samples x taken as the complex values (0, scale·x) and shifted into out.
  void ProcessReal(const float* in, float scale, ComplexType* out, unsigned int count);

  float GetFrequency() const { return m_Frequency; }
  float GetSampleRate() const { return m_SampleRate; }
  // Phase at the start of the next block, radians in [-π, π).
  float GetPhase() const { return m_Phase; }
  float GetPhaseIncrement() const { return m_PhaseIncrement; }

private:
  float m_Frequency;
  float m_PhaseIncrement;
  float m_Phase;
  float m_SampleRate;
  // The phase runs as a 32-bit counter of which 2^32 is a full turn: it wraps by itself, does
  // not drift over a long stream and turns into a reduced angle with one conversion.
  uint32_t m_Counter;
  uint32_t m_CounterStep;
};
