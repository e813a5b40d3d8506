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

// n outputs of the filter: output i's window is the `length` floats from window + 2·i.
VANTREL_FMA_CLONES void FilterOutputs(const float* kernel, unsigned int length, const float* window,
                                      unsigned int n, float* out)
{
  constexpr unsigned int R = 4;
  unsigned int i = 0;
  for (; i + R <= n; i += R)
  {
    const float* w[R] = {window + 2 * i, window + 2 * i + 2, window + 2 * i + 4,
                         window + 2 * i + 6};
    dspvec::DotPairs<R>(kernel, w, length, out + 2 * i);
  }
  for (; i < n; ++i)
  {
    const float* w = window + 2 * i;
    dspvec::DotPairs<1>(kernel, &w, length, out + 2 * i);
  }
}
}  // namespace

cChannelFilter::cChannelFilter(unsigned int maxCount)
{
  const unsigned int taps = 2 * HALF + 1;
  const unsigned int length = dspvec::PadLength(2 * taps);
  m_Kernel.assign(length, 0.0f);
  float* k = m_Kernel.data() + (length - 2 * taps);
  for (unsigned int s = 0; s < taps; ++s)
  {
    const unsigned int distance = s > HALF ? s - HALF : HALF - s;
    k[2 * s] = k[2 * s + 1] = TAPS[distance];
  }
  double squares = 0.0;
  for (unsigned int s = 0; s < taps; ++s)
    squares += static_cast<double>(k[2 * s]) * k[2 * s];
  m_NoiseShare = static_cast<float>(squares);
  // A window of length / 2 samples ends at the newest one.
  m_History = length / 2 - 1;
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
    // Output j's window starts at sample j of the buffer (the padding's zeros weigh the
    // oldest samples); while fading, the output blends the filtered and the delayed sample.
    const ComplexType* wide = buf + m_History - DELAY;
    const bool fading = m_Share != target;
    float share = m_Share;
    if (!fading && target == 0.0f)
    {
      std::memmove(o, wide, n * sizeof(ComplexType));
    }
    else if (!fading)
    {
      FilterOutputs(m_Kernel.data(), static_cast<unsigned int>(m_Kernel.size()), &buf[0].re, n,
                    &o[0].re);
    }
    else
    {
      const float step = (target > share ? 1.0f : -1.0f) / FADE;
      for (unsigned int j = 0; j < n; ++j)
      {
        ComplexType narrow;
        FilterOutputs(m_Kernel.data(), static_cast<unsigned int>(m_Kernel.size()), &buf[j].re, 1,
                      &narrow.re);
        share = std::min(1.0f, std::max(0.0f, share + step));
        const ComplexType w = wide[j];
        o[j] = ComplexType{w.re + share * (narrow.re - w.re), w.im + share * (narrow.im - w.im)};
        if (share == target)
        {
          // Faded: the rest of the piece on the one path.
          if (j + 1 < n)
          {
            if (target == 1.0f)
              FilterOutputs(m_Kernel.data(), static_cast<unsigned int>(m_Kernel.size()),
                            &buf[j + 1].re, n - j - 1, &o[j + 1].re);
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
