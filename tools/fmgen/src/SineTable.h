#pragma once
// Sine of a phase given in cycles, from a table with linear interpolation (error below 1e-7),
// so that per-sample oscillators need no library trigonometry.

#include <cmath>
#include <cstdint>
#include <vector>

namespace fmgen
{

class cSineTable
{
public:
  static constexpr int kSize = 8192;

  static const cSineTable& Instance()
  {
    static const cSineTable table;
    return table;
  }

  // Phase in cycles, any value (only its fractional part matters).
  double Sin(double cycles) const
  {
    const double f = cycles - std::floor(cycles);
    const double x = f * kSize;
    int i = static_cast<int>(x);
    if (i >= kSize)
      i = kSize - 1;
    const double w = x - i;
    return m_Table[i] + w * (m_Table[i + 1] - m_Table[i]);
  }
  double Cos(double cycles) const { return Sin(cycles + 0.25); }

private:
  cSineTable()
    : m_Table(kSize + 1)
  {
    for (int i = 0; i <= kSize; i++)
      m_Table[i] = std::sin(2.0 * M_PI * i / kSize);
  }
  std::vector<double> m_Table;
};

}  // namespace fmgen
