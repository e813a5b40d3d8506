// Pilot loop: lock timing, loss of lock, the reference it produces and the limits of its
// frequency, fed with synthetic multiplex signals at 250 kHz.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "PilotPhaseLock.h"

namespace
{
constexpr double RATE = 250000.0;
constexpr unsigned int BLOCK = 16384;  // decimated samples per receiver block
constexpr double PI = 3.14159265358979323846;

// A sine of the given amplitude and frequency, continued across blocks.
class cTone
{
public:
  cTone(double freq, double amplitude)
    : m_Freq(freq),
      m_Amplitude(amplitude)
  {
  }
  void SetAmplitude(double amplitude) { m_Amplitude = amplitude; }
  std::vector<float> Next(unsigned int count)
  {
    std::vector<float> block(count);
    for (unsigned int k = 0; k < count; ++k, ++m_Index)
      block[k] = static_cast<float>(m_Amplitude * std::sin(2.0 * PI * m_Freq * m_Index / RATE));
    return block;
  }
  double PhaseAt(long index) const { return 2.0 * PI * m_Freq * index / RATE; }
  long Index() const { return m_Index; }

private:
  double m_Freq;
  double m_Amplitude;
  long m_Index = 0;
};

cPilotPhaseLock MakeLoop()
{
  return cPilotPhaseLock(19000.0f / 250000.0f, 50.0f / 250000.0f, 0.04f);
}

bool RunBlock(cPilotPhaseLock& loop, cTone& tone, unsigned int count = BLOCK)
{
  std::vector<float> in = tone.Next(count), out(count);
  return loop.Process(in.data(), out.data(), count);
}
}  // namespace

TEST(PilotPhaseLock, LockDelayIsTwentyPeriodsOfTheLoopBandwidth)
{
  EXPECT_EQ(MakeLoop().GetLockDelay(), 100000);
}

// A steady pilot (10 % of 75 kHz deviation, 0.25 in multiplex units) locks at the end of the
// seventh good block: six blocks total 98 304 samples, seven 114 688. The first block after
// construction is not good: the phasor filters start from zero.
TEST(PilotPhaseLock, SteadyPilotLocksAtTheEndOfTheSeventhGoodBlock)
{
  cPilotPhaseLock loop = MakeLoop();
  cTone pilot(19000.0, 0.25);
  EXPECT_FALSE(RunBlock(loop, pilot));
  EXPECT_EQ(loop.GetLockCount(), 0);
  for (int block = 1; block <= 6; ++block)
  {
    EXPECT_FALSE(RunBlock(loop, pilot)) << "block " << block;
    EXPECT_EQ(loop.GetLockCount(), block * static_cast<int>(BLOCK));
  }
  EXPECT_TRUE(RunBlock(loop, pilot));
  EXPECT_TRUE(RunBlock(loop, pilot));
}

// Lock is lost in the very block whose smallest in-phase phasor is 0.02 or less; a pilot
// that stays a little above that level keeps the lock.
TEST(PilotPhaseLock, WeakBlockDropsLockInThatBlock)
{
  struct
  {
    double amplitude;
    bool locked;
  } const cases[] = {{0.25, true}, {0.048, true}, {0.036, false}, {0.0, false}};
  for (const auto& c : cases)
  {
    cPilotPhaseLock loop = MakeLoop();
    cTone pilot(19000.0, 0.25);
    for (int block = 0; block < 8; ++block)
      RunBlock(loop, pilot);
    ASSERT_EQ(loop.GetLockCount(), 7 * static_cast<int>(BLOCK));
    pilot.SetAmplitude(c.amplitude);
    EXPECT_EQ(RunBlock(loop, pilot), c.locked) << "amplitude " << c.amplitude;
    EXPECT_EQ(loop.GetPilotLevel() > 0.02f, c.locked) << "amplitude " << c.amplitude;
    if (!c.locked)
    {
      EXPECT_EQ(loop.GetLockCount(), 0);
      // Back to the full pilot: the count starts again (the dip block itself is not good).
      pilot.SetAmplitude(0.25);
      EXPECT_FALSE(RunBlock(loop, pilot));
    }
  }
}

TEST(PilotPhaseLock, EmptyBlockChangesNothingAndKeepsTheCount)
{
  cPilotPhaseLock loop = MakeLoop();
  cTone pilot(19000.0, 0.25);
  for (int block = 0; block < 4; ++block)
    RunBlock(loop, pilot);
  const int countBefore = loop.GetLockCount();
  const float freq = loop.GetFrequency(), phase = loop.GetPhase();
  float dummy = 0.0f;
  EXPECT_FALSE(loop.Process(&dummy, &dummy, 0));
  EXPECT_EQ(loop.GetLockCount(), countBefore);
  EXPECT_EQ(loop.GetFrequency(), freq);
  EXPECT_EQ(loop.GetPhase(), phase);
  for (int block = 0; block < 4; ++block)
    RunBlock(loop, pilot);
  ASSERT_TRUE(RunBlock(loop, pilot));
  EXPECT_TRUE(loop.Process(&dummy, &dummy, 0));

  // After a failed block the empty block is judged on its starting level and stays unlocked.
  pilot.SetAmplitude(0.0);
  EXPECT_FALSE(RunBlock(loop, pilot));
  EXPECT_FALSE(loop.Process(&dummy, &dummy, 0));
  EXPECT_EQ(loop.GetLockCount(), 0);
}

// After the pilot has gone (the loop then wanders, often to a limit of its range), a returning
// pilot is acquired again, whatever its phase on return and with programme content beside it:
// the block of the return is not good, the following ones are, and stereo is back at the
// seventh of them. (A phase detector that lets the error grow without bound when the in-phase
// phasor is small and positive throws the frequency from limit to limit and never relocks.)
TEST(PilotPhaseLock, ReacquiresAPilotThatReturns)
{
  int cases = 0;
  for (double audio : {0.0, 0.5})  // a 1 kHz tone in the multiplex all along
    for (int gap = 0; gap < 16; ++gap)
    {
      cPilotPhaseLock loop = MakeLoop();
      cTone pilot(19000.0, 0.16), tone(1000.0, audio);
      // Pilot for 8 blocks, away for 2.5 blocks plus a gap-dependent part of a pilot period,
      // back for 12 blocks; the return lies in the middle of block 11.
      const long away = 8 * BLOCK + BLOCK / 4, back = away + 2 * BLOCK + BLOCK / 4 + gap * 3;
      int lockedAt = 0;
      for (int block = 0; block < 23; ++block)
      {
        std::vector<float> in = tone.Next(BLOCK), p = pilot.Next(BLOCK), out(BLOCK);
        for (unsigned int k = 0; k < BLOCK; ++k)
        {
          const long n = static_cast<long>(block) * BLOCK + k;
          if (n < away || n >= back)
            in[k] += p[k];
        }
        const bool locked = loop.Process(in.data(), out.data(), BLOCK);
        if (block == 7)
        {
          ASSERT_TRUE(locked);
        }
        if (block > 10 && locked && lockedAt == 0)
          lockedAt = block;
      }
      EXPECT_EQ(lockedAt, 17) << "tone " << audio << ", gap " << gap;
      ++cases;
    }
  EXPECT_EQ(cases, 32);
}

// In lock the reference is sin(2θ) of the pilot's phase θ: the carrier of the difference
// signal, in phase with the doubled pilot and at unit amplitude (the level of the difference
// channel, and so the stereo separation, depends on it).
TEST(PilotPhaseLock, ReferenceFollowsTheDoubledPilot)
{
  for (double pilotFreq : {19000.0, 19030.0, 18970.0})
  {
    cPilotPhaseLock loop = MakeLoop();
    cTone pilot(pilotFreq, 0.25);
    for (int block = 0; block < 8; ++block)
      RunBlock(loop, pilot);
    const long start = pilot.Index();
    std::vector<float> in = pilot.Next(BLOCK), out(BLOCK);
    ASSERT_TRUE(loop.Process(in.data(), out.data(), BLOCK));
    double dot = 0.0, norm = 0.0, ref = 0.0;
    for (unsigned int k = 0; k < BLOCK; ++k)
    {
      const double expected = std::sin(2.0 * pilot.PhaseAt(start + k));
      dot += expected * out[k];
      norm += out[k] * out[k];
      ref += expected * expected;
    }
    EXPECT_GT(dot / std::sqrt(norm * ref), 0.995) << pilotFreq << " Hz";
    EXPECT_NEAR(dot / ref, 1.0, 0.003) << pilotFreq << " Hz";
    EXPECT_NEAR(loop.GetFrequency() * RATE / (2.0 * PI), pilotFreq, 1.0) << pilotFreq << " Hz";
  }
}

// The difference form writes 2·in·reference and runs the loop alike, in whole groups and in
// the shorter rests that odd block lengths leave.
TEST(PilotPhaseLock, DifferenceIsTwiceTheInputTimesTheReference)
{
  cPilotPhaseLock plain = MakeLoop(), difference = MakeLoop();
  cTone pilot(19010.0, 0.25);
  for (unsigned int count : {BLOCK, 1003u, 5u, BLOCK, 8u, BLOCK, BLOCK, BLOCK, BLOCK, BLOCK})
  {
    std::vector<float> in = pilot.Next(count), reference(count), product(count);
    for (unsigned int k = 0; k < count; ++k)
      in[k] += 0.3f * static_cast<float>(std::sin(0.01 * (pilot.Index() + k)));
    const bool locked = plain.Process(in.data(), reference.data(), count);
    EXPECT_EQ(difference.ProcessDifference(in.data(), product.data(), count), locked);
    for (unsigned int k = 0; k < count; ++k)
      ASSERT_FLOAT_EQ(product[k], 2.0f * in[k] * reference[k]) << count << " samples, " << k;
    EXPECT_EQ(difference.GetFrequency(), plain.GetFrequency());
  }
}

// The phases handed out at the start of each group of eight samples are the pilot's own phase
// there once locked (the RDS carrier is taken from three times it), and do not change what the
// loop computes.
TEST(PilotPhaseLock, GroupPhasesFollowThePilot)
{
  cPilotPhaseLock loop = MakeLoop(), plain = MakeLoop();
  cTone pilot(19003.0, 0.1);
  std::vector<float> phases(BLOCK / cPilotPhaseLock::GROUP);
  double worst = 0.0;
  for (int block = 0; block < 40; ++block)
  {
    const long start = pilot.Index();
    std::vector<float> in = pilot.Next(BLOCK), out(BLOCK), plainOut(BLOCK);
    loop.ProcessDifference(in.data(), out.data(), BLOCK, phases.data());
    plain.ProcessDifference(in.data(), plainOut.data(), BLOCK);
    ASSERT_EQ(out, plainOut);
    for (size_t g = 0; g < phases.size(); ++g)
    {
      ASSERT_GE(phases[g], -3.1415927f);
      ASSERT_LT(phases[g], 3.1415927f);
      const double expected = pilot.PhaseAt(start + static_cast<long>(8 * g));
      const double error = std::remainder(phases[g] - expected, 2.0 * PI);
      if (block >= 30)
        worst = std::max(worst, std::fabs(error));
    }
  }
  EXPECT_LT(worst, 0.03) << "radians";
}

// However far off the input lies, and on noise, the loop frequency stays in 19 000 ± 50 Hz.
TEST(PilotPhaseLock, FrequencyStaysWithinFiftyHertzOfThePilot)
{
  const float minFreq = 6.28318531f * (19000.0f / 250000.0f - 50.0f / 250000.0f);
  const float maxFreq = 6.28318531f * (19000.0f / 250000.0f + 50.0f / 250000.0f);
  for (double freq : {18000.0, 18900.0, 19100.0, 21000.0})
  {
    cPilotPhaseLock loop = MakeLoop();
    cTone tone(freq, 1.0);
    for (int block = 0; block < 6; ++block)
    {
      std::vector<float> in = tone.Next(BLOCK), out(BLOCK);
      for (unsigned int k = 0; k < BLOCK; k += 97)
      {
        const unsigned int n = std::min(97u, BLOCK - k);
        loop.Process(in.data() + k, out.data() + k, n);
        ASSERT_GE(loop.GetFrequency(), minFreq) << freq << " Hz";
        ASSERT_LE(loop.GetFrequency(), maxFreq) << freq << " Hz";
      }
    }
  }
  cPilotPhaseLock loop = MakeLoop();
  unsigned int seed = 12345;
  std::vector<float> in(BLOCK), out(BLOCK);
  for (int block = 0; block < 6; ++block)
  {
    for (float& x : in)
    {
      seed = seed * 1664525u + 1013904223u;
      x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    EXPECT_FALSE(loop.Process(in.data(), out.data(), BLOCK));
    EXPECT_GE(loop.GetFrequency(), minFreq);
    EXPECT_LE(loop.GetFrequency(), maxFreq);
  }
}

// A non-finite sample is no pilot, and the loop locks again once the input is sound.
TEST(PilotPhaseLock, RecoversFromNonFiniteInput)
{
  cPilotPhaseLock loop = MakeLoop();
  cTone pilot(19000.0, 0.25);
  for (int block = 0; block < 8; ++block)
    RunBlock(loop, pilot);
  std::vector<float> in = pilot.Next(BLOCK), out(BLOCK);
  in[100] = NAN;
  EXPECT_FALSE(loop.Process(in.data(), out.data(), BLOCK));
  EXPECT_TRUE(std::isfinite(loop.GetFrequency()));
  bool locked = false;
  for (int block = 0; block < 9 && !locked; ++block)
    locked = RunBlock(loop, pilot);
  EXPECT_TRUE(locked);
}
