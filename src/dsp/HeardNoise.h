#pragma once
// The noise that is heard, measured where the FM multiplex carries nothing: the discriminator's
// output in a band above the RDS subcarrier (about 62 to 70 kHz), through a band-pass FIR whose
// window lies in the block, at BLOCK_OUTPUTS places spread evenly over it. Above the FM
// threshold the discriminator's noise grows with the square of the frequency, so this band's
// power follows the noise that reaches the stereo difference channel (23 to 53 kHz) by a fixed
// ratio; whatever else lands there (the distortion of an echo, the clicks near the threshold,
// another station's beat) reaches the audio as well, and is counted as the noise it is. An
// echo or a neighbour that only puts AM on the envelope leaves it alone.
//
// The band power is given as the carrier-to-noise ratio (in REFERENCE_BANDWIDTH) that white
// noise at the antenna would need to make it: for white noise the two agree (the discriminator's
// response, a phase step flattened by its second difference, included).

#include <vector>

class cHeardNoise
{
public:
  static constexpr float LOW_HZ = 62000.0f;
  static constexpr float HIGH_HZ = 70000.0f;
  static constexpr float REFERENCE_BANDWIDTH = 200000.0f;
  static constexpr unsigned int BLOCK_OUTPUTS = 256;

  // sampleRate: of the multiplex; hzPerUnit: the deviation (Hz) of a multiplex value of 1;
  // flatten: the weight of the discriminator's second difference (0: none).
  cHeardNoise(float sampleRate, float hzPerUnit, float flatten);
  virtual ~cHeardNoise();

  // Whether the rate leaves room for the band (at least 2.2 × HIGH_HZ).
  bool IsUsable() const { return !m_Taps.empty(); }
  // The band's power over a block (multiplex units²): its mean, and the power that Gaussian
  // noise of the 90th percentile of the outputs' squares would have, which a short transient
  // (a step of the input level that the filters ring on, under a tenth of the block) leaves
  // alone. Both negative where the block is too short (shorter than the filter) or its values
  // are not finite.
  struct sBandPower
  {
    float mean = -1.0f;
    float steady = -1.0f;
  };
  sBandPower BandPower(const float* multiplex, unsigned int count);
  // The carrier-to-noise ratio (power ratio) that makes a band power; a band power of 0 gives
  // a very large ratio.
  float CarrierToNoise(float bandPower) const;
  unsigned int GetTaps() const { return m_Length; }

private:
  std::vector<float> m_Taps;      // zeros at the end to the FIR engine's kernel length
  std::vector<float> m_Squares;   // BLOCK_OUTPUTS outputs' squares
  unsigned int m_Length = 0;      // taps in use
  float m_WhiteNoiseBand = 0.0f;  // band power × CNR for white noise
};
