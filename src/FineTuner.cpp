#include "FineTuner.h"

#include <cmath>

cFineTuner::cFineTuner(unsigned int tableSize, int shift)
  : m_Index(0), m_Table(nullptr), m_TableSize(tableSize == 0 ? 1 : tableSize)
{
  // A table of size 0 would leave nothing to multiply with: it is taken as one entry, the
  // shift-free phasor 2.
  const uint32_t n = m_TableSize;
  m_Table = new ComplexType[n];
  const float step = static_cast<float>(2.0 * M_PI / static_cast<double>(n));
  for (uint32_t i = 0; i < n; ++i)
  {
    // Remainder with truncating division: non-positive for a negative step count.
    const int64_t r = (static_cast<int64_t>(i) * static_cast<int64_t>(shift)) % static_cast<int64_t>(n);
    const float phi = static_cast<float>(r) * step;
    m_Table[i].re = 2.0f * std::cos(phi);
    m_Table[i].im = 2.0f * std::sin(phi);
  }
}

cFineTuner::~cFineTuner()
{
  delete[] m_Table;
}

void cFineTuner::Process(const ComplexType* in, ComplexType* out, unsigned int count)
{
  // The table is walked in runs up to its end, so the inner loop has no wrap test and
  // vectorises; in may equal out (each sample is read before it is written).
  uint32_t index = m_Index;
  unsigned int done = 0;
  while (done < count)
  {
    unsigned int run = m_TableSize - index;
    if (run > count - done)
      run = count - done;
    const ComplexType* t = m_Table + index;
    const ComplexType* x = in + done;
    ComplexType* y = out + done;
    for (unsigned int k = 0; k < run; ++k)
    {
      const float re = x[k].re, im = x[k].im;
      const float tr = t[k].re, ti = t[k].im;
      y[k].re = re * tr - im * ti;
      y[k].im = re * ti + im * tr;
    }
    done += run;
    index += run;
    if (index == m_TableSize)
      index = 0;
  }
  m_Index = index;
}
