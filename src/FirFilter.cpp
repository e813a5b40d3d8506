#include "FirFilter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "DspVector.h"

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kHalfPi = 1.57079632f;

// Parabolic sine of x in [-pi, pi] with the refinement step that brings its error down to
// about 0.1 %.
float RefinedParabolicSine(float x)
{
  const float y = 1.27323954f * x - 0.405284735f * x * std::fabs(x);
  return y + 0.225f * (y * std::fabs(y) - y);
}
}  // namespace

cFirFilter::cFirFilter() : m_SampleRate(0.0f), m_Taps(1), m_Pos(0)
{
  // Cleared in full so that an object used before its first design outputs zeros instead of
  // reading indeterminate values.
  std::memset(m_Coef, 0, sizeof(m_Coef));
  std::memset(m_CoefI, 0, sizeof(m_CoefI));
  std::memset(m_CoefQ, 0, sizeof(m_CoefQ));
  ClearHistory();
}

cFirFilter::~cFirFilter() = default;

float cFirFilter::Izero(float x)
{
  float sum = 1.0f;
  float term = 1.0f;
  float k = 1.0f;
  const float half = x / 2.0f;
  do
  {
    const float t = half / k;
    term = term * (t * t);
    sum = sum + term;
    k = k + 1.0f;
    // An overflowing sum (huge or infinite x) ends the series instead of looping for ever.
  } while (term >= 1e-9f * sum && std::isfinite(sum));
  return sum;
}

void cFirFilter::ClearHistory()
{
  std::memset(m_History, 0, sizeof(m_History));
  std::memset(m_CHistory, 0, sizeof(m_CHistory));
  m_Pos = 0;
}

void cFirFilter::DesignKaiser(bool highPass, unsigned int taps, float gain, float attenuation,
                              float passEdge, float stopEdge, float sampleRate)
{
  const double a = attenuation;
  float beta;
  if (a < 20.96)
    beta = 0.0f;
  else if (a < 50.0)
    beta = static_cast<float>(0.5842 * std::pow(a - 20.96, 0.4) + 0.07886 * (a - 20.96));
  else
    beta = static_cast<float>(0.1102 * (a - 8.71));

  const double fpass = static_cast<double>(passEdge) / static_cast<double>(sampleRate);
  const double fstop = static_cast<double>(stopEdge) / static_cast<double>(sampleRate);

  unsigned int n = taps;
  if (n == 0)
  {
    const double delta = highPass ? fpass - fstop : fstop - fpass;
    // 2π · 2.285 with 2.285 held as a float.
    const double estimate = (a - 8.0) / (14.357078966195475 * delta) + 1.0;
    // Truncation toward zero, saturated: negative (and NaN) give 0, anything above the
    // array size counts as "above 75".
    unsigned int n0;
    if (!(estimate > 0.0))
      n0 = 0;
    else if (estimate >= 76.0)
      n0 = 76;
    else
      n0 = static_cast<unsigned int>(estimate);
    if (highPass)
      n = n0 >= 75 ? 75 : (n0 <= 2 ? 3 : (n0 | 1u));
    else
      n = n0 > 75 ? 75 : (n0 <= 2 ? 3 : n0);
  }
  else if (n > MAX_TAPS)
  {
    // The arrays hold 75 taps: a longer explicit request gets the longest filter there is.
    n = MAX_TAPS;
  }

  const double fc = (fpass + fstop) / 2.0;
  const double c = (static_cast<double>(n) - 1.0) / 2.0;
  const float i0Beta = Izero(beta);
  for (unsigned int i = 0; i < n; ++i)
  {
    const double m = static_cast<double>(i) - c;
    double ideal;
    if (m == 0.0)
      ideal = highPass ? 1.0 - 2.0 * fc : 2.0 * fc;
    else if (highPass)
      ideal = (std::sin(M_PI * m) - std::sin(2.0 * M_PI * fc * m)) / (M_PI * m);
    else
      ideal = std::sin(2.0 * M_PI * fc * m) / (M_PI * m);

    // The end taps get I0(0)/I0(beta). A single tap is the window's centre (c = 0 leaves
    // m/c undefined): its weight is 1, so a one-tap design is the ideal response's centre
    // value times the gain.
    float window;
    if (n == 1)
      window = 1.0f;
    else if (i == 0 || i == n - 1)
      window = Izero(0.0f) / i0Beta;
    else
    {
      const double r = m / c;
      window = Izero(static_cast<float>(beta * std::sqrt(1.0 - r * r))) / i0Beta;
    }
    m_Coef[i] = static_cast<float>(static_cast<double>(gain) * ideal * static_cast<double>(window));
  }
  for (unsigned int i = 0; i < n; ++i)
    m_Coef[n + i] = m_Coef[i];
  std::memcpy(m_CoefI, m_Coef, 2 * n * sizeof(float));
  std::memcpy(m_CoefQ, m_Coef, 2 * n * sizeof(float));
  m_Taps = n;
  m_SampleRate = sampleRate;
  ClearHistory();
}

void cFirFilter::InitLPFilter(unsigned int taps, float gain, float attenuation, float passEdge,
                              float stopEdge, float sampleRate)
{
  DesignKaiser(false, taps, gain, attenuation, passEdge, stopEdge, sampleRate);
}

void cFirFilter::InitHPFilter(unsigned int taps, float gain, float attenuation, float passEdge,
                              float stopEdge, float sampleRate)
{
  DesignKaiser(true, taps, gain, attenuation, passEdge, stopEdge, sampleRate);
}

void cFirFilter::GenerateHBFilter(float freq)
{
  const unsigned int n = m_Taps;
  const double omega = 2.0 * M_PI * static_cast<double>(freq) / static_cast<double>(m_SampleRate);
  const double centre = (static_cast<double>(n) - 1.0) / 2.0;
  for (unsigned int i = 0; i < n; ++i)
  {
    float x = static_cast<float>((static_cast<double>(i) - centre) * omega);
    if (x < -kPi)
      x += kTwoPi;
    else if (x > kPi)
      x -= kTwoPi;
    const float sine = RefinedParabolicSine(x);
    float xc = x + kHalfPi;
    if (xc > kPi)
      xc -= kTwoPi;
    const float cosine = RefinedParabolicSine(xc);
    const float h2 = 2.0f * m_Coef[i];
    m_CoefI[i] = h2 * cosine;
    m_CoefQ[i] = h2 * sine;
  }
  for (unsigned int i = 0; i < n; ++i)
  {
    m_CoefI[n + i] = m_CoefI[i];
    m_CoefQ[n + i] = m_CoefQ[i];
  }
}

// A load with 0 taps stands for the empty kernel, whose response is zero: the loaded
// arrays become one zero tap (the filter then outputs zeros) instead of leaving an object
// whose block operations would divide by a tap count of 0.
void cFirFilter::InitConstFir(unsigned int taps, const float* coef, float sampleRate)
{
  unsigned int n = taps > MAX_TAPS ? MAX_TAPS : taps;
  if (n == 0)
  {
    m_Coef[0] = m_Coef[1] = 0.0f;
    n = 1;
  }
  else
  {
    for (unsigned int i = 0; i < n; ++i)
      m_Coef[i] = m_Coef[n + i] = coef[i];
  }
  m_Taps = n;
  m_SampleRate = sampleRate;
  ClearHistory();
}

void cFirFilter::InitConstFir(unsigned int taps, const float* coefI, const float* coefQ,
                              float sampleRate)
{
  unsigned int n = taps > MAX_TAPS ? MAX_TAPS : taps;
  if (n == 0)
  {
    m_CoefI[0] = m_CoefI[1] = m_CoefQ[0] = m_CoefQ[1] = 0.0f;
    n = 1;
  }
  else
  {
    for (unsigned int i = 0; i < n; ++i)
    {
      m_CoefI[i] = m_CoefI[n + i] = coefI[i];
      m_CoefQ[i] = m_CoefQ[n + i] = coefQ[i];
    }
  }
  m_Taps = n;
  m_SampleRate = sampleRate;
  ClearHistory();
}

// ---- block filtering ------------------------------------------------------------------------
// Per sample: the sample enters history slot p; the output is the sum over j = 0..N-1 of
// coefficient slot N - p + j times history slot j, accumulated in order of j; then p moves
// down by one, wrapping to N - 1. Every path below computes exactly that.
//
// Long stretches run eight outputs at a time. Outputs n0 + r + L·N (lane L = 0..7) see the
// same history position, (p0 - r) mod N for position p0 at n0, hence the same coefficient
// order: term j uses coefficient slot s + j, s = (r - p0) mod N, and the sample k steps old
// with k = (s + j) mod N. With the samples laid out as rows T[q][L] = x[n0 - (N - 1) + q +
// L·N], that sample is row r - s + N - 1 - j while s + j < N and row r - s + 2N - 1 - j after
// the history wraps: one broadcast coefficient and one row per term for eight outputs, each
// lane adding its terms in the same order as the scalar loop.

namespace
{
constexpr unsigned int kMaxTaps = cFirFilter::MAX_TAPS;
constexpr unsigned int kRows = 2 * kMaxTaps - 1;

// One stream through the filter: C channels, each a float sequence in and out (two channels
// either in separate arrays or interleaved as complex samples), a ring history (channel c
// at ring[slot·ringStride + c]) and the doubled coefficients.
template <int C, bool SRC_INTERLEAVED, bool DST_INTERLEAVED>
struct FirRun
{
  static constexpr int SS = SRC_INTERLEAVED ? 2 : 1;
  static constexpr int DS = DST_INTERLEAVED ? 2 : 1;
  unsigned int n;
  int* pos;
  float* ring;
  int ringStride;
  const float* coef[C];
  const float* src[C];  // interleaved: src[1] == src[0] + 1
  float* dst[C];        // interleaved: dst[1] == dst[0] + 1
};

template <typename Run>
VANTREL_ALWAYS_INLINE void FirScalar(const Run& run, unsigned int from, unsigned int to)
{
  constexpr int C = sizeof(run.coef) / sizeof(run.coef[0]);
  const int n = static_cast<int>(run.n);
  int p = *run.pos;
  float* ring = run.ring;
  const int rs = run.ringStride;
  for (unsigned int s = from; s < to; ++s)
  {
    for (int c = 0; c < C; ++c)
      ring[p * rs + c] = run.src[c][s * Run::SS];
    float acc[C];
    for (int c = 0; c < C; ++c)
    {
      const float* cf = run.coef[c] + (n - p);
      float a = 0.0f;
      for (int j = 0; j < n; ++j)
        a += cf[j] * ring[j * rs + c];
      acc[c] = a;
    }
    for (int c = 0; c < C; ++c)
      run.dst[c][s * Run::DS] = acc[c];
    if (--p < 0)
      p = n - 1;
  }
  *run.pos = p;
}

// R rows r .. r + R - 1 of one group, all channels: out[c][(r + rho)·8 + L]. Row r + rho
// starts at coefficient slot s + rho; its term j reads lane-buffer row r - s + n - 1 - j, or
// row r - s + 2n - 1 - j once s + rho + j reaches n.
template <int C, int R>
VANTREL_ALWAYS_INLINE void FirRows(unsigned int n, unsigned int r, unsigned int s, const float* const* coef,
                                   const float* const* t, float* const* out)
{
  using dspvec::Load;
  using dspvec::Store;
  VecF8 acc[R][C];
  for (int rho = 0; rho < R; ++rho)
    for (int c = 0; c < C; ++c)
      acc[rho][c] = VecF8{};
  // t[c] + 8·(lo - j) is row d + n - 1 - j, t[c] + 8·(hi - j) row d + 2n - 1 - j.
  const ptrdiff_t lo = static_cast<ptrdiff_t>(r) - static_cast<ptrdiff_t>(s) + n - 1;
  const ptrdiff_t hi = lo + n;
  // Terms before any row of the block wraps round the history.
  const unsigned int wrapFirst = n - s - (R - 1);
  unsigned int j = 0;
  for (; j < wrapFirst; ++j)
  {
    for (int c = 0; c < C; ++c)
    {
      VecF8 x;
      Load(x, t[c] + 8 * (lo - static_cast<ptrdiff_t>(j)));
      for (int rho = 0; rho < R; ++rho)
        acc[rho][c] += x * coef[c][s + rho + j];
    }
  }
  // The rows wrap one after the other (the last row first).
  for (; j < n - s; ++j)
  {
    for (int c = 0; c < C; ++c)
    {
      VecF8 a, b;
      Load(a, t[c] + 8 * (lo - static_cast<ptrdiff_t>(j)));
      Load(b, t[c] + 8 * (hi - static_cast<ptrdiff_t>(j)));
      for (int rho = 0; rho < R; ++rho)
        acc[rho][c] += (s + rho + j < n ? a : b) * coef[c][s + rho + j];
    }
  }
  for (; j < n; ++j)
  {
    for (int c = 0; c < C; ++c)
    {
      VecF8 x;
      Load(x, t[c] + 8 * (hi - static_cast<ptrdiff_t>(j)));
      for (int rho = 0; rho < R; ++rho)
        acc[rho][c] += x * coef[c][s + rho + j];
    }
  }
  for (int rho = 0; rho < R; ++rho)
    for (int c = 0; c < C; ++c)
      Store(out[c] + 8 * (r + rho), acc[rho][c]);
}

// Rows from .. to - 1 (their coefficient starts s = r - from + s0 do not wrap).
template <int C>
VANTREL_ALWAYS_INLINE void FirRowRange(unsigned int n, unsigned int from, unsigned int to, unsigned int s0,
                                       const float* const* coef, const float* const* t, float* const* out)
{
#if defined(__x86_64__)
  constexpr int R = 4;
#else
  constexpr int R = C == 1 ? 4 : 2;
#endif
  unsigned int r = from;
  for (; r + R <= to; r += R)
    FirRows<C, R>(n, r, s0 + (r - from), coef, t, out);
  for (; r < to; ++r)
    FirRows<C, 1>(n, r, s0 + (r - from), coef, t, out);
}

// Eight rows q .. q + 7 of all lanes: lane L reads channel c from row[c][L] (source layout:
// interleaved complex samples, channel 0's pointer only, or one array per channel).
template <typename Run>
VANTREL_ALWAYS_INLINE void FirFillRows8(const float* const (*row)[8], float (*t)[kRows * 8], unsigned int q)
{
  using dspvec::Load;
  using dspvec::Store;
  constexpr int C = sizeof(Run::coef) / sizeof(Run::coef[0]);
  VecF8 v[C][8];
  for (int lane = 0; lane < 8; ++lane)
  {
    if (Run::SS == 2)
    {
      VecF8 a, b;
      Load(a, row[0][lane] + 2 * q);
      Load(b, row[0][lane] + 2 * q + 8);
      dspvec::Deinterleave(a, b, v[0][lane], v[C - 1][lane]);
    }
    else
    {
      for (int c = 0; c < C; ++c)
        Load(v[c][lane], row[c][lane] + q);
    }
  }
  for (int c = 0; c < C; ++c)
  {
    dspvec::Transpose8(v[c][0], v[c][1], v[c][2], v[c][3], v[c][4], v[c][5], v[c][6], v[c][7]);
    for (int e = 0; e < 8; ++e)
      Store(t[c] + 8 * (q + e), v[c][e]);
  }
}

// Outputs rr .. rr + 7 of all lanes (all valid): lane L's go to block index n0 + rr + L·n.
template <typename Run>
VANTREL_ALWAYS_INLINE void FirStoreOutputs8(const Run& run, float (*o)[kMaxTaps * 8], unsigned int n, unsigned int n0,
                                            unsigned int rr)
{
  using dspvec::Load;
  using dspvec::Store;
  constexpr int C = sizeof(run.coef) / sizeof(run.coef[0]);
  VecF8 v[C][8];
  for (int c = 0; c < C; ++c)
  {
    for (int e = 0; e < 8; ++e)
      Load(v[c][e], o[c] + 8 * (rr + e));
    dspvec::Transpose8(v[c][0], v[c][1], v[c][2], v[c][3], v[c][4], v[c][5], v[c][6], v[c][7]);
  }
  for (int lane = 0; lane < 8; ++lane)
  {
    const size_t idx = n0 + rr + static_cast<size_t>(lane) * n;
    if (Run::DS == 2)
    {
      VecF8 lo, hi;
      dspvec::Interleave(v[0][lane], v[C - 1][lane], lo, hi);
      Store(run.dst[0] + 2 * idx, lo);
      Store(run.dst[0] + 2 * idx + 8, hi);
    }
    else
    {
      for (int c = 0; c < C; ++c)
        Store(run.dst[c] + idx, v[c][lane]);
    }
  }
}

// Runs groups of up to 8N outputs from block index `from` while at least 2N samples remain;
// returns where the scalar loop takes over and leaves the ring and the position as the
// scalar loop would have left them.
template <typename Run>
VANTREL_ALWAYS_INLINE unsigned int FirVector(const Run& run, unsigned int from, unsigned int count)
{
  constexpr int C = sizeof(run.coef) / sizeof(run.coef[0]);
  const unsigned int n = run.n;
  alignas(32) float t[C][kRows * 8];
  alignas(32) float o[C][kMaxTaps * 8];
  float pre[C][kMaxTaps];   // the n - 1 samples before the group
  float tail[C][kMaxTaps];  // the n samples before the end of the last group
  // Lane 0's rows in the source layout (interleaved complex: one array of pairs).
  float head[Run::SS == 2 ? 1 : C][Run::SS * (2 * kMaxTaps + 7)];
  // Before the first group, at position p, the history holds sample n0 - k in slot
  // (p + k) mod n. Every group is a whole number of periods of n samples except the last, so
  // all groups start at that position.
  const unsigned int p0 = static_cast<unsigned int>(*run.pos);
  for (int c = 0; c < C; ++c)
    for (unsigned int k = 1; k < n; ++k)
      pre[c][n - 1 - k] = run.ring[((p0 + k) % n) * run.ringStride + c];

  const float* tc[C];
  float* oc[C];
  for (int c = 0; c < C; ++c)
  {
    tc[c] = t[c];
    oc[c] = o[c];
  }
  unsigned int n0 = from;
  while (count - n0 >= 2 * n)
  {
    const unsigned int used = std::min(8 * n, count - n0);
    const unsigned int end = n0 + used;
    // Lane L's rows are samples first[L] + q, q = 0 .. 2n - 2. Lane 0 starts n - 1 samples
    // before the group: its rows come from a copy that joins those samples to the block.
    // Rows past the group's end feed only outputs past it (never written); rows past the
    // block's end are zeros.
    int64_t first[8];
    const float* row[C][8];
    for (int lane = 0; lane < 8; ++lane)
      first[lane] = static_cast<int64_t>(n0) - (n - 1) + static_cast<int64_t>(lane) * n;
    for (unsigned int q = 0; q < 2 * n + 7; ++q)
    {
      const int64_t at = first[0] + q;
      for (int c = 0; c < C; ++c)
      {
        const float v = at < static_cast<int64_t>(n0) ? pre[c][q]
                        : at < static_cast<int64_t>(count) ? run.src[c][at * Run::SS] : 0.0f;
        head[Run::SS == 2 ? 0 : c][Run::SS * q + (Run::SS == 2 ? c : 0)] = v;
      }
    }
    unsigned int readable = 2 * n - 1;
    for (int lane = 0; lane < 8; ++lane)
    {
      for (int c = 0; c < C; ++c)
        row[c][lane] = lane == 0 ? head[Run::SS == 2 ? 0 : c] : run.src[c] + first[lane] * Run::SS;
      if (lane > 0)
        readable = std::min<unsigned int>(readable, static_cast<unsigned int>(
                                                        std::max<int64_t>(0, static_cast<int64_t>(count) - first[lane])));
    }
    const unsigned int vecEnd = readable / 8 * 8;
    for (unsigned int q = 0; q < vecEnd; q += 8)
      FirFillRows8<Run>(row, t, q);
    for (int c = 0; c < C; ++c)
      for (int lane = 0; lane < 8; ++lane)
        for (unsigned int q = vecEnd; q < 2 * n - 1; ++q)
        {
          const int64_t at = first[lane] + q;
          t[c][8 * q + lane] = lane == 0 ? head[Run::SS == 2 ? 0 : c][Run::SS * q + (Run::SS == 2 ? c : 0)]
                               : at < static_cast<int64_t>(count) ? run.src[c][at * Run::SS] : 0.0f;
        }

    // Output n0 + r sees the history position (p0 - r) mod n, hence coefficient slots from
    // (r - p0) mod n on: rows below p0 start at r - p0 + n, the others at r - p0.
    FirRowRange<C>(n, 0, p0, n - p0, run.coef, tc, oc);
    FirRowRange<C>(n, p0, n, 0, run.coef, tc, oc);

    // Keep the last n input samples before writing any output (the paths may run in place):
    // sample n0 + a sits in lane L at row a - L·n + n - 1; walk them from a = used - n.
    {
      const unsigned int a0 = used - n;
      const unsigned int lane0 = a0 / n;
      for (int c = 0; c < C; ++c)
      {
        unsigned int lane = lane0, q = a0 - lane0 * n + n - 1;
        for (unsigned int k = 0; k < n; ++k)
        {
          tail[c][k] = t[c][8 * q + lane];
          if (++q > 2 * n - 2)
          {
            ++lane;
            q -= n;
          }
        }
      }
    }
    // Outputs: eight rows at a time where all lanes are in the group, the rest one by one.
    unsigned int rowsAll = used >= 7 * n ? std::min(n, used - 7 * n) : 0;
    rowsAll = rowsAll / 8 * 8;
    for (unsigned int rr = 0; rr < rowsAll; rr += 8)
      FirStoreOutputs8(run, o, n, n0, rr);
    for (int c = 0; c < C; ++c)
    {
      float* dst = run.dst[c];
      for (int lane = 0; lane < 8; ++lane)
        for (unsigned int rr = rowsAll; rr < n; ++rr)
        {
          const unsigned int idx = rr + lane * n;
          if (idx < used)
            dst[(n0 + idx) * Run::DS] = o[c][8 * rr + lane];
        }
      for (unsigned int k = 0; k + 1 < n; ++k)
        pre[c][k] = tail[c][k + 1];
    }
    n0 = end;
  }
  if (n0 != from)
  {
    // The history as the scalar loop leaves it: slot (p + k) mod n holds the sample k
    // steps before the end, k = 1..n.
    const int p = static_cast<int>((p0 + n - (n0 - from) % n) % n);
    for (int c = 0; c < C; ++c)
      for (unsigned int k = 1; k <= n; ++k)
        run.ring[((p + k) % n) * run.ringStride + c] = tail[c][n - k];
    *run.pos = p;
  }
  return n0;
}

using FirReal = FirRun<1, false, false>;
using FirComplex = FirRun<2, true, true>;
using FirRealToComplex = FirRun<2, false, true>;
using FirPaired = FirRun<2, false, false>;

VANTREL_SIMD_CLONES unsigned int FirVectorReal(const FirReal& run, unsigned int from, unsigned int count)
{
  return FirVector(run, from, count);
}
VANTREL_SIMD_CLONES unsigned int FirVectorComplex(const FirComplex& run, unsigned int from, unsigned int count)
{
  return FirVector(run, from, count);
}
VANTREL_SIMD_CLONES unsigned int FirVectorRealToComplex(const FirRealToComplex& run, unsigned int from,
                                                        unsigned int count)
{
  return FirVector(run, from, count);
}
VANTREL_SIMD_CLONES unsigned int FirVectorPaired(const FirPaired& run, unsigned int from, unsigned int count)
{
  return FirVector(run, from, count);
}
unsigned int FirVectorRun(const FirReal& run, unsigned int from, unsigned int count)
{
  return FirVectorReal(run, from, count);
}
unsigned int FirVectorRun(const FirComplex& run, unsigned int from, unsigned int count)
{
  return FirVectorComplex(run, from, count);
}
unsigned int FirVectorRun(const FirRealToComplex& run, unsigned int from, unsigned int count)
{
  return FirVectorRealToComplex(run, from, count);
}
unsigned int FirVectorRun(const FirPaired& run, unsigned int from, unsigned int count)
{
  return FirVectorPaired(run, from, count);
}

// Eight-lane groups while they pay, scalar for the rest.
template <typename Run>
void FirProcess(const Run& run, unsigned int count)
{
  unsigned int s = 0;
  if (run.n >= 2 && count >= 2 * run.n)
    s = FirVectorRun(run, 0, count);
  FirScalar(run, s, count);
}
}  // namespace

void cFirFilter::Process(float* data, unsigned int count)
{
  FirProcess(FirReal{m_Taps, &m_Pos, m_History, 1, {m_Coef}, {data}, {data}}, count);
}

void cFirFilter::Process(ComplexType* data, unsigned int count)
{
  Process(static_cast<const ComplexType*>(data), data, count);
}

void cFirFilter::Process(const ComplexType* in, ComplexType* out, unsigned int count)
{
  if (count == 0)
    return;
  FirProcess(FirComplex{m_Taps, &m_Pos, &m_CHistory[0].re, 2, {m_CoefI, m_CoefQ}, {&in[0].re, &in[0].im},
                        {&out[0].re, &out[0].im}},
             count);
}

void cFirFilter::Process(const float* in, ComplexType* out, unsigned int count)
{
  if (count == 0)
    return;
  FirProcess(FirRealToComplex{m_Taps, &m_Pos, &m_CHistory[0].re, 2, {m_CoefI, m_CoefQ}, {in, in},
                              {&out[0].re, &out[0].im}},
             count);
}

void cFirFilter::ProcessTwo(float* a, float* b, unsigned int count)
{
  FirProcess(FirPaired{m_Taps, &m_Pos, &m_CHistory[0].re, 2, {m_CoefI, m_CoefQ}, {a, b}, {a, b}}, count);
}
