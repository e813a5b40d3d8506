/*
 * Turns one 64-bit seed into a repeatable stream of normal deviates. The constructor fills the
 * state, NextU64 advances it, Uniform scales its top 53 bits, and Normal consumes uniform pairs.
 * Since Normal keeps a spare value, mixing calls changes which numbers later calls see.
 */
#pragma once
// Seeded white Gaussian noise: xoshiro256** uniform numbers and the polar method.

#include <cmath>
#include <cstdint>

namespace fmgen
{

class cGaussianNoise
{
public:
  explicit cGaussianNoise(uint64_t seed = 1)
  {
    // The generator would be stuck at zero with an all-zero state; the mixing rules that out for
    // every seed, 0 included.
    uint64_t x = seed;
    for (uint64_t& s : m_State)
    {
      // splitmix64 to spread the seed over the state
      x += 0x9E3779B97F4A7C15ull;
      uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      s = z ^ (z >> 31);
    }
  }

  uint64_t NextU64()
  {
    const uint64_t result = Rotl(m_State[1] * 5, 7) * 9;
    const uint64_t t = m_State[1] << 17;
    m_State[2] ^= m_State[0];
    m_State[3] ^= m_State[1];
    m_State[1] ^= m_State[2];
    m_State[0] ^= m_State[3];
    m_State[2] ^= t;
    m_State[3] = Rotl(m_State[3], 45);
    return result;
  }

  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(NextU64() >> 11) * (1.0 / 9007199254740992.0); }

  // Standard normal (mean 0, variance 1).
  double Normal()
  {
    if (m_HaveSpare)
    {
      m_HaveSpare = false;
      return m_Spare;
    }
    double u, v, s;
    // Keeps only points inside the unit circle; s = 0 would break the logarithm and the division.
    do
    {
      u = 2.0 * Uniform() - 1.0;
      v = 2.0 * Uniform() - 1.0;
      s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double m = std::sqrt(-2.0 * std::log(s) / s);
    m_Spare = v * m;
    m_HaveSpare = true;
    return u * m;
  }

private:
  // Valid for k from 1 to 63, as a shift by 64 is undefined.
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t m_State[4];
  bool m_HaveSpare = false;
  double m_Spare = 0.0;
};

}  // namespace fmgen
