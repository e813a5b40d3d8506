#pragma once
// Phase-locked loop on the 19 kHz stereo pilot of the FM multiplex: produces the 38 kHz
// reference for the stereo difference channel and decides when the pilot is strong enough,
// for long enough, to switch the output to stereo.

#include <cmath>
#include <cstdint>

#include "ParabolicSine.h"

class cPilotPhaseLock
{
public:
  // freq: pilot frequency, bandwidth: loop bandwidth, both in cycles per sample;
  // minSignal: smallest pilot level (multiplex units) that counts as a usable pilot.
  cPilotPhaseLock(float freq, float bandwidth, float minSignal);

  // Runs the loop over count multiplex samples and writes one reference sample (sin 2θ of the
  // loop phase θ, at unit amplitude) per input sample. in and out must be distinct arrays.
  // Returns true while the loop is locked.
  bool Process(const float* in, float* out, unsigned int count);

  // The same loop sample by sample, for a caller that runs it inside its own per-sample loop
  // (the decoder runs it beside its demodulator, so that the two dependency chains overlap):
  // BeginBlock, one Step per sample, EndBlock with the number of samples.
  struct sBlock
  {
    float i1, i2, q1, q2;  // phasor filter states
    float x1;              // previous phase error
    float freq, phase;
    float level;           // smallest in-phase phasor of the block so far
  };
  sBlock BeginBlock() const;
  // Returns the reference for this sample (from the phase before it), then takes the sample.
  float Step(sBlock& block, float x) const;
  // Stores the loop state and judges the lock over the block; returns true while locked.
  bool EndBlock(const sBlock& block, unsigned int count);

  // Read-only views for the decoder and tests.
  float GetFrequency() const { return m_Freq; }
  float GetPhase() const { return m_Phase; }
  float GetPilotLevel() const { return m_PilotLevel; }
  int32_t GetLockDelay() const { return m_LockDelay; }
  int32_t GetLockCount() const { return m_LockCount; }

private:
  float m_MinFreq;
  float m_MaxFreq;
  float m_PhasorB0;
  float m_PhasorA1;
  float m_PhasorA2;
  float m_PhasorI1;
  float m_PhasorI2;
  float m_PhasorQ1;
  float m_PhasorQ2;
  float m_LoopB0;
  float m_LoopB1;
  float m_LoopX1;
  float m_Freq;
  float m_Phase;
  float m_MinSignal;
  float m_PilotLevel;
  float m_ReferenceScale;
  int32_t m_LockDelay;
  int32_t m_LockCount;
};

inline float cPilotPhaseLock::Step(sBlock& b, float sample) const
{
  const float x = ParabolicSine::WrapOnce(b.phase);
  const float ps = ParabolicSine::Sine(x);
  const float pc = ParabolicSine::Cosine(x);
  // ps·pc of the parabolic pair is sin 2θ / 2 times a little more than one (the parabolas'
  // fundamentals exceed 1); the scale brings the reference's fundamental to exactly 1, as the
  // difference channel's level (and so the separation) depends on it.
  const float reference = m_ReferenceScale * ps * pc;

  const float i = m_PhasorB0 * (sample * ps) - m_PhasorA1 * b.i1 - m_PhasorA2 * b.i2;
  const float q = m_PhasorB0 * (sample * pc) - m_PhasorA1 * b.q1 - m_PhasorA2 * b.q2;
  b.i2 = b.i1;
  b.i1 = i;
  b.q2 = b.q1;
  b.q1 = q;

  // Phase error: the ratio Q/I while I exceeds |Q| (within ±45 degrees of lock), else a
  // saturated ±1. The error stays bounded, so a small positive I (acquiring) cannot throw the
  // loop frequency from one limit to the other.
  float e;
  if (i > std::fabs(q))
    e = q / i;
  else
    e = q > 0.0f ? 1.0f : -1.0f;

  float freq = b.freq + m_LoopB0 * e + m_LoopB1 * b.x1;
  b.x1 = e;

  // Written so that a NaN phasor also becomes the level (and so never counts as a pilot).
  if (!(i >= b.level))
    b.level = i;

  if (freq > m_MaxFreq)
    freq = m_MaxFreq;
  else if (freq < m_MinFreq)
    freq = m_MinFreq;
  b.freq = freq;

  float phase = b.phase + freq;
  if (phase > ParabolicSine::TWO_PI)
    phase = static_cast<float>(phase - ParabolicSine::TWO_PI);
  b.phase = phase;
  return reference;
}
