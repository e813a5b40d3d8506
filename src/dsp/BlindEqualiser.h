#pragma once
// Blind constant-modulus equaliser for multipath: an FM signal has a constant envelope, and an
// echo (a building, a hill, a moving car) makes it fluctuate; a short complex FIR at the channel
// rate is adapted so that its output's envelope is constant again (the constant-modulus
// criterion, a stochastic gradient on (|y|² − 1)²), which undoes the echo. The input is
// normalised by its power, followed chunk by chunk (CHUNK samples), so that the adaptation's
// speed does not depend on the level; the output keeps the input's level. The taps are causal
// (the first one passes the signal at rest): an echo weaker than the direct signal has a
// causal inverse, and the pass-through has no delay, so that engaging changes no timing.
// Adaptation is bounded: the taps' energy is checked once a chunk against MAX_ENERGY, and an
// equaliser that has run off (or whose input is not finite) starts again from the pass-through;
// so it never diverges on noise or on a neighbour. Switched on and off by the caller (Engage):
// while off it costs nothing and leaves the block as it is; each switch starts from the
// pass-through. No allocation at all.

#include <vector>

#include "ComplexType.h"

class cBlindEqualiser
{
public:
  static constexpr unsigned int TAPS = 8;  // two vectors of four (Process takes them so)
  static constexpr unsigned int CHUNK = 64;
  static constexpr float MAX_ENERGY = 4.0f;

  // step: adaptation step (per sample, on normalised samples).
  explicit cBlindEqualiser(float step);
  virtual ~cBlindEqualiser();

  void Engage(bool on);
  bool IsEngaged() const { return m_Engaged; }
  // Filters count samples in place (while engaged).
  void Process(ComplexType* x, unsigned int count);
  // Back to the pass-through, histories cleared.
  void Reset();

private:
  void PassThrough();
  // Moves the taps by the gradient at output (yr, yi), whose window starts at m_Re[first].
  void Update(float yr, float yi, unsigned int first);

  float m_Step;
  bool m_Engaged = false;
  float m_Power = 0.0f;  // followed input power
  // The taps, the oldest sample's first (the last one passes the signal at rest).
  float m_WRe[TAPS], m_WIm[TAPS];
  // The last TAPS − 1 inputs before the chunk, then the chunk, normalised.
  float m_Re[TAPS + CHUNK], m_Im[TAPS + CHUNK];
};
