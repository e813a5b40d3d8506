#pragma once
// Measurements on generated signals and decoded audio: tone amplitude by projection, power spectral
// density (Welch, Hann window), band power, and the instantaneous frequency of complex baseband.

#include <complex>
#include <cstddef>
#include <vector>

namespace signalmeasure
{

// Amplitude of the component at f (Hz) of x sampled at fs, by projection on sine and cosine
// over the whole signal (choose a length holding many periods).
double ToneAmplitude(const std::vector<float>& x, double fs, double f);
// Phase (radians) of that component as A·sin(2π f n/fs + phase).
double TonePhase(const std::vector<float>& x, double fs, double f);

// One-sided power spectral density of x, segments of n points (power of two), 50 % overlap.
// Bin k is at k·fs/n Hz; the bins sum to the mean power of x.
std::vector<double> PowerSpectrum(const std::vector<float>& x, size_t n);
// Sum of the bins of a spectrum (from PowerSpectrum) whose frequencies lie in [f1, f2].
double BandPower(const std::vector<double>& psd, double fs, double f1, double f2);

// Instantaneous frequency in Hz between consecutive samples (n − 1 values).
std::vector<double> InstantaneousFrequency(const std::vector<std::complex<float>>& iq, double fs);

}  // namespace signalmeasure
