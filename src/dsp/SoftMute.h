#pragma once
// Soft mute: when the carrier goes (a drop-out, an empty frequency, a seek between stations) the
// discriminator plays loud noise; the mute fades the audio down instead, and back up when the
// carrier returns. It mutes noise that is heard, not a carrier that merely fades: the block's
// heard noise (cHeardNoise, given as a carrier-to-noise ratio) decides, and silences the block
// from HEARD_OPEN_DB down to HEARD_MUTE_DB. Where that noise is loud enough to matter (below
// HEARD_TRUST_DB) the envelope tells, chunk by chunk (CHUNK decimated IQ samples, about 4 ms at
// 250 kS/s), where in the block the carrier is gone, fast: a lone FM carrier has a constant
// envelope, noise makes it fluctuate. A chunk of noise alone reads about 3 dB of
// carrier-to-noise ratio (in the IF band) and is silenced, a station that the discriminator
// still follows (from about 7 dB in the IF band) reads above OPEN_DB, and a chunk that reads
// above CARRIER_DB holds a carrier that the block's noise (a drop-out later in the block, say)
// does not concern. An echo, a turning echo's fades, a
// level step or a neighbour's beat make the envelope fluctuate as well, but leave the heard
// noise low: they are not muted. The gain falls within the chunk that reads low and rises at
// most by RELEASE_PER_SECOND, both as straight lines from frame to frame, so that neither makes
// a click.

#include <vector>

#include "ComplexType.h"

class cSoftMute
{
public:
  static constexpr unsigned int CHUNK = 1024;
  // Estimates (dB) at and below which the audio is silent, and from which it is not touched.
  static constexpr float MUTE_DB = 4.5f;
  static constexpr float OPEN_DB = 7.0f;
  // Heard noise (dB of carrier-to-noise ratio) at and below which the audio is silent, from
  // which it is not touched, and above which the envelope is not asked. Noise alone reads about
  // −1 dB, a station at 10 dB (in 200 kHz) about 10 dB, a 10 µs echo at −3 dB 21 dB.
  static constexpr float HEARD_MUTE_DB = 2.0f;
  static constexpr float HEARD_OPEN_DB = 5.0f;
  static constexpr float HEARD_TRUST_DB = 10.0f;
  static constexpr float CARRIER_DB = 12.0f;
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
  // heard: the carrier-to-noise ratio of the noise heard over the block (power ratio; 0 or less:
  // not measured, the envelope alone decides).
  void Measure(const ComplexType* iq, unsigned int count, float heard);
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
