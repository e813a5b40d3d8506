#include "DownsampleFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DspVector.h"

namespace
{
// sin(πx)/(πx): the sine in single precision of the single-precision product πx, the
// division in double precision. At 0 (a cut-off of 0) the limit 1.
double Sinc(double x)
{
  const float px = static_cast<float>(M_PI * x);
  if (px == 0.0f)
    return 1.0;
  return static_cast<double>(std::sin(px)) / static_cast<double>(px);
}
}  // namespace

cDownsampleFilter::cDownsampleFilter(unsigned int order, double cutoff, double downsample, bool integer)
  : m_Downsample(downsample), m_DownsampleInt(0), m_PosInt(0), m_PosFrac(0.0f), m_Coef(nullptr),
    m_Order(order), m_State(nullptr), m_CState(nullptr), m_Lanes(nullptr), m_LaneGroups(0),
    m_LaneRows(0), m_Edge(nullptr)
{
  if (integer)
  {
    // Nearest whole number, ties to even; a ratio that rounds below 1 (or is not a number)
    // decimates by 1, one that exceeds the counter's range by the largest count there is.
    const double r = std::nearbyint(downsample);
    if (!(r >= 1.0))
      m_DownsampleInt = 1;
    else if (r >= 4294967295.0)
      m_DownsampleInt = 4294967295u;
    else
      m_DownsampleInt = static_cast<uint32_t>(r);
  }
  else if (!(static_cast<float>(downsample) > 0.0f) || !std::isfinite(static_cast<float>(downsample)))
  {
    // A fractional ratio that is not a positive finite float would never advance the
    // output position: such an object passes the rate through (ratio 1).
    m_Downsample = 1.0;
  }

  m_Coef = new float[order + 2]();
  m_CState = new ComplexType[order == 0 ? 1 : order]();
  m_State = new float[order == 0 ? 1 : order]();
  if (m_DownsampleInt != 0)
  {
    // Each lane's rows overlap the next lane's by `order` samples; long enough lanes keep
    // that overhead near a quarter.
    const uint64_t d = m_DownsampleInt;
    uint64_t groups = std::max<uint64_t>(16, (4 * static_cast<uint64_t>(order) + d - 1) / d);
    groups = (groups + 3) & ~uint64_t(3);
    if ((groups - 1) * d + order <= MAX_LANE_ROWS)
    {
      m_LaneGroups = static_cast<uint32_t>(groups);
      m_LaneRows = static_cast<uint32_t>((groups - 1) * d + order);
      // Two channels of rows, then two channels of outputs per lane and group.
      m_Lanes = new float[2 * 8 * (static_cast<size_t>(m_LaneRows) + m_LaneGroups)]();
    }
  }
  else
  {
    m_Edge = new float[2 * static_cast<size_t>(order) + 16]();
  }

  // Lanczos-windowed sinc, t = 2k + 1 - order for k = 1..order, normalised to unit gain at
  // 0 Hz (the sum is formed from the unrounded taps).
  double sum = 0.0;
  for (unsigned int k = 1; k <= order; ++k)
  {
    const double t = 2.0 * k + 1.0 - static_cast<double>(order);
    const double tap = t == 0.0 ? 1.0 : Sinc(cutoff * t) * Sinc(t / (static_cast<double>(order) + 1.0));
    sum += tap;
  }
  for (unsigned int k = 1; k <= order; ++k)
  {
    const double t = 2.0 * k + 1.0 - static_cast<double>(order);
    const double tap = t == 0.0 ? 1.0 : Sinc(cutoff * t) * Sinc(t / (static_cast<double>(order) + 1.0));
    m_Coef[k] = static_cast<float>(tap / sum);
  }
}

cDownsampleFilter::~cDownsampleFilter()
{
  delete[] m_Coef;
  delete[] m_CState;
  delete[] m_State;
  delete[] m_Lanes;
  delete[] m_Edge;
}

void cDownsampleFilter::Reset()
{
  m_PosInt = 0;
  m_PosFrac = 0.0f;
  std::memset(m_State, 0, (m_Order == 0 ? 1 : m_Order) * sizeof(float));
  std::memset(m_CState, 0, (m_Order == 0 ? 1 : m_Order) * sizeof(ComplexType));
}

namespace
{
// ---- whole-number decimation, vectorised ---------------------------------------------------
// The outputs of one pass are dealt to eight lanes, lane L taking `groups` consecutive
// outputs. Row s of the lane buffer holds, in lane L, the input sample s steps after the first
// sample that lane's first output needs; output g of every lane then reads rows
// g·D + order - k for k = 1..order, the same rows for all eight lanes, so one vector
// multiply-add per tap serves eight outputs, each summing its taps in order of k.
struct WholeJob
{
  const float* coef;   // kernel, taps in 1..order
  unsigned int order;
  uint64_t d;          // decimation factor
  uint64_t pos;        // input index of the first output
  uint64_t outputs;    // outputs of this call
  const float* hist;   // `order` samples before the block (channels interleaved)
  const float* in;     // the block (channels interleaved)
  uint64_t count;      // input samples in the block
  float* out;          // outputs (channels interleaved)
  float* lanes;        // rows × 8 floats per channel
  uint64_t laneRows;
  uint64_t maxGroups;
};

// Rows s .. s + 7 of all eight lanes from the block (every sample lies in it): lane L reads
// in[start[L] + s ..] (C channels interleaved); row s + e, channel c, lane L is written at
// dst[c·plane + 8·e + L].
template <int C>
VANTREL_ALWAYS_INLINE void FillRows8(const float* in, const int64_t* start, uint64_t s, float* dst, size_t plane);

template <>
VANTREL_ALWAYS_INLINE void FillRows8<1>(const float* in, const int64_t* start, uint64_t s, float* dst, size_t)
{
  using dspvec::Load;
  using dspvec::Store;
  VecF8 r0, r1, r2, r3, r4, r5, r6, r7;
  Load(r0, in + start[0] + s);
  Load(r1, in + start[1] + s);
  Load(r2, in + start[2] + s);
  Load(r3, in + start[3] + s);
  Load(r4, in + start[4] + s);
  Load(r5, in + start[5] + s);
  Load(r6, in + start[6] + s);
  Load(r7, in + start[7] + s);
  dspvec::Transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
  Store(dst + 0, r0);
  Store(dst + 8, r1);
  Store(dst + 16, r2);
  Store(dst + 24, r3);
  Store(dst + 32, r4);
  Store(dst + 40, r5);
  Store(dst + 48, r6);
  Store(dst + 56, r7);
}

template <>
VANTREL_ALWAYS_INLINE void FillRows8<2>(const float* in, const int64_t* start, uint64_t s, float* dst, size_t plane)
{
  using dspvec::Load;
  using dspvec::Store;
  VecF8 re0, re1, re2, re3, re4, re5, re6, re7, im0, im1, im2, im3, im4, im5, im6, im7;
#define VANTREL_SPLIT_LANE(n)                        \
  {                                                  \
    VecF8 a, b;                                      \
    Load(a, in + 2 * (start[n] + s));                \
    Load(b, in + 2 * (start[n] + s) + 8);            \
    dspvec::Deinterleave(a, b, re##n, im##n);        \
  }
  VANTREL_SPLIT_LANE(0)
  VANTREL_SPLIT_LANE(1)
  VANTREL_SPLIT_LANE(2)
  VANTREL_SPLIT_LANE(3)
  VANTREL_SPLIT_LANE(4)
  VANTREL_SPLIT_LANE(5)
  VANTREL_SPLIT_LANE(6)
  VANTREL_SPLIT_LANE(7)
#undef VANTREL_SPLIT_LANE
  dspvec::Transpose8(re0, re1, re2, re3, re4, re5, re6, re7);
  Store(dst + 0, re0);
  Store(dst + 8, re1);
  Store(dst + 16, re2);
  Store(dst + 24, re3);
  Store(dst + 32, re4);
  Store(dst + 40, re5);
  Store(dst + 48, re6);
  Store(dst + 56, re7);
  dspvec::Transpose8(im0, im1, im2, im3, im4, im5, im6, im7);
  float* dq = dst + plane;
  Store(dq + 0, im0);
  Store(dq + 8, im1);
  Store(dq + 16, im2);
  Store(dq + 24, im3);
  Store(dq + 32, im4);
  Store(dq + 40, im5);
  Store(dq + 48, im6);
  Store(dq + 56, im7);
}

// U outputs g .. g + U - 1 of every lane: sum of c[k] times rows g·D + order - k.
template <int C, int U, typename Emit>
VANTREL_ALWAYS_INLINE void WholeOutputs(const WholeJob& job, uint64_t g, size_t plane, Emit& emit)
{
  using dspvec::Load;
  VecF8 acc[U][C];
  for (int u = 0; u < U; ++u)
    for (int c = 0; c < C; ++c)
      acc[u][c] = VecF8{};
  const size_t step = 8 * job.d;
  const float* x = job.lanes + 8 * (g * job.d + job.order - 1);
  for (unsigned int k = 1; k <= job.order; ++k, x -= 8)
  {
    const float ck = job.coef[k];
    for (int u = 0; u < U; ++u)
      for (int c = 0; c < C; ++c)
      {
        VecF8 v;
        Load(v, x + u * step + c * plane);
        acc[u][c] += v * ck;
      }
  }
  for (int u = 0; u < U; ++u)
    emit(acc[u], g + u);
}

// Lane L's output g of this pass is output base + L·groups + g of the call.
template <int C>
VANTREL_ALWAYS_INLINE void WholeWriteOut(const WholeJob& job, const float* stage, uint64_t base, uint64_t groups)
{
  using dspvec::Load;
  using dspvec::Store;
  uint64_t g = 0;
  // Eight outputs of every lane at once while the last lane's are all wanted.
  for (; g + 8 <= groups && base + 7 * groups + g + 8 <= job.outputs; g += 8)
  {
    VecF8 v[C][8];
    for (int c = 0; c < C; ++c)
    {
      for (int e = 0; e < 8; ++e)
        Load(v[c][e], stage + 8 * ((g + e) * C + c));
      dspvec::Transpose8(v[c][0], v[c][1], v[c][2], v[c][3], v[c][4], v[c][5], v[c][6], v[c][7]);
    }
    for (int lane = 0; lane < 8; ++lane)
    {
      float* dst = job.out + (base + lane * groups + g) * C;
      if (C == 2)
      {
        VecF8 lo, hi;
        dspvec::Interleave(v[0][lane], v[C - 1][lane], lo, hi);
        Store(dst, lo);
        Store(dst + 8, hi);
      }
      else
      {
        Store(dst, v[0][lane]);
      }
    }
  }
  for (; g < groups; ++g)
    for (int lane = 0; lane < 8; ++lane)
    {
      const uint64_t idx = base + lane * groups + g;
      if (idx < job.outputs)
        for (int c = 0; c < C; ++c)
          job.out[idx * C + c] = stage[8 * (g * C + c) + lane];
    }
}

template <int C>
VANTREL_ALWAYS_INLINE void WholeKernel(const WholeJob& job)
{
  using dspvec::Load;
  using dspvec::Store;
  const unsigned int order = job.order;
  const uint64_t d = job.d;
  const size_t plane = 8 * job.laneRows;
  for (uint64_t base = 0; base < job.outputs; )
  {
    const uint64_t rem = job.outputs - base;
    const uint64_t groups = std::min(job.maxGroups, (rem + 7) / 8);
    const uint64_t rows = (groups - 1) * d + order;

    // Fill the rows: history before the block, the block, zeros after it (lanes past the
    // last output compute on zeros and are not written). Where all eight lanes read from the
    // block, eight rows at a time are loaded lane by lane and transposed.
    int64_t start[8];
    uint64_t common0 = 0, common1 = rows;
    for (int lane = 0; lane < 8; ++lane)
    {
      start[lane] = static_cast<int64_t>(job.pos + (base + lane * groups) * d) - order;
      const int64_t lo = std::max<int64_t>(0, -start[lane]);
      const int64_t hi = std::max<int64_t>(lo, std::min<int64_t>(rows, static_cast<int64_t>(job.count) - start[lane]));
      common0 = std::max<uint64_t>(common0, lo);
      common1 = std::min<uint64_t>(common1, hi);
    }
    if (common1 < common0)
      common1 = common0;
    const uint64_t vecEnd = common0 + (common1 - common0) / 8 * 8;
    auto fillScalar = [&](int lane, uint64_t from, uint64_t to) {
      float* dst = job.lanes + lane;
      for (uint64_t s = from; s < to; ++s)
      {
        const int64_t j = start[lane] + static_cast<int64_t>(s);
        for (int c = 0; c < C; ++c)
        {
          float v;
          if (j < 0)
            v = job.hist[(order + j) * C + c];
          else if (static_cast<uint64_t>(j) < job.count)
            v = job.in[j * C + c];
          else
            v = 0.0f;
          dst[c * plane + 8 * s] = v;
        }
      }
    };
    for (int lane = 0; lane < 8; ++lane)
    {
      fillScalar(lane, 0, common0);
      fillScalar(lane, vecEnd, rows);
    }
    for (uint64_t s = common0; s < vecEnd; s += 8)
      FillRows8<C>(job.in, start, s, job.lanes + 8 * s, plane);

    // Outputs go to a staging area first (group g, channel c at stage + 8·(g·C + c)) and
    // leave it transposed, eight consecutive outputs of a lane at a time.
    float* stage = job.lanes + 2 * plane;
    auto emit = [&](const VecF8* acc, uint64_t g) {
      for (int c = 0; c < C; ++c)
        Store(stage + 8 * (g * C + c), acc[c]);
    };
    // Several outputs per lane at a time: enough independent sums to cover the adder's
    // latency (with C = 2 each output is two sums).
    constexpr int U = C == 1 ? 4 : 4;
    uint64_t g = 0;
    for (; g + U <= groups; g += U)
      WholeOutputs<C, U>(job, g, plane, emit);
    for (; g < groups; ++g)
      WholeOutputs<C, 1>(job, g, plane, emit);
    WholeWriteOut<C>(job, stage, base, groups);
    base += 8 * groups;
  }
}

VANTREL_SIMD_CLONES void WholeReal(const WholeJob& job)
{
  WholeKernel<1>(job);
}

VANTREL_SIMD_CLONES void WholeComplex(const WholeJob& job)
{
  WholeKernel<2>(job);
}

// ---- fractional resampling, vectorised -----------------------------------------------------
// Eight consecutive outputs form one vector: lane L holds output j + L at its own input
// index i and offset f. Each lane's samples x[i - m] are read as a row of eight, and eight
// rows are transposed so that one vector holds the same tap m of all eight outputs; each lane
// then adds ((1 - f)·c[m] + f·c[m + 1])·x[i - m] in order of m.
struct FracJob
{
  const float* coef;   // order + 2 entries
  unsigned int order;
  float ratio;
  float pos;           // position of output 0
  const float* in;
  const float* edgeIn; // edgeIn[t] = in[t] for t < order + 8, history below it, zeros below that
  unsigned int count;
  float* out;
};

// One group of eight outputs: its offsets and the rows of its samples.
struct FracGroup
{
  VecF8 f, g, acc;
  const float* q[8];  // q[L] + 7 points at x[i] of lane L
};

VANTREL_ALWAYS_INLINE void FracSetup(const FracJob& job, uint32_t j, FracGroup& grp)
{
  using dspvec::Load;
  using dspvec::Splat;
  using dspvec::Store;
  VecF8 laneIndex, one, jv;
  dspvec::LaneIndex(laneIndex);
  Splat(one, 1.0f);
  Splat(jv, static_cast<float>(j));
  // p = p0 + j·R per lane (j + L exact in a float, the caller keeps j below 2^24).
  const VecF8 p = (jv + laneIndex) * job.ratio + job.pos;
  float pf[8], ff[8];
  Store(pf, p);
  for (int lane = 0; lane < 8; ++lane)
  {
    const uint32_t i = static_cast<uint32_t>(pf[lane]);
    ff[lane] = pf[lane] - static_cast<float>(i);
    grp.q[lane] = (i >= job.order + 8 ? job.in : job.edgeIn) + i - 7;
  }
  Load(grp.f, ff);
  grp.g = one - grp.f;
  grp.acc = VecF8{};
}

// Taps mb .. mb + 7 of one group (all of them lie within the kernel). The transposed rows
// go through a small buffer, which leaves the registers to the sum and the kernel terms.
VANTREL_ALWAYS_INLINE void FracTaps8(const float* c, unsigned int mb, const FracGroup& grp, VecF8& accOut,
                                     VecF8* t)
{
  {
    VecF8 r0, r1, r2, r3, r4, r5, r6, r7;
    dspvec::LoadTransposed8(grp.q, -static_cast<ptrdiff_t>(mb), r0, r1, r2, r3, r4, r5, r6, r7);
    // Tap mb of all eight outputs is r7, tap mb + 1 is r6, ... tap mb + 7 is r0.
    t[0] = r7;
    t[1] = r6;
    t[2] = r5;
    t[3] = r4;
    t[4] = r3;
    t[5] = r2;
    t[6] = r1;
    t[7] = r0;
  }
  const float* cm = c + mb;
  const VecF8 f = grp.f, g = grp.g;
  VecF8 acc = accOut;
  for (int e = 0; e < 8; ++e)
    acc += (g * cm[e] + f * cm[e + 1]) * t[e];
  accOut = acc;
}

// The last taps mb .. order (fewer than eight).
VANTREL_ALWAYS_INLINE void FracTapsTail(const float* c, unsigned int mb, unsigned int order, FracGroup& grp)
{
  using dspvec::Load;
  VecF8 r[8];
  for (int lane = 0; lane < 8; ++lane)
    Load(r[lane], grp.q[lane] - mb);
  dspvec::Transpose8(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
  for (unsigned int m = mb; m <= order; ++m)
    grp.acc += (grp.g * c[m] + grp.f * c[m + 1]) * r[mb + 7 - m];
}

// Returns the number of outputs written: whole groups of eight while the last lane's input
// index lies in the block. Two groups run side by side, so that two independent sums hide
// the adder's latency.
VANTREL_SIMD_CLONES uint32_t FracReal(const FracJob& job)
{
  const unsigned int order = job.order;
  const float* c = job.coef;
  const double count = job.count;
  // Position of output j, as the scalar loop computes it.
  auto position = [&](uint32_t j) { return job.pos + static_cast<float>(j) * job.ratio; };
  uint32_t j = 0;
  const uint32_t limit = (1u << 24) - 16;
  for (; j <= limit && static_cast<double>(position(j + 15)) < count; j += 16)
  {
    FracGroup a, b;
    FracSetup(job, j, a);
    FracSetup(job, j + 8, b);
    // The sums live in locals so that they stay in registers through the tap loop.
    VecF8 accA = VecF8{}, accB = VecF8{};
    VecF8 ta[8], tb[8];
    unsigned int mb = 0;
    for (; mb + 7 <= order; mb += 8)
    {
      FracTaps8(c, mb, a, accA, ta);
      FracTaps8(c, mb, b, accB, tb);
    }
    a.acc = accA;
    b.acc = accB;
    if (mb <= order)
    {
      FracTapsTail(c, mb, order, a);
      FracTapsTail(c, mb, order, b);
    }
    dspvec::Store(job.out + j, a.acc);
    dspvec::Store(job.out + j + 8, b.acc);
  }
  if (j <= limit && static_cast<double>(position(j + 7)) < count)
  {
    FracGroup a;
    FracSetup(job, j, a);
    VecF8 accA = VecF8{};
    VecF8 ta[8];
    unsigned int mb = 0;
    for (; mb + 7 <= order; mb += 8)
      FracTaps8(c, mb, a, accA, ta);
    a.acc = accA;
    if (mb <= order)
      FracTapsTail(c, mb, order, a);
    dspvec::Store(job.out + j, a.acc);
    j += 8;
  }
  return j;
}
}  // namespace

unsigned int cDownsampleFilter::Process(const float* in, float* out, unsigned int count)
{
  return ProcessChannels<1>(in, out, count, m_State);
}

unsigned int cDownsampleFilter::Process(const ComplexType* in, ComplexType* out, unsigned int count)
{
  return ProcessChannels<2>(&in[0].re, &out[0].re, count, &m_CState[0].re);
}

// Both operations: C = 1 real samples, C = 2 complex samples as interleaved floats (both parts
// with the same kernel). `history` holds the last `order` samples, oldest first.
template <int C>
unsigned int cDownsampleFilter::ProcessChannels(const float* in, float* out, unsigned int count, float* history)
{
  const unsigned int order = m_Order;
  const float* c = m_Coef;
  // Channel ch of sample j of the stream relative to the block start; negative j from the
  // history.
  auto x = [&](int64_t j, int ch) -> float { return j < 0 ? history[(order + j) * C + ch] : in[j * C + ch]; };
  unsigned int produced = 0;
  if (m_DownsampleInt != 0)
  {
    const uint64_t d = m_DownsampleInt;
    uint64_t p = m_PosInt;
    if (m_Lanes != nullptr)
    {
      const uint64_t outputs = p < count ? (count - 1 - p) / d + 1 : 0;
      if (outputs > 0)
      {
        const WholeJob job{c, order, d, p, outputs, history, in, count, out, m_Lanes, m_LaneRows, m_LaneGroups};
        if (C == 1)
          WholeReal(job);
        else
          WholeComplex(job);
      }
      produced = static_cast<unsigned int>(outputs);
      p += outputs * d;
    }
    else
    {
      // Decimators too long for the lane buffer: output by output.
      for (; p < count; p += d, ++produced)
        for (int ch = 0; ch < C; ++ch)
        {
          float y = 0.0f;
          for (unsigned int k = 1; k <= order; ++k)
            y += c[k] * x(static_cast<int64_t>(p) - k, ch);
          out[produced * C + ch] = y;
        }
    }
    m_PosInt = static_cast<uint32_t>(p - count);
  }
  else
  {
    const float r = static_cast<float>(m_Downsample);
    const float p0 = m_PosFrac;
    uint32_t j = 0;
    if (C == 1)
    {
      // The history joined to the start of the block, with room for the vector rows to read
      // a few samples below the oldest one.
      const unsigned int head = std::min(count, order + 8);
      float* edgeIn = m_Edge + 8 + order;
      std::memcpy(m_Edge + 8, history, order * sizeof(float));
      std::memcpy(edgeIn, in, head * sizeof(float));
      j = FracReal(FracJob{c, order, r, p0, in, edgeIn, count, out});
    }
    // The rest output by output (complex samples, which no caller in the receiver resamples,
    // all of them).
    float p;
    for (;; ++j)
    {
      p = p0 + static_cast<float>(j) * r;
      if (static_cast<double>(p) >= static_cast<double>(count))
        break;
      const uint32_t i = static_cast<uint32_t>(p);
      const float f = p - static_cast<float>(i);
      const float g = 1.0f - f;
      float y[C] = {};
      for (unsigned int m = 0; m <= order; ++m)
      {
        const float k = g * c[m] + f * c[m + 1];
        for (int ch = 0; ch < C; ++ch)
          y[ch] += k * x(static_cast<int64_t>(i) - m, ch);
      }
      for (int ch = 0; ch < C; ++ch)
        out[j * C + ch] = y[ch];
    }
    produced = j;
    const float rest = p - static_cast<float>(count);
    m_PosFrac = rest > 0.0f ? rest : 0.0f;
  }
  // Keep the last `order` input samples, oldest first.
  const size_t keep = static_cast<size_t>(order) * C;
  if (count >= order)
  {
    std::memcpy(history, in + static_cast<size_t>(count - order) * C, keep * sizeof(float));
  }
  else
  {
    const size_t n = static_cast<size_t>(count) * C;
    std::memmove(history, history + n, (keep - n) * sizeof(float));
    std::memcpy(history + (keep - n), in, n * sizeof(float));
  }
  return produced;
}
