#pragma once
// One second-order section (biquad) in direct form II with four designs. One object filters
// one stream: real blocks, complex blocks or two real blocks side by side, in place.

#include "ComplexType.h"

// The design chosen in cIirFilter::Init. The underlying type is fixed so that any int value
// (including ones outside the list, which Init refuses) is a valid value of the type.
enum eFilterType : int
{
  FILTER_LOWPASS = 0,
  FILTER_HIGHPASS = 1,
  FILTER_BANDPASS = 2,  // 0 dB at the centre frequency
  FILTER_NOTCH = 3
};

class cIirFilter
{
public:
  cIirFilter();
  virtual ~cIirFilter();

  // Designs the section and clears the state; false (coefficients kept, state cleared) for an
  // unknown type.
  bool Init(eFilterType type, float frequency, float q, float sampleRate);

  // Real path, in place, first-channel state.
  void Process(float* data, unsigned int count);
  // Real parts through the first-channel state, imaginary parts through the second.
  void Process(ComplexType* data, unsigned int count);
  // a through the first-channel state, b through the second, in place.
  void ProcessTwo(float* a, float* b, unsigned int count);

private:
  float m_A1;
  float m_A2;
  float m_B0;
  float m_B1;
  float m_B2;
  float m_W1;
  float m_W2;
  float m_W1Q;
  float m_W2Q;
};
