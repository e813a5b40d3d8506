/*
 * Measures tones, spectra and frequency offline, over whole buffers and with no state kept between
 * calls. Amplitude and phase both come from one projection onto sine and cosine; the spectrum
 * averages windowed transforms, and its bins are what the band sum reads.
 */
#include "SignalMeasure.h"

#include <cmath>

namespace signalmeasure
{
namespace
{

void Fft(std::vector<std::complex<double>>& a)
{
  const size_t n = a.size();
  // j counts in bit-reversed order, the carry running from the top bit down: for n = 8 it goes 4,
  // 2, 6, 1, 5, 3, 7. Swapping only when i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; i++)
  {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1)
  {
    const std::complex<double> w = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len)
    {
      std::complex<double> wn(1.0, 0.0);
      for (size_t k = 0; k < len / 2; k++)
      {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wn;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wn *= w;
      }
    }
  }
}

std::complex<double> Projection(const std::vector<float>& x, double fs, double f)
{
  double s = 0.0, c = 0.0;
  for (size_t i = 0; i < x.size(); i++)
  {
    const double ph = 2.0 * M_PI * f * static_cast<double>(i) / fs;
    s += x[i] * std::sin(ph);
    c += x[i] * std::cos(ph);
  }
  const double n = static_cast<double>(x.size());
  return {2.0 * s / n, 2.0 * c / n};  // A·sin(ph + p) = A cos p sin + A sin p cos
}

}  // namespace

double ToneAmplitude(const std::vector<float>& x, double fs, double f)
{
  return std::abs(Projection(x, fs, f));
}

double TonePhase(const std::vector<float>& x, double fs, double f)
{
  const std::complex<double> p = Projection(x, fs, f);
  return std::atan2(p.imag(), p.real());
}

std::vector<double> PowerSpectrum(const std::vector<float>& x, size_t n)
{
  std::vector<double> psd(n / 2 + 1, 0.0);
  std::vector<double> window(n);
  double wpow = 0.0;
  for (size_t i = 0; i < n; i++)
  {
    window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    wpow += window[i] * window[i];
  }
  size_t segments = 0;
  std::vector<std::complex<double>> buf(n);
  for (size_t start = 0; start + n <= x.size(); start += n / 2)
  {
    for (size_t i = 0; i < n; i++)
      buf[i] = x[start + i] * window[i];
    Fft(buf);
    // Inner bins count twice for their mirror images at negative frequencies; DC and n/2 have
    // none.
    for (size_t k = 0; k <= n / 2; k++)
      psd[k] += std::norm(buf[k]) * ((k == 0 || k == n / 2) ? 1.0 : 2.0);
    segments++;
  }
  // Undoes the transform's gain of n and the window's energy, averaged over the segments, so x
  // must hold at least n samples.
  for (double& p : psd)
    p /= static_cast<double>(segments) * wpow * static_cast<double>(n);
  return psd;
}

double BandPower(const std::vector<double>& psd, double fs, double f1, double f2)
{
  // Recovers the segment length: 513 bins give 1024.
  const double n = 2.0 * static_cast<double>(psd.size() - 1);
  double sum = 0.0;
  for (size_t k = 0; k < psd.size(); k++)
  {
    const double f = static_cast<double>(k) * fs / n;
    // Both edges are inclusive, so adjoining bands count a bin on their shared edge twice.
    if (f >= f1 && f <= f2)
      sum += psd[k];
  }
  return sum;
}

std::vector<double> InstantaneousFrequency(const std::vector<std::complex<float>>& iq, double fs)
{
  std::vector<double> f;
  if (iq.size() < 2)
    return f;
  f.resize(iq.size() - 1);
  for (size_t i = 1; i < iq.size(); i++)
  {
    // The angle of this product is the phase step, whatever the amplitude. A quarter turn at fs =
    // 48000 gives 12000 Hz; results stay within ±fs/2.
    const std::complex<double> d =
      std::complex<double>(iq[i]) * std::conj(std::complex<double>(iq[i - 1]));
    f[i - 1] = std::atan2(d.imag(), d.real()) * fs / (2.0 * M_PI);
  }
  return f;
}

}  // namespace signalmeasure
