#pragma once
// Decimation of a complex stream by 2 through a half-band FIR, in polyphase form: every other
// tap of a half-band filter is zero except the centre tap (1/2), so each output is the sum of
// the non-zero taps against the even-indexed input samples plus half of one odd-indexed sample.
// The input is split into its two phases first, so that the sums run over contiguous vectors of
// samples with none of the zero taps. Keeps its state between calls (a stream
// cut into blocks of any size, odd sizes too, gives the same output); every buffer is sized
// once, at construction.

#include <cstdint>
#include <vector>

#include "ComplexType.h"

class cHalfBandDecimator
{
public:
  // The two designs of the IF chain (the edges relative to the input rate; the pass band's
  // ripple equals the stop band's, as in any half-band filter):
  enum eDesign
  {
    // 15 taps: flat to 0.11 and 82 dB down from 0.39 of the input rate: a first stage, whose
    // wide transition folds only onto what the following stages remove.
    HALFBAND_WIDE = 0,
    // 47 taps: flat to 0.2 and 81 dB down from 0.3 of the input rate: the last stage, whose
    // stop band folds onto the channel.
    HALFBAND_SHARP = 1
  };

  // maxCount: the longest block that Process takes.
  cHalfBandDecimator(eDesign design, unsigned int maxCount);
  virtual ~cHalfBandDecimator();

  // Decimates count samples by 2; returns the number of outputs written (count/2, rounded down
  // or up by the parity carried from the last call). out may be in itself.
  unsigned int Process(const ComplexType* in, ComplexType* out, unsigned int count);

  // The non-zero taps other than the centre, g[k] weighing the samples 2k + 1 away from the
  // centre on both sides; their count (the filter has 4·count − 1 taps, delay 2·count − 1).
  const float* GetTaps() const { return m_Taps.data(); }
  unsigned int GetTapCount() const { return static_cast<unsigned int>(m_Taps.size()); }

private:
  std::vector<float> m_Taps;
  // The 2·count even-phase taps, oldest sample first; the same with each tap twice (for the
  // real and the imaginary parts), as the vector engine reads a kernel.
  std::vector<float> m_Kernel;
  std::vector<float> m_KernelPairs;
  // The even-indexed and the odd-indexed input samples, each behind the history its outputs
  // reach back to (m_EvenHistory and m_OddHistory samples).
  std::vector<ComplexType> m_Even;
  std::vector<ComplexType> m_Odd;
  unsigned int m_EvenHistory;
  unsigned int m_OddHistory;
  // An even sample of the last call whose odd partner has not come yet.
  bool m_Pending = false;
};
