// The decode feed's change of rate: the station's band through unchanged, what would fold into
// it removed, at the rates recordings come in.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "PolyphaseResampler.h"

using VantrelFm::cPolyphaseResampler;

namespace
{
const double OUT_RATE = 1e6;

// `seconds` of a complex tone at `frequency` resampled from `rate` to 1 MS/s, in blocks.
std::vector<std::complex<float>> Resampled(double rate, double frequency, double seconds)
{
  cPolyphaseResampler resampler;
  std::string error;
  const size_t block = 10000;
  EXPECT_TRUE(resampler.Init(rate, OUT_RATE, 125000.0, block, error)) << error;
  const size_t count = static_cast<size_t>(rate * seconds);
  std::vector<float> in(2 * block);
  std::vector<float> out(2 * resampler.MaxOutput(block));
  std::vector<std::complex<float>> result;
  for (size_t start = 0; start < count; start += block)
  {
    const size_t n = std::min(block, count - start);
    for (size_t i = 0; i < n; ++i)
    {
      const double phase = 2.0 * M_PI * frequency * static_cast<double>(start + i) / rate;
      in[2 * i] = static_cast<float>(std::cos(phase));
      in[2 * i + 1] = static_cast<float>(std::sin(phase));
    }
    const size_t made = resampler.Process(in.data(), n, out.data());
    for (size_t i = 0; i < made; ++i)
      result.emplace_back(out[2 * i], out[2 * i + 1]);
  }
  const size_t made = resampler.Flush(out.data());
  for (size_t i = 0; i < made; ++i)
    result.emplace_back(out[2 * i], out[2 * i + 1]);
  return result;
}

// Amplitude of the component at `frequency` in the middle half of `x` (at 1 MS/s).
double Amplitude(const std::vector<std::complex<float>>& x, double frequency)
{
  const size_t start = x.size() / 4, end = 3 * x.size() / 4;
  std::complex<double> sum = 0.0;
  for (size_t n = start; n < end; ++n)
    sum += std::complex<double>(x[n]) *
           std::polar(1.0, -2.0 * M_PI * frequency * static_cast<double>(n) / OUT_RATE);
  return std::abs(sum) / static_cast<double>(end - start);
}
}  // namespace

TEST(PolyphaseResampler, KeepsTheBandAndRemovesWhatWouldFoldIntoIt)
{
  const double rates[] = {250000, 1200000, 2048000, 2400000, 3200000};
  for (double rate : rates)
  {
    SCOPED_TRACE(rate);
    // In the band: the same tone at the new rate, in level and in every sample, and as many
    // samples as the time takes.
    for (double f : {0.0, 60000.0, -100000.0})
    {
      const std::vector<std::complex<float>> y = Resampled(rate, f, 0.05);
      // (The flush adds up to a filter's length of zeros' outputs.)
      EXPECT_NEAR(static_cast<double>(y.size()), 0.05 * OUT_RATE + 16 * OUT_RATE / rate,
                  16 * OUT_RATE / rate + 2);
      EXPECT_NEAR(Amplitude(y, f), 1.0, 2e-3) << f;
      // Apart from the tone, less than -60 dB (the filter's delay is half its length: the tone's
      // phase is read off the output itself).
      const size_t middle = y.size() / 2;
      const std::complex<double> at =
        std::complex<double>(y[middle]) *
        std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(middle) / OUT_RATE);
      double error = 0.0;
      for (size_t n = y.size() / 4; n < 3 * y.size() / 4; ++n)
        error = std::max(error, std::abs(std::complex<double>(y[n]) -
                                         at * std::polar(1.0, 2.0 * M_PI * f * n / OUT_RATE)));
      EXPECT_LT(error, 1e-3) << f;
    }
    // What would land on the band: from 60 kHz below the new rate (it folds to -60 kHz), or,
    // at a lower input rate, the image of a tone at 60 kHz one input rate lower; at least 65 dB
    // down. (At 1.2 MS/s nothing of the input folds onto the band.)
    double tone = 0.0, landsAt = 0.0;
    if (rate / 2 > OUT_RATE - 60000.0)
    {
      tone = OUT_RATE - 60000.0;
      landsAt = -60000.0;
    }
    else if (rate < OUT_RATE)
    {
      tone = 60000.0;
      landsAt = 60000.0 - rate;
    }
    else
      continue;
    const double level = Amplitude(Resampled(rate, tone, 0.05), landsAt);
    EXPECT_LT(20.0 * std::log10(level + 1e-12), -65.0) << tone;
  }
}
