/*
 * Measures about the first second of a recording and finds the carrier of an FM station in its
 * averaged spectrum. Measure() comes first: it reads the samples, rewinds the recording for the
 * next reader, and leaves the power per bin, its running sum and the noise floor in the members.
 * Strongest() and Near() only choose a range of offsets from the centre; Search() slides a
 * station-wide band over it, refines the best place and compares its power with the floor. Before
 * a spectrum exists, the searches return false.
 */
#include "StationFinder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace VantrelFm
{
namespace
{
const double LOWEST = 87500000.0;
const double HIGHEST = 108000000.0;
const double MARGIN = 100000.0;     // a carrier this close to the recorded band's edge is left out
const double HALF_BAND = 100000.0;  // the band of a station: its carrier ±100 kHz
const double FLOOR_SHARE = 0.2;     // the floor: the power a fifth of the spectrum stays below
const double STATION_DB = 6.0;      // a station's band stands this far above the floor
const int REFINE_ROUNDS = 4;
const size_t FFT_SIZE = 4096;
const size_t MOST_SPECTRA = 64;
const double MEASURED_SECONDS = 1.0;

// In-place radix-2 transform of FFT_SIZE points (forward, unscaled).
void Transform(std::vector<std::complex<double>>& x, const std::vector<std::complex<double>>& turns)
{
  const size_t n = x.size();
  // Puts the input in bit-reversed order, which the in-place butterflies below need. Swapping only
  // when i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i)
  {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j |= bit;
    if (i < j)
      std::swap(x[i], x[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1)
  {
    // `turns` holds half a circle in steps for the full size, so shorter stages skip through it:
    // length 8 takes every 512th entry.
    const size_t stride = n / length;
    for (size_t start = 0; start < n; start += length)
      for (size_t k = 0; k < length / 2; ++k)
      {
        const std::complex<double> odd = x[start + k + length / 2] * turns[k * stride];
        x[start + k + length / 2] = x[start + k] - odd;
        x[start + k] += odd;
      }
  }
}
}  // namespace

bool cStationFinder::Measure(cIqRecording& recording, double centerHz, std::string& error)
{
  m_Center = centerHz;
  m_Rate = recording.Rate();
  m_Peak = 0.0f;
  const double known = recording.Samples() > 0 ? static_cast<double>(recording.Samples()) : 1e18;
  const size_t wanted = static_cast<size_t>(std::min(std::ceil(m_Rate * MEASURED_SECONDS), known));
  // At least one full transform long, so that a recording shorter than 4096 samples is followed by
  // zeros rather than read past its end.
  std::vector<float> iq(2 * std::max(wanted, FFT_SIZE), 0.0f);
  size_t have = 0;
  while (have < wanted)
  {
    const size_t got = recording.Read(iq.data() + 2 * have, wanted - have);
    if (got == 0)
      break;
    have += got;
  }
  m_Samples = have;
  // A read of 0 means either the end or an error, so Error() is asked before what was read is
  // used.
  if (!recording.Error().empty() || !recording.Rewind())
  {
    error = recording.Error().empty() ? "cannot go back to the start of the recording"
                                      : recording.Error();
    return false;
  }
  for (size_t i = 0; i < 2 * have; ++i)
    m_Peak = std::max(m_Peak, std::fabs(iq[i]));

  // Spectra spread evenly over what was read (a short recording: one, zero-padded).
  std::vector<std::complex<double>> turns(FFT_SIZE / 2);
  for (size_t k = 0; k < turns.size(); ++k)
    turns[k] = std::polar(1.0, -2.0 * M_PI * static_cast<double>(k) / FFT_SIZE);
  std::vector<double> window(FFT_SIZE);
  for (size_t i = 0; i < FFT_SIZE; ++i)
    window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / FFT_SIZE);
  const size_t fit = std::max<size_t>(1, have / FFT_SIZE);
  const size_t spectra = std::min(MOST_SPECTRA, fit);
  m_Power.assign(FFT_SIZE, 0.0);
  std::vector<std::complex<double>> x(FFT_SIZE);
  for (size_t s = 0; s < spectra; ++s)
  {
    // Whole blocks, without overlap: 2,400,000 samples fit 585, of which 64 are used, so s = 1
    // starts at block 9 and s = 63 at block 575.
    const size_t start = (s * fit / spectra) * FFT_SIZE;
    for (size_t i = 0; i < FFT_SIZE; ++i)
      x[i] = window[i] * std::complex<double>(iq[2 * (start + i)], iq[2 * (start + i) + 1]);
    Transform(x, turns);
    // Bin 0 of m_Power is the lowest frequency (-rate/2).
    for (size_t b = 0; b < FFT_SIZE; ++b)
      m_Power[b] += std::norm(x[(b + FFT_SIZE / 2) % FFT_SIZE]);
  }
  // A dongle's own leak at 0 Hz is no station's: the bins there take their neighbours' mean.
  const size_t zero = FFT_SIZE / 2;
  // The window spreads a constant over bin 0 and one bin either side, so the nearest untouched
  // bins are two away.
  const double around = 0.5 * (m_Power[zero - 2] + m_Power[zero + 2]);
  for (size_t b = zero - 1; b <= zero + 1; ++b)
    m_Power[b] = around;
  // m_Sum[b] is the power of all bins below b, which gives BandPower() any band's total by one
  // subtraction.
  m_Sum.assign(FFT_SIZE + 1, 0.0);
  for (size_t b = 0; b < FFT_SIZE; ++b)
    m_Sum[b + 1] = m_Sum[b] + m_Power[b];
  // The floor from the middle 90 % (a dongle's filter lowers the edges).
  std::vector<double> middle(m_Power.begin() + FFT_SIZE / 20,
                             m_Power.end() - static_cast<std::ptrdiff_t>(FFT_SIZE / 20));
  std::nth_element(middle.begin(),
                   middle.begin() + static_cast<std::ptrdiff_t>(FLOOR_SHARE * middle.size()),
                   middle.end());
  m_Floor = middle[static_cast<size_t>(FLOOR_SHARE * middle.size())];
  return true;
}

size_t cStationFinder::Bin(double offsetHz) const
{
  // At 2.4 MS/s, +100 kHz is 170.67 bins, rounded to 171, so bin 2219. Offsets outside the
  // spectrum are clamped to its first or last bin.
  const double bin = std::round(offsetHz / m_Rate * FFT_SIZE) + 0.5 * FFT_SIZE;
  return static_cast<size_t>(std::min<double>(FFT_SIZE - 1, std::max(0.0, bin)));
}

double cStationFinder::BandPower(double offsetHz) const
{
  const size_t low = Bin(offsetHz - HALF_BAND);
  const size_t high = Bin(offsetHz + HALF_BAND);
  return (m_Sum[high + 1] - m_Sum[low]) / static_cast<double>(high + 1 - low);
}

bool cStationFinder::Search(double lowHz, double highHz, sStation& station) const
{
  // A floor of zero, as digital silence gives, would be divided by below.
  if (m_Power.empty() || !(m_Floor > 0.0))
    return false;
  // The limits are offsets from the centre: at 100 MHz and 2.4 MS/s the search covers at most ±1.1
  // MHz.
  lowHz = std::max(lowHz, std::max(LOWEST - m_Center, -m_Rate / 2 + MARGIN));
  highHz = std::min(highHz, std::min(HIGHEST - m_Center, m_Rate / 2 - MARGIN));
  if (lowHz > highHz)
    return false;
  const double step = m_Rate / FFT_SIZE;
  double best = lowHz;
  double bestPower = -1.0;
  // The small allowance keeps rounding in the summed steps from losing the last offset.
  for (double offset = lowHz; offset <= highHz + 1e-6; offset += step)
  {
    const double power = BandPower(offset);
    if (power > bestPower)
    {
      bestPower = power;
      best = offset;
    }
  }
  // The centre of gravity of the power above the floor, from the best band's centre.
  double carrier = best;
  // Each round centres the band on the last result, taking in more of a station that was first
  // caught off centre. The carrier may thereby leave the range searched.
  for (int round = 0; round < REFINE_ROUNDS; ++round)
  {
    double weight = 0.0;
    double moment = 0.0;
    for (size_t b = Bin(carrier - HALF_BAND); b <= Bin(carrier + HALF_BAND); ++b)
    {
      const double above = std::max(0.0, m_Power[b] - m_Floor);
      weight += above;
      moment += above * (static_cast<double>(b) - FFT_SIZE / 2.0) * step;
    }
    if (!(weight > 0.0))
      break;
    carrier = moment / weight;
  }
  station.frequencyHz = m_Center + carrier;
  // `station` is filled in even when the result is false for too weak a band.
  station.aboveFloorDb = 10.0 * std::log10(BandPower(carrier) / m_Floor);
  return station.aboveFloorDb >= STATION_DB;
}

bool cStationFinder::Strongest(sStation& station) const
{
  return Search(-m_Rate / 2, m_Rate / 2, station);
}

bool cStationFinder::Near(double frequencyHz, double withinHz, sStation& station) const
{
  const double offset = frequencyHz - m_Center;
  // Checked again because the refinement can drift to a stronger neighbour outside the range asked
  // for.
  return Search(offset - withinHz, offset + withinHz, station) &&
         std::fabs(station.frequencyHz - frequencyHz) <= withinHz;
}
}  // namespace VantrelFm
