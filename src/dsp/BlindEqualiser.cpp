#include "BlindEqualiser.h"

#include <cmath>

#include "DspVector.h"

namespace
{
// Weight of a chunk in the followed power (about 4 ms at 250 kS/s).
constexpr float POWER_WEIGHT = 1.0f / 16.0f;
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
    float sum = 0.0f;
    for (unsigned int n = 0; n < length; ++n)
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
    for (unsigned int n = 0; n < length; ++n)
    {
      m_Re[KEEP + n] = in[n].re * norm;
      m_Im[KEEP + n] = in[n].im * norm;
    }
    unsigned int n = 0;
    for (; n + 4 <= length; n += 4)
    {
      // Outputs n .. n + 3: Σ_k w_k · x[n − k], x[j] at m_Re[KEEP + j].
      Vec yr = Splat(0.0f), yi = Splat(0.0f);
      for (unsigned int j = 0; j < TAPS; ++j)
      {
        // Tap TAPS − 1 − j, the window from x[n + j − TAPS + 1].
        const Vec xr = Load(m_Re + n + j), xi = Load(m_Im + n + j);
        const Vec wr = Splat(m_WRe[j]), wi = Splat(m_WIm[j]);
        yr = MulSub(MulAdd(yr, wr, xr), wi, xi);
        yi = MulAdd(MulAdd(yi, wr, xi), wi, xr);
      }
      Store(&m_Out[0], Mul(yr, Splat(scale)));
      Store(&m_Out[4], Mul(yi, Splat(scale)));
      for (unsigned int j = 0; j < 4; ++j)
        in[n + j] = ComplexType{m_Out[j], m_Out[4 + j]};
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
