#include "BlindEqualiser.h"

#include <cmath>

#include "DspVector.h"

namespace
{
// Weight of a chunk in the followed power (about 4 ms at 250 kS/s).
constexpr float POWER_WEIGHT = 1.0f / 16.0f;

// One tap (lane L of wr, wi) on four outputs: y += w · x, the window's samples xr, xi.
template <int L>
inline void TapStep(Lanes4::Vec& yr, Lanes4::Vec& yi, Lanes4::Vec xr, Lanes4::Vec xi,
                    Lanes4::Vec wr, Lanes4::Vec wi)
{
  using namespace Lanes4;
  yr = MulSubLane<L>(MulAddLane<L>(yr, xr, wr), xi, wi);
  yi = MulAddLane<L>(MulAddLane<L>(yi, xi, wr), xr, wi);
}

// The taps (two vectors of each part) moved by the gradient at output (yr, yi), whose window
// is xr, xi: w_k −= step · (|y|² − 1) · y · conj(x[m − k]).
inline void MoveTaps(float step, float yr, float yi, const Lanes4::Vec (&xr)[2],
                     const Lanes4::Vec (&xi)[2], Lanes4::Vec (&wr)[2], Lanes4::Vec (&wi)[2])
{
  using namespace Lanes4;
  const float e = step * (yr * yr + yi * yi - 1.0f);
  const Vec gr = Splat(e * yr), gi = Splat(e * yi);
  for (unsigned int j = 0; j < 2; ++j)
  {
    wr[j] = MulSub(MulSub(wr[j], gr, xr[j]), gi, xi[j]);
    wi[j] = MulAdd(MulSub(wi[j], gi, xr[j]), gr, xi[j]);
  }
}
}  // namespace

cBlindEqualiser::cBlindEqualiser(float step)
  : m_Step(step)
{
  Reset();
}

cBlindEqualiser::~cBlindEqualiser() = default;

void cBlindEqualiser::PassThrough()
{
  for (unsigned int k = 0; k < TAPS; ++k)
    m_WRe[k] = m_WIm[k] = 0.0f;
  m_WRe[TAPS - 1] = 1.0f;
}

void cBlindEqualiser::Reset()
{
  PassThrough();
  for (unsigned int k = 0; k < TAPS + CHUNK; ++k)
    m_Re[k] = m_Im[k] = 0.0f;
  m_Power = 0.0f;
}

void cBlindEqualiser::Engage(bool on)
{
  if (on != m_Engaged)
    Reset();
  m_Engaged = on;
}

// Chunk by chunk: the chunk's samples, normalised, follow the last TAPS − 1 of the one before in
// m_Re / m_Im, so that every window is contiguous. Four outputs at a time take the taps as they
// stand (one vector of four outputs per tap, the tap's parts spread over the lanes); then the
// taps move by the gradient at the last of the four.
void cBlindEqualiser::Process(ComplexType* x, unsigned int count)
{
  if (!m_Engaged)
    return;
  using namespace Lanes4;
  constexpr unsigned int KEEP = TAPS - 1;
  float power = m_Power;
  for (unsigned int start = 0; start < count; start += CHUNK)
  {
    const unsigned int length = start + CHUNK < count ? CHUNK : count - start;
    ComplexType* in = x + start;
    // The chunk's power, four samples at a time (then the rest).
    const unsigned int whole = length / 4 * 4;
    Vec squares = Splat(0.0f);
    for (unsigned int n = 0; n < whole; n += 4)
    {
      Vec re, im;
      LoadComplex(&in[n].re, re, im);
      squares = MulAdd(MulAdd(squares, re, re), im, im);
    }
    float sum = SumLanes(squares);
    for (unsigned int n = whole; n < length; ++n)
      sum += in[n].re * in[n].re + in[n].im * in[n].im;
    const float p = sum / static_cast<float>(length);
    power = power > 0.0f ? power + POWER_WEIGHT * (p - power) : p;
    if (!(power > 1.0e-20f) || !std::isfinite(power))
    {
      Reset();
      power = 0.0f;
      continue;
    }
    const float norm = 1.0f / std::sqrt(power), scale = std::sqrt(power);
    const Vec norms = Splat(norm);
    for (unsigned int n = 0; n < whole; n += 4)
    {
      Vec re, im;
      LoadComplex(&in[n].re, re, im);
      Store(m_Re + KEEP + n, Mul(re, norms));
      Store(m_Im + KEEP + n, Mul(im, norms));
    }
    for (unsigned int n = whole; n < length; ++n)
    {
      m_Re[KEEP + n] = in[n].re * norm;
      m_Im[KEEP + n] = in[n].im * norm;
    }
    unsigned int n = 0;
    // The taps stay in four vectors through the chunk; each one is taken by its lane. The
    // eight windows of four outputs come from three vectors of each part.
    static_assert(TAPS == 8, "two vectors of taps");
    Vec wr[2] = {Load(m_WRe), Load(m_WRe + 4)}, wi[2] = {Load(m_WIm), Load(m_WIm + 4)};
    for (; n + 4 <= length; n += 4)
    {
      // Outputs n .. n + 3: Σ_k w_k · x[n − k], x[j] at m_Re[KEEP + j].
      const Vec ra = Load(m_Re + n), rb = Load(m_Re + n + 4), rc = Load(m_Re + n + 8);
      const Vec ia = Load(m_Im + n), ib = Load(m_Im + n + 4), ic = Load(m_Im + n + 8);
      Vec yr = Splat(0.0f), yi = Splat(0.0f);
      TapStep<0>(yr, yi, ra, ia, wr[0], wi[0]);
      TapStep<1>(yr, yi, After<1>(ra, rb), After<1>(ia, ib), wr[0], wi[0]);
      TapStep<2>(yr, yi, After<2>(ra, rb), After<2>(ia, ib), wr[0], wi[0]);
      TapStep<3>(yr, yi, After<3>(ra, rb), After<3>(ia, ib), wr[0], wi[0]);
      TapStep<0>(yr, yi, rb, ib, wr[1], wi[1]);
      TapStep<1>(yr, yi, After<1>(rb, rc), After<1>(ib, ic), wr[1], wi[1]);
      TapStep<2>(yr, yi, After<2>(rb, rc), After<2>(ib, ic), wr[1], wi[1]);
      TapStep<3>(yr, yi, After<3>(rb, rc), After<3>(ib, ic), wr[1], wi[1]);
      StoreComplex(&in[n].re, Mul(yr, Splat(scale)), Mul(yi, Splat(scale)));
      // The gradient at the last output, n + 3.
      float last[8];
      Store(last, yr);
      Store(last + 4, yi);
      const Vec xr[2] = {After<3>(ra, rb), After<3>(rb, rc)};
      const Vec xi[2] = {After<3>(ia, ib), After<3>(ib, ic)};
      MoveTaps(m_Step, last[3], last[7], xr, xi, wr, wi);
    }
    Store(m_WRe, wr[0]);
    Store(m_WRe + 4, wr[1]);
    Store(m_WIm, wi[0]);
    Store(m_WIm + 4, wi[1]);
    for (; n < length; ++n)
    {
      float yr = 0.0f, yi = 0.0f;
      for (unsigned int j = 0; j < TAPS; ++j)
      {
        const float xr = m_Re[n + j], xi = m_Im[n + j];
        yr += m_WRe[j] * xr - m_WIm[j] * xi;
        yi += m_WRe[j] * xi + m_WIm[j] * xr;
      }
      in[n] = ComplexType{yr * scale, yi * scale};
      Update(yr, yi, n);
    }
    for (unsigned int k = 0; k < KEEP; ++k)
    {
      m_Re[k] = m_Re[length + k];
      m_Im[k] = m_Im[length + k];
    }
    // The bound, once a chunk.
    float energy = 0.0f;
    for (unsigned int k = 0; k < TAPS; ++k)
      energy += m_WRe[k] * m_WRe[k] + m_WIm[k] * m_WIm[k];
    if (!(energy < MAX_ENERGY))
      PassThrough();
  }
  m_Power = power;
}

void cBlindEqualiser::Update(float yr, float yi, unsigned int first)
{
  using namespace Lanes4;
  const Vec xr[2] = {Load(m_Re + first), Load(m_Re + first + 4)};
  const Vec xi[2] = {Load(m_Im + first), Load(m_Im + first + 4)};
  Vec wr[2] = {Load(m_WRe), Load(m_WRe + 4)}, wi[2] = {Load(m_WIm), Load(m_WIm + 4)};
  MoveTaps(m_Step, yr, yi, xr, xi, wr, wi);
  Store(m_WRe, wr[0]);
  Store(m_WRe + 4, wr[1]);
  Store(m_WIm, wi[0]);
  Store(m_WIm + 4, wi[1]);
}
