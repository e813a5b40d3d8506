#include "FineTuner.h"

#include <cmath>

#include "DspVector.h"

cFineTuner::cFineTuner(unsigned int tableSize, int shift)
  : m_Index(0),
    m_Table(nullptr),
    m_TableSize(tableSize == 0 ? 1 : tableSize)
{
  // A table of size 0 would leave nothing to multiply with: it is taken as one entry, the
  // shift-free phasor 2.
  const uint32_t n = m_TableSize;
  m_Table = new ComplexType[n];
  const float step = static_cast<float>(2.0 * M_PI / static_cast<double>(n));
  for (uint32_t i = 0; i < n; ++i)
  {
    // Remainder with truncating division: non-positive for a negative step count.
    const int64_t r =
      (static_cast<int64_t>(i) * static_cast<int64_t>(shift)) % static_cast<int64_t>(n);
    const float phi = static_cast<float>(r) * step;
    m_Table[i].re = 2.0f * std::cos(phi);
    m_Table[i].im = 2.0f * std::sin(phi);
  }
}

cFineTuner::~cFineTuner() { delete[] m_Table; }

namespace
{
// y[k] = x[k]·t[k] for k < count, a vector of samples at a time.
VANTREL_SIMD_CLONES void MultiplyRun(const ComplexType* x, const ComplexType* t, ComplexType* y,
                                     unsigned int count)
{
  using namespace dspvec;
  unsigned int k = 0;
#if !defined(VANTREL_NEON_LANES)
  // Four samples as they lie (re, im pairs), without splitting the parts: each pair times its
  // table entry's real part, plus the swapped pair (im, re) times (-im, im) of the entry. The
  // products and sums are those of the split form.
  const VecF sign = {-1, 1, -1, 1, -1, 1, -1, 1};
  for (; k + VEC_WIDTH / 2 <= count; k += VEC_WIDTH / 2)
  {
    const VecF xv = Load(&x[k].re), tv = Load(&t[k].re);
    const VecF ti = Mul(ImagsTwice(tv), sign);
    Store(&y[k].re, Mla(Mul(xv, RealsTwice(tv)), SwapPairs(xv), ti));
  }
#endif
  for (; k + VEC_WIDTH <= count; k += VEC_WIDTH)
  {
    VecF xr, xi, tr, ti;
    LoadComplex(&x[k].re, xr, xi);
    LoadComplex(&t[k].re, tr, ti);
    StoreComplex(&y[k].re, Mls(Mul(xr, tr), xi, ti), Mla(Mul(xr, ti), xi, tr));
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
