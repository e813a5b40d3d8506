#pragma once
// Soft mute: when the carrier goes (a drop-out, an empty frequency, a seek between stations) the
// discriminator plays loud noise; the mute fades the audio down instead, and back up when the
// carrier returns. The carrier is judged chunk by chunk (CHUNK decimated IQ samples, about
// 4 ms at 250 kS/s) from the fluctuation of its envelope: a lone FM carrier has a constant
// envelope, noise makes it fluctuate. A chunk of noise alone reads about 3 dB of
// carrier-to-noise ratio (in the IF band), a station that the discriminator still follows
// (from about 7 dB in the IF band) reads above OPEN_DB and is not attenuated at all. The gain
// falls within the chunk that reads low and rises at most by RELEASE_PER_SECOND, both as
// straight lines from frame to frame, so that neither makes a click.

#include <vector>

#include "ComplexType.h"

class cSoftMute
{
public:
  static constexpr unsigned int CHUNK = 1024;
  // Estimates (dB) at and below which the audio is silent, and from which it is not touched.
  static constexpr float MUTE_DB = 4.5f;
  static constexpr float OPEN_DB = 7.0f;
  // Gain per second by which the audio comes back.
  static constexpr float RELEASE_PER_SECOND = 10.0f;

  // sampleRate: of the IQ samples measured; maxCount: the longest block measured at once.
  cSoftMute(float sampleRate, unsigned int maxCount);
  virtual ~cSoftMute();

  // Noise over carrier (power ratio) of n IQ samples from the envelope's power p = |z|²: for a
  // carrier with white noise var(p) / mean(p)² is about twice it. Negative where the samples
  // give no estimate (none, no signal, not finite).
  static float NoiseToCarrier(const ComplexType* iq, unsigned int n);

  // Judges the carrier over a block of decimated IQ samples: the gain each chunk ends with.
  void Measure(const ComplexType* iq, unsigned int count);
  // Applies the gains of the last measured block to its audio (frames interleaved left/right
  // pairs): each chunk's share of the frames ramps from the gain before it to its own.
  void Apply(float* out, unsigned int frames);
  // Gain at the end of the last block applied, 0 .. 1.
  float GetGain() const { return m_Gain; }

private:
  std::vector<float> m_ChunkGain;        // gain at the end of each chunk of the measured block
  std::vector<unsigned int> m_ChunkEnd;  // end of each chunk, in samples of the block
  unsigned int m_Chunks = 0;
  unsigned int m_Count = 0;  // samples in the measured block
  float m_Release;           // largest rise of the gain per chunk
  float m_Gain = 1.0f;       // at the end of the last applied block
};
