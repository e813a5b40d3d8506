#pragma once
// One complex sample: I and Q (real and imaginary part) as 32-bit floats.

#include <vector>

struct ComplexType
{
  float re;  // in-phase (real) part
  float im;  // quadrature (imaginary) part
};

// A block of samples as it travels from the device thread through the sample queue.
typedef std::vector<ComplexType> SampleBlock;
