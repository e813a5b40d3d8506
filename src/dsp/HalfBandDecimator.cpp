#include "HalfBandDecimator.h"

#include <cstring>
#include <iterator>

#include "DspVector.h"

namespace
{
// Minimax designs (the largest error in the stop band made as small as the tap count allows),
// g[k] for the samples 2k + 1 from the centre; with the centre tap 1/2 the gain at 0 Hz is 1.
const float WIDE_TAPS[] = {0.304001381f, -0.0693968716f, 0.0182392584f, -0.0028826098f};
const float SHARP_TAPS[] = {0.316457569f,   -0.100658013f,   0.0549458015f,   -0.0339811754f,
                            0.0217143997f,  -0.0137897322f,  0.00850055468f,  -0.00498905345f,
                            0.00272982416f, -0.00135255288f, 0.000577030123f, -0.000198091624f};

// The samples of in go alternately to the even and the odd phase, the first to the odd one when
// odd is set; returns how many went to the even phase.
unsigned int SplitPhases(const ComplexType* in, unsigned int count, bool odd, ComplexType* even,
                         ComplexType* odds)
{
  unsigned int k = 0, e = 0, o = 0;
  if (odd && count > 0)
    odds[o++] = in[k++];
#if defined(VANTREL_NEON_LANES)
  // Eight samples at a time: one load splits them into the real and imaginary parts of each
  // phase.
  for (; k + 8 <= count; k += 8, e += 4, o += 4)
    dspvec::DealPairs(&in[k].re, &even[e].re, &odds[o].re);
#endif
  for (; k + 2 <= count; k += 2)
  {
    even[e++] = in[k];
    odds[o++] = in[k + 1];
  }
  if (k < count)
    even[e++] = in[k];
  return e;
}

#if defined(VANTREL_NEON_LANES)
// NEON: four vectors of two complex outputs at a time, the sums running down the lanes: each
// vector of two even samples is loaded once and weighs every output of the group it lies
// under (tap by lane of a register pair), so no sum is reduced across lanes. Unrolled at
// compile time: output i + 2q + (0, 1) takes tap s of the vector at even sample i + 2q + s.
constexpr unsigned int GROUP = 4;

template <unsigned int TAPS, unsigned int O, unsigned int Q>
VANTREL_ALWAYS_INLINE void Weigh(dspvec::VecF* acc, dspvec::VecF x, const dspvec::TapPair* taps)
{
  if constexpr (Q < GROUP)
  {
    if constexpr (O >= 2 * Q && O - 2 * Q < TAPS)
    {
      constexpr unsigned int s = O - 2 * Q;
      acc[Q] = dspvec::MlaTap<s % 2>(acc[Q], x, taps[s / 2]);
    }
    Weigh<TAPS, O, Q + 1>(acc, x, taps);
  }
}

template <unsigned int TAPS, unsigned int O>
VANTREL_ALWAYS_INLINE void Sweep(dspvec::VecF* acc, const float* even, const dspvec::TapPair* taps)
{
  if constexpr (O < TAPS + 2 * (GROUP - 1))
  {
    Weigh<TAPS, O, 0>(acc, dspvec::Load(even + 2 * O), taps);
    Sweep<TAPS, O + 1>(acc, even, taps);
  }
}

// n outputs: output i is the sum over s of c[s] times even sample i + s, plus half of odd
// sample i. TAPS = the even-phase taps.
template <unsigned int TAPS>
void HalfBandRun(const float* c, const float* even, const float* odd, unsigned int n, float* out)
{
  using namespace dspvec;
  TapPair taps[TAPS / 2];
  for (unsigned int s = 0; s < TAPS / 2; ++s)
    taps[s] = LoadTapPair(c + 2 * s);
  unsigned int i = 0;
  for (; i + 2 * GROUP <= n; i += 2 * GROUP)
  {
    VecF acc[GROUP];
    for (unsigned int q = 0; q < GROUP; ++q)
      acc[q] = Mul(Load(odd + 2 * (i + 2 * q)), 0.5f);
    Sweep<TAPS, 0>(acc, even + 2 * i, taps);
    for (unsigned int q = 0; q < GROUP; ++q)
      Store(out + 2 * (i + 2 * q), acc[q]);
  }
  for (; i < n; ++i)
  {
    float re = 0.5f * odd[2 * i], im = 0.5f * odd[2 * i + 1];
    for (unsigned int s = 0; s < TAPS; ++s)
    {
      re += c[s] * even[2 * (i + s)];
      im += c[s] * even[2 * (i + s) + 1];
    }
    out[2 * i] = re;
    out[2 * i + 1] = im;
  }
}

void HalfBandOutputs(const float* c, unsigned int taps, const float*, const float* even,
                     const float* odd, unsigned int n, float* out)
{
  if (taps == 2 * (sizeof(WIDE_TAPS) / sizeof(WIDE_TAPS[0])))
    HalfBandRun<2 * (sizeof(WIDE_TAPS) / sizeof(WIDE_TAPS[0]))>(c, even, odd, n, out);
  else
    HalfBandRun<2 * (sizeof(SHARP_TAPS) / sizeof(SHARP_TAPS[0]))>(c, even, odd, n, out);
}
#else
// n outputs: the sum of the doubled kernel (each tap for the real and the imaginary part)
// against the window of even samples that starts at output i's oldest one, through the
// engine, plus half of the odd sample at the centre.
VANTREL_FMA_CLONES void HalfBandOutputs(const float*, unsigned int taps, const float* kernel,
                                        const float* even, const float* odd, unsigned int n,
                                        float* out)
{
  constexpr unsigned int R = 4;
  const unsigned int length = 2 * taps;
  unsigned int i = 0;
  for (; i + R <= n; i += R)
  {
    const float* w[R] = {even + 2 * i, even + 2 * i + 2, even + 2 * i + 4, even + 2 * i + 6};
    dspvec::DotPairs<R>(kernel, w, length, out + 2 * i);
  }
  for (; i < n; ++i)
  {
    const float* w = even + 2 * i;
    dspvec::DotPairs<1>(kernel, &w, length, out + 2 * i);
  }
  using dspvec::VEC_WIDTH;
  const unsigned int floats = 2 * n;
  unsigned int f = 0;
  for (; f + VEC_WIDTH <= floats; f += VEC_WIDTH)
    dspvec::Store(out + f, dspvec::Mla(dspvec::Load(out + f), dspvec::Load(odd + f), 0.5f));
  for (; f < floats; ++f)
    out[f] += 0.5f * odd[f];
}
#endif
}  // namespace

cHalfBandDecimator::cHalfBandDecimator(eDesign design, unsigned int maxCount)
{
  if (design == HALFBAND_SHARP)
    m_Taps.assign(std::begin(SHARP_TAPS), std::end(SHARP_TAPS));
  else
    m_Taps.assign(std::begin(WIDE_TAPS), std::end(WIDE_TAPS));
  const unsigned int k = GetTapCount();
  // Even-phase taps s = 0 .. 2k - 1 (oldest first) lie 2(2k - 1 - s) samples before the output,
  // |2s - (2k - 1)| from the centre: g[|2s - 2k + 1| / 2].
  m_Kernel.assign(2 * static_cast<size_t>(k), 0.0f);
  m_KernelPairs.assign(4 * static_cast<size_t>(k), 0.0f);
  for (unsigned int s = 0; s < 2 * k; ++s)
  {
    const int distance = static_cast<int>(2 * s) - static_cast<int>(2 * k - 1);
    m_Kernel[s] = m_Taps[static_cast<unsigned int>(distance < 0 ? -distance : distance) / 2];
    m_KernelPairs[2 * s] = m_KernelPairs[2 * s + 1] = m_Kernel[s];
  }
  m_EvenHistory = 2 * k - 1;
  m_OddHistory = k;
  m_Even.assign(m_EvenHistory + maxCount / 2 + 1, ComplexType{0.0f, 0.0f});
  m_Odd.assign(m_OddHistory + maxCount / 2 + 1, ComplexType{0.0f, 0.0f});
}

cHalfBandDecimator::~cHalfBandDecimator() = default;

unsigned int cHalfBandDecimator::Process(const ComplexType* in, ComplexType* out,
                                         unsigned int count)
{
  if (count == 0)
    return 0;
  const unsigned int maxCount = 2 * static_cast<unsigned int>(m_Even.size() - m_EvenHistory - 1);
  if (count > maxCount)
  {
    // Longer than the buffers: in pieces (each piece is split before its outputs are written,
    // so in and out may still be the same array).
    unsigned int written = 0;
    for (unsigned int done = 0; done < count;)
    {
      const unsigned int piece = count - done < maxCount ? count - done : maxCount;
      written += Process(in + done, out + written, piece);
      done += piece;
    }
    return written;
  }
  // With an even sample left over from the last call, the odd phase is one sample behind.
  const unsigned int behind = m_Pending ? 1 : 0;
  const unsigned int evens =
    SplitPhases(in, count, m_Pending, m_Even.data() + m_EvenHistory, m_Odd.data() + m_OddHistory);
  const unsigned int odds = count - evens;
  // Output i (the even sample at m_EvenHistory + i) takes the odd sample m_OddHistory samples
  // before it: at i + behind in the odd buffer.
  HalfBandOutputs(m_Kernel.data(), static_cast<unsigned int>(m_Kernel.size()), m_KernelPairs.data(),
                  &m_Even[0].re, &m_Odd[behind].re, evens, &out[0].re);
  // Keep the histories.
  std::memmove(m_Even.data(), m_Even.data() + evens, m_EvenHistory * sizeof(ComplexType));
  std::memmove(m_Odd.data(), m_Odd.data() + odds, m_OddHistory * sizeof(ComplexType));
  m_Pending = (count % 2 == 1) != m_Pending;
  return evens;
}
