#pragma once
// Shifts a complex stream by an arbitrary frequency with a phase accumulator and the
// parabolic sine/cosine approximation.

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

  float GetFrequency() const { return m_Frequency; }
  float GetSampleRate() const { return m_SampleRate; }
  float GetPhase() const { return m_Phase; }
  float GetPhaseIncrement() const { return m_PhaseIncrement; }

private:
  // Reduced phases of two slices of samples (one being mixed while the sequential phase
  // recurrence fills the other).
  static constexpr unsigned int PHASE_SLICE = 256;

  float m_Frequency;
  float m_PhaseIncrement;
  float m_Phase;
  float m_SampleRate;
  float m_PhaseSlice[2 * PHASE_SLICE];
};
