#include "BlindEqualiser.h"

#include <cmath>

#include "DspVector.h"

namespace
{
// Weight of a chunk in the followed power (about 4 ms at 250 kS/s).
constexpr float POWER_WEIGHT = 1.0f / 16.0f;

// One tap (lane L of wr, wi) on four outputs: y += w · x, the window's samples from re, im.
template <int L>
inline void TapStep(Lanes4::Vec& yr, Lanes4::Vec& yi, const float* re, const float* im,
                    Lanes4::Vec wr, Lanes4::Vec wi)
{
  using namespace Lanes4;
  const Vec xr = Load(re), xi = Load(im);
  yr = MulSubLane<L>(MulAddLane<L>(yr, xr, wr), xi, wi);
  yi = MulAddLane<L>(MulAddLane<L>(yi, xi, wr), xr, wi);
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
    for (; n + 4 <= length; n += 4)
    {
      // Outputs n .. n + 3: Σ_k w_k · x[n − k], x[j] at m_Re[KEEP + j].
      // The taps stay in four vectors; each one is taken by its lane.
      static_assert(TAPS == 8, "two vectors of taps");
      Vec yr = Splat(0.0f), yi = Splat(0.0f);
      const float* re = m_Re + n;
      const float* im = m_Im + n;
      const Vec wr0 = Load(m_WRe), wi0 = Load(m_WIm);
      const Vec wr1 = Load(m_WRe + 4), wi1 = Load(m_WIm + 4);
      TapStep<0>(yr, yi, re, im, wr0, wi0);
      TapStep<1>(yr, yi, re + 1, im + 1, wr0, wi0);
      TapStep<2>(yr, yi, re + 2, im + 2, wr0, wi0);
      TapStep<3>(yr, yi, re + 3, im + 3, wr0, wi0);
      TapStep<0>(yr, yi, re + 4, im + 4, wr1, wi1);
      TapStep<1>(yr, yi, re + 5, im + 5, wr1, wi1);
      TapStep<2>(yr, yi, re + 6, im + 6, wr1, wi1);
      TapStep<3>(yr, yi, re + 7, im + 7, wr1, wi1);
      StoreComplex(&in[n].re, Mul(yr, Splat(scale)), Mul(yi, Splat(scale)));
      // w_k −= step · (|y|² − 1) · y · conj(x[m − k]) at the last output m.
      float last[8];
      Store(last, yr);
      Store(last + 4, yi);
      Update(last[3], last[7], n + 3);
    }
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
  const float e = m_Step * (yr * yr + yi * yi - 1.0f);
  const Vec gr = Splat(e * yr), gi = Splat(e * yi);
  for (unsigned int j = 0; j < TAPS; j += 4)
  {
    const Vec xr = Load(m_Re + first + j), xi = Load(m_Im + first + j);
    Store(m_WRe + j, MulSub(MulSub(Load(m_WRe + j), gr, xr), gi, xi));
    Store(m_WIm + j, MulAdd(MulSub(Load(m_WIm + j), gi, xr), gr, xi));
  }
}
