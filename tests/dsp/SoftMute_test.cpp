// Soft mute: the envelope estimate on a carrier, on noise and on both; in a block whose heard
// noise is loud the gain falls within the chunk that reads no carrier, comes back at the release
// rate, and ramps from frame to frame; the heard noise alone mutes, and an envelope that
// fluctuates while little noise is heard is left alone.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "SoftMute.h"

namespace
{
constexpr float RATE = 250000.0f;

// A carrier of amplitude a turning at 10 kHz, with complex white noise of the given power.
std::vector<ComplexType> Carrier(size_t n, float a, float noisePower, unsigned int seed)
{
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, std::sqrt(noisePower / 2.0f));
  std::vector<ComplexType> x(n);
  for (size_t k = 0; k < n; ++k)
  {
    const float phase = 6.2831853f * 10000.0f / RATE * static_cast<float>(k);
    x[k] = ComplexType{a * std::cos(phase) + normal(rng), a * std::sin(phase) + normal(rng)};
  }
  return x;
}
}  // namespace

TEST(SoftMute, EnvelopeEstimate)
{
  const unsigned int n = 4096;
  EXPECT_LT(cSoftMute::NoiseToCarrier(Carrier(n, 0.5f, 0.0f, 1).data(), n), 1e-6f);
  EXPECT_NEAR(cSoftMute::NoiseToCarrier(Carrier(n, 0.0f, 0.1f, 2).data(), n), 0.5f, 0.08f);
  // 10 dB: (2c + 1) / (2 (c + 1)²) with c = 10.
  EXPECT_NEAR(cSoftMute::NoiseToCarrier(Carrier(n, 1.0f, 0.1f, 3).data(), n), 21.0f / 242.0f,
              0.015f);
  const std::vector<ComplexType> silence(n, ComplexType{0.0f, 0.0f});
  EXPECT_LT(cSoftMute::NoiseToCarrier(silence.data(), n), 0.0f);
}

// A block of carrier, then noise from its middle: the frames of the noise chunks are silent, the
// carrier's untouched; with the carrier back the gain rises by the release rate per second.
TEST(SoftMute, FallsWithinAChunkAndReleasesAtItsRate)
{
  const unsigned int count = 16 * cSoftMute::CHUNK, frames = 3072;
  cSoftMute mute(RATE, count);
  std::vector<ComplexType> iq = Carrier(count, 0.5f, 0.0005f, 4);
  const std::vector<ComplexType> noise = Carrier(count, 0.0f, 0.1f, 5);
  for (unsigned int k = count / 2; k < count; ++k)
    iq[k] = noise[k];
  // The block's heard noise is the noise's (0 dB).
  mute.Measure(iq.data(), count, 1.0f);
  std::vector<float> audio(2 * frames, 1.0f);
  mute.Apply(audio.data(), frames);
  for (unsigned int j = 0; j < frames / 2; ++j)
    ASSERT_EQ(audio[2 * j], 1.0f) << j;
  // The first chunk of noise ramps down, the rest are silent.
  const unsigned int chunkFrames = frames / 16;
  for (unsigned int j = frames / 2 + chunkFrames; j < frames; ++j)
    ASSERT_EQ(audio[2 * j + 1], 0.0f) << j;
  for (unsigned int j = frames / 2 + 1; j < frames / 2 + chunkFrames; ++j)
    ASSERT_LE(audio[2 * j], audio[2 * j - 2]) << j;
  EXPECT_EQ(mute.GetGain(), 0.0f);

  // The carrier back: after a block of 65.5 ms the gain is at most 0.655 and it rose steadily.
  const std::vector<ComplexType> carrier = Carrier(count, 0.5f, 0.0005f, 6);
  mute.Measure(carrier.data(), count, 1000.0f);
  std::fill(audio.begin(), audio.end(), 1.0f);
  mute.Apply(audio.data(), frames);
  const float release = cSoftMute::RELEASE_PER_SECOND * count / RATE;
  EXPECT_NEAR(mute.GetGain(), release, 1e-3f);
  for (unsigned int j = 1; j < frames; ++j)
    ASSERT_GE(audio[2 * j], audio[2 * j - 2]) << j;
}

// The heard noise decides: a clean envelope with loud heard noise is silenced (the carrier
// gone under a louder noise the envelope cannot see, an interferer); a fluctuating envelope
// (noise alone here, as a deep echo makes it) with little heard noise is not touched, and
// between the two thresholds the heard noise ramps the gain.
TEST(SoftMute, TheHeardNoiseDecides)
{
  const unsigned int count = 16 * cSoftMute::CHUNK, frames = 3072;
  const std::vector<ComplexType> noise = Carrier(count, 0.0f, 0.1f, 7);
  const std::vector<ComplexType> weak = Carrier(count, 0.5f, 0.05f, 8);  // 7 dB
  struct
  {
    const std::vector<ComplexType>* iq;
    float heardDb, gain;
  } const cases[] = {{&noise, 20.0f, 1.0f},
                     {&noise, cSoftMute::HEARD_TRUST_DB, 1.0f},
                     {&weak, 0.0f, 0.0f},
                     {&weak, 0.5f * (cSoftMute::HEARD_MUTE_DB + cSoftMute::HEARD_OPEN_DB), 0.5f},
                     {&weak, cSoftMute::HEARD_OPEN_DB, 1.0f}};
  for (const auto& c : cases)
  {
    cSoftMute mute(RATE, count);
    mute.Measure(c.iq->data(), count, std::pow(10.0f, 0.1f * c.heardDb));
    std::vector<float> audio(2 * frames, 1.0f);
    mute.Apply(audio.data(), frames);
    EXPECT_NEAR(mute.GetGain(), c.gain, 1e-3f) << c.heardDb;
    EXPECT_NEAR(audio[2 * frames - 1], c.gain, 1e-3f) << c.heardDb;
  }
}
