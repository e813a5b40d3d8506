#include "ChannelFilter.h"

#include <algorithm>
#include <cstring>

#include "DspVector.h"

namespace
{
// Minimax design, 41 taps (symmetric; h[0] the centre): pass band to 0.28 of the rate (0.003 dB
// ripple), stop band from 0.38 (71 dB).
const float TAPS[] = {0.660342912f,    0.276906689f,    -0.130993496f,    -0.00594333346f,
                      0.0644839976f,   -0.0436344007f,  -0.00491633181f,  0.0300791423f,
                      -0.0198211023f,  -0.00353710485f, 0.0148455424f,    -0.00897814439f,
                      -0.00215907452f, 0.00675436932f,  -0.00363230013f,  -0.00106173329f,
                      0.00256365523f,  -0.00117344948f, -0.000352442192f, 0.000731346869f,
                      -0.000189954162f};
constexpr unsigned int HALF = sizeof(TAPS) / sizeof(TAPS[0]) - 1;  // 20
static_assert(HALF == cChannelFilter::DELAY, "the delay is the centre of the taps");

constexpr unsigned int TAP_COUNT = 2 * HALF + 1;  // 41
// The taps by their place modulo four (PASSES passes over a window), each pass's taps in
// PASS_FLOATS floats, zeros after them.
constexpr unsigned int PASSES = 4;
constexpr unsigned int PASS_FLOATS = 12;
static_assert((TAP_COUNT + PASSES - 1) / PASSES <= PASS_FLOATS, "a pass's taps fit");

constexpr unsigned int TapIndex(unsigned int t) { return t % PASSES * PASS_FLOATS + t / PASSES; }

// One tap (lane L of w) on four outputs: y += w · x, the four samples from x[0]; x[0] steps
// on to the pass's next tap, four samples later (the load then advances its own address).
template <int L>
VANTREL_ALWAYS_INLINE void TapStep(Lanes4::Vec& yr, Lanes4::Vec& yi, const float* (&x)[1],
                                   Lanes4::Vec w)
{
  using namespace Lanes4;
  Vec xr, xi;
  LoadComplex(x[0], xr, xi);
  x[0] += 2 * PASSES;
  dspvec::PinWindows<1>(x);
  yr = MulAddLane<L>(yr, xr, w);
  yi = MulAddLane<L>(yi, xi, w);
}

// The pass over taps P, P + 4, P + 8 ... of the window from `window`.
template <unsigned int P>
VANTREL_ALWAYS_INLINE void Pass(Lanes4::Vec& yr, Lanes4::Vec& yi, const float* window,
                                const float* taps)
{
  using namespace Lanes4;
  constexpr unsigned int COUNT = (TAP_COUNT - P + PASSES - 1) / PASSES;
  const float* x[1] = {window + 2 * P};
  const float* t = taps + P * PASS_FLOATS;
  for (unsigned int c = 0; c + 4 <= COUNT; c += 4)
  {
    const Vec w = Load(t + c);
    TapStep<0>(yr, yi, x, w);
    TapStep<1>(yr, yi, x, w);
    TapStep<2>(yr, yi, x, w);
    TapStep<3>(yr, yi, x, w);
  }
  if constexpr (COUNT % 4 != 0)
  {
    const Vec w = Load(t + COUNT / 4 * 4);
    TapStep<0>(yr, yi, x, w);
    if constexpr (COUNT % 4 >= 2)
      TapStep<1>(yr, yi, x, w);
    if constexpr (COUNT % 4 >= 3)
      TapStep<2>(yr, yi, x, w);
  }
}

// n outputs of the filter: output i's window is the TAP_COUNT samples from window + 2·i (taps
// oldest first, laid out by TapIndex). Four outputs at a time: their real and imaginary parts
// are four lanes each, and every tap is taken by its lane.
VANTREL_FMA_CLONES void FilterOutputs(const float* taps, const float* window, unsigned int n,
                                      float* out)
{
  using namespace Lanes4;
  static_assert(PASSES == 4, "four passes");
  unsigned int i = 0;
  for (; i + 4 <= n; i += 4)
  {
    const float* x = window + 2 * i;
    Vec yr = Splat(0.0f), yi = Splat(0.0f);
    Pass<0>(yr, yi, x, taps);
    Pass<1>(yr, yi, x, taps);
    Pass<2>(yr, yi, x, taps);
    Pass<3>(yr, yi, x, taps);
    StoreComplex(out + 2 * i, yr, yi);
  }
  for (; i < n; ++i)
  {
    const float* x = window + 2 * i;
    float re = 0.0f, im = 0.0f;
    for (unsigned int t = 0; t < TAP_COUNT; ++t)
    {
      re += taps[TapIndex(t)] * x[2 * t];
      im += taps[TapIndex(t)] * x[2 * t + 1];
    }
    out[2 * i] = re;
    out[2 * i + 1] = im;
  }
}
}  // namespace

cChannelFilter::cChannelFilter(unsigned int maxCount)
{
  m_Taps.assign(PASSES * PASS_FLOATS, 0.0f);
  double squares = 0.0;
  for (unsigned int s = 0; s < TAP_COUNT; ++s)
  {
    const float tap = TAPS[s > HALF ? s - HALF : HALF - s];
    m_Taps[TapIndex(s)] = tap;
    squares += static_cast<double>(tap) * tap;
  }
  m_NoiseShare = static_cast<float>(squares);
  // A window of TAP_COUNT samples ends at the newest one.
  m_History = TAP_COUNT - 1;
  m_Buf.assign(m_History + std::max(maxCount, 1u), ComplexType{0.0f, 0.0f});
  m_Tail.assign(DELAY, ComplexType{0.0f, 0.0f});
}

cChannelFilter::~cChannelFilter() = default;

unsigned int cChannelFilter::Process(const ComplexType* in, ComplexType* out, unsigned int count)
{
  const unsigned int capacity = static_cast<unsigned int>(m_Buf.size()) - m_History;
  for (unsigned int done = 0; done < count;)
  {
    const unsigned int n = std::min(count - done, capacity);
    ComplexType* buf = m_Buf.data();
    ComplexType* o = out + done;
    const float target = m_Narrow ? 1.0f : 0.0f;
    if (m_Share == 0.0f && target == 0.0f && n >= m_History)
    {
      // Full bandwidth: the samples DELAY before each, moved once (the history's last DELAY
      // samples first); the block's last samples become the history.
      std::memcpy(buf, in + done + n - m_History, m_History * sizeof(ComplexType));
      std::memmove(o + DELAY, in + done, (n - DELAY) * sizeof(ComplexType));
      std::memcpy(o, m_Tail.data(), DELAY * sizeof(ComplexType));
      std::memcpy(m_Tail.data(), buf + m_History - DELAY, DELAY * sizeof(ComplexType));
      done += n;
      continue;
    }
    // The history is in m_Buf[0, m_History) with its last DELAY samples also in m_Tail.
    std::memmove(buf + m_History, in + done, n * sizeof(ComplexType));
    // Output j's window starts at sample j of the buffer; while fading, the output blends the
    // filtered and the delayed sample.
    const ComplexType* wide = buf + m_History - DELAY;
    const bool fading = m_Share != target;
    float share = m_Share;
    if (!fading && target == 0.0f)
    {
      std::memmove(o, wide, n * sizeof(ComplexType));
    }
    else if (!fading)
    {
      FilterOutputs(m_Taps.data(), &buf[0].re, n, &o[0].re);
    }
    else
    {
      const float step = (target > share ? 1.0f : -1.0f) / FADE;
      for (unsigned int j = 0; j < n; ++j)
      {
        ComplexType narrow;
        FilterOutputs(m_Taps.data(), &buf[j].re, 1, &narrow.re);
        share = std::min(1.0f, std::max(0.0f, share + step));
        const ComplexType w = wide[j];
        o[j] = ComplexType{w.re + share * (narrow.re - w.re), w.im + share * (narrow.im - w.im)};
        if (share == target)
        {
          // Faded: the rest of the piece on the one path.
          if (j + 1 < n)
          {
            if (target == 1.0f)
              FilterOutputs(m_Taps.data(), &buf[j + 1].re, n - j - 1, &o[j + 1].re);
            else
              std::memmove(o + j + 1, wide + j + 1, (n - j - 1) * sizeof(ComplexType));
          }
          break;
        }
      }
    }
    m_Share = share;
    std::memmove(buf, buf + n, m_History * sizeof(ComplexType));
    std::memcpy(m_Tail.data(), buf + m_History - DELAY, DELAY * sizeof(ComplexType));
    done += n;
  }
  return count;
}
