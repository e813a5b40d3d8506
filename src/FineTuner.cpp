#include "FineTuner.h"

#include <cmath>

#include "DspVector.h"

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

namespace
{
// y[k] = x[k]·t[k] for k < count: four complex samples per vector, real parts in the even
// lanes. Even lanes get re·tr - im·ti, odd lanes im·tr + re·ti, which is re·ti + im·tr.
VANTREL_SIMD_CLONES void MultiplyRun(const ComplexType* x, const ComplexType* t, ComplexType* y, unsigned int count)
{
  using dspvec::Load;
  using dspvec::Store;
  unsigned int k = 0;
  for (; k + 4 <= count; k += 4)
  {
    VecF8 xv, tv, tr, ti, xs;
    Load(xv, &x[k].re);
    Load(tv, &t[k].re);
    dspvec::DupEvens(tr, tv);
    dspvec::DupOdds(ti, tv);
    dspvec::SwapPairs(xs, xv);
    // Subtraction in the even lanes as the addition of the negated product (exact).
    VecF8 q = xs * ti;
    dspvec::NegateEvens(q);
    Store(&y[k].re, xv * tr + q);
  }
  for (; k < count; ++k)
  {
    const float re = x[k].re, im = x[k].im;
    const float tr = t[k].re, ti = t[k].im;
    y[k].re = re * tr - im * ti;
    y[k].im = re * ti + im * tr;
  }
}
}  // namespace

void cFineTuner::Process(const ComplexType* in, ComplexType* out, unsigned int count)
{
  // The table is walked in runs up to its end, so the inner loop has no wrap test; in may
  // equal out (each sample is read before it is written).
  uint32_t index = m_Index;
  unsigned int done = 0;
  while (done < count)
  {
    unsigned int run = m_TableSize - index;
    if (run > count - done)
      run = count - done;
    MultiplyRun(in + done, m_Table + index, out + done, run);
    done += run;
    index += run;
    if (index == m_TableSize)
      index = 0;
  }
  m_Index = index;
}
