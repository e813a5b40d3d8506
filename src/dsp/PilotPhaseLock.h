#pragma once
// Phase-locked loop on the 19 kHz stereo pilot of the FM multiplex: produces the 38 kHz
// reference for the stereo difference channel and decides when the pilot is strong enough,
// for long enough, to switch the output to stereo.

#include <cmath>
#include <cstdint>

class cPilotPhaseLock
{
public:
  static constexpr unsigned int GROUP = 8;

  // freq: pilot frequency, bandwidth: loop bandwidth, both in cycles per sample;
  // minSignal: smallest pilot level (multiplex units) that counts as a usable pilot.
  cPilotPhaseLock(float freq, float bandwidth, float minSignal);

  // Runs the loop over count multiplex samples and writes one reference sample (sin 2θ of the
  // loop phase θ, at unit amplitude) per input sample. in and out must be distinct arrays.
  // Returns true while the loop is locked.
  //
  // The loop works in groups of GROUP samples (and a shorter rest at the end of the call): the
  // loop frequency stays constant within a group, so the sine and cosine of a group need no
  // serial step (phase + k·frequency); the phasor filters take a whole group at once; the
  // phase error is taken at the group's end, and the loop filter applies it after the next
  // group. Against the loop bandwidth these delays are negligible.
  bool Process(const float* in, float* out, unsigned int count);
  // The same, writing the difference signal 2·in·reference in place of the reference. With
  // groupPhases (room for one value per GROUP samples, rounded up), the loop phase at the first
  // sample of each group, in [-π, π), goes there: the phase of the pilot itself while locked.
  bool ProcessDifference(const float* in, float* out, unsigned int count,
                         float* groupPhases = nullptr);

  // Read-only views for the decoder and tests.
  float GetFrequency() const { return m_Freq; }
  float GetPhase() const { return m_Phase; }
  float GetPilotLevel() const { return m_PilotLevel; }
  int32_t GetLockDelay() const { return m_LockDelay; }
  int32_t GetLockCount() const { return m_LockCount; }

private:
  template <bool DIFFERENCE>
  bool Run(const float* in, float* out, unsigned int count, float* groupPhases);

  float m_MinFreq;
  float m_MaxFreq;
  // The phasor low-pass filters as two first-order sections each (in-phase: sections 0 and
  // 1, quadrature: 2 and 3): the poles, the poles to the power of a group, the weights
  // pole^(GROUP - 1 - k) of a group's samples, the gains that sum the sections, and the
  // sections' states.
  float m_Poles[2];
  float m_GroupPoles[4];
  float m_Weights[2][GROUP];
  float m_SectionGains[4];
  float m_Sections[4];
  float m_LoopB0;
  float m_LoopB1;
  float m_LoopX1;
  // The phase error of the last group and its length, which the loop filter takes next.
  float m_PendingError;
  unsigned int m_PendingCount;
  float m_Freq;
  float m_Phase;
  float m_MinSignal;
  float m_PilotLevel;
  float m_ReferenceScale;
  int32_t m_LockDelay;
  int32_t m_LockCount;
};
