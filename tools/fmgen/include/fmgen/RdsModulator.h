#pragma once
// RDS modulator: groups -> 26-bit blocks with checkwords -> bit stream at 1187.5 bit/s ->
// differential coding -> biphase symbols shaped by cos(pi f td / 4) for f < 2/td -> DSB-SC on a
// 57 kHz subcarrier locked to three times the phase of the 19 kHz pilot -> real multiplex.
//
// Units. The multiplex is written in units of frequency deviation: one unit per
// (1 / m_UnitsPerHz) Hz. The default, kUnitsPerHzFull = 1/75000, gives 1.0 = 75 kHz deviation
// (what cStationGenerator uses). kUnitsPerHzDecoder = 2/60000 gives the scale of the receiver's
// demodulated multiplex (60 kHz deviation = 2.0), for feeding the RDS demodulator directly.
//
// Levels. m_RdsDeviationHz is the peak deviation of the RDS signal: the baseband data waveform
// is normalised so that its largest possible magnitude (worst-case bit pattern) is 1, so the RDS
// component never exceeds m_RdsDeviationHz. m_PilotDeviationHz is the pilot's amplitude (6750 Hz
// = 9 % of 75 kHz); 0 leaves the pilot out.
//
// Timing. Sample n lies at transmitter time t = n / fs · (1 + ppm·1e-6): the clock error scales
// the pilot, the subcarrier and the bit clock together. Pilot phase = m_PilotPhase +
// 2π·19000·t; pilot = sin(pilot phase); subcarrier = sin(3·pilot phase + m_CarrierPhase +
// 2π·m_SubcarrierOffsetHz·t). Bit k of the stream occupies [k, k+1) bit periods of stream time,
// and stream time = m_StartBitOffset (+ a random fraction of a bit) + 1187.5·t.
//
// Noise. With a finite m_SnrDb, white Gaussian noise covering 0..fs/2 is added, with the power
// that falls into the 4800 Hz band 57 kHz ± 2.4 kHz equal to the mean RDS power (random data)
// divided by the SNR.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "fmgen/RdsEncoder.h"
#include "fmgen/RdsGroup.h"

namespace fmgen
{

struct cRdsModulatorConfig
{
  static constexpr double kUnitsPerHzFull = 1.0 / 75000.0;
  static constexpr double kUnitsPerHzDecoder = 2.0 / 60000.0;
  static constexpr double kNoiseBandwidthHz = 4800.0;

  double m_SampleRate = 250000.0;  // output rate, Hz
  double m_UnitsPerHz = kUnitsPerHzFull;
  double m_RdsDeviationHz = 2000.0;   // peak RDS deviation; 0 = no RDS
  double m_PilotDeviationHz = 0.0;    // pilot amplitude; 0 = no pilot
  double m_PilotPhase = 0.0;          // pilot phase at sample 0, radians
  bool m_InvertData = false;          // flip the polarity of the data waveform
  double m_CarrierPhase = 0.0;        // subcarrier phase against 3× pilot, radians
  double m_SubcarrierOffsetHz = 0.0;  // subcarrier off 57 kHz (the bit clock stays locked)
  double m_ClockErrorPpm = 0.0;       // transmitter clock error (pilot, subcarrier, bits)
  double m_StartBitOffset = 0.0;      // bit periods of the stream already elapsed at sample 0
  bool m_RandomBitPhase = false;      // add a random fraction [0, 1) of a bit (from m_Seed)
  double m_SnrDb = std::numeric_limits<double>::infinity();  // infinite = no noise
  uint64_t m_Seed = 1;
  // Stream bit indices (0 = first bit of the first group) to invert after the checkwords are
  // computed and before differential coding: to make damaged blocks.
  std::vector<uint64_t> m_FlipBits;
};

// One group as sent, with where it lies in the output.
struct cRdsEmittedGroup
{
  cRdsGroup m_Group;
  uint64_t m_Index = 0;        // 0 = first group of the stream
  double m_StartSample = 0.0;  // output sample at which its first bit begins (may be < 0)
  double m_EndSample = 0.0;    // output sample at which its last bit ends
};

class cRdsModulator
{
public:
  cRdsModulator(const cRdsModulatorConfig& config, const cRdsEncoder& encoder);
  ~cRdsModulator();
  cRdsModulator(const cRdsModulator&) = delete;
  cRdsModulator& operator=(const cRdsModulator&) = delete;

  // Writes the next n samples of the multiplex (RDS, pilot if asked, noise if asked).
  void Generate(float* out, size_t n);
  // Adds the next n samples of the RDS signal alone (no pilot, no noise) to out.
  void Add(float* out, size_t n);
  // Convenience: the next n samples as a vector.
  std::vector<float> Generate(size_t n);

  // Every group whose bits have been taken from the encoder so far, in order. A group at the
  // end may reach past the samples generated; compare m_EndSample with SamplesGenerated().
  const std::vector<cRdsEmittedGroup>& EmittedGroups() const { return m_Emitted; }
  uint64_t SamplesGenerated() const { return m_Sample; }

  // Mean power of the RDS component (random data), in output units squared.
  double RdsPower() const;
  // Standard deviation of the added noise per sample (0 without noise).
  double NoiseSigma() const { return m_NoiseSigma; }
  // Stream time (bits) of sample 0, including the random fraction.
  double StartBitOffset() const { return m_StartBits; }
  const cRdsModulatorConfig& Config() const { return m_Config; }

  // The shaped biphase symbol of one bit of value +1, as a function of time in bit periods from
  // the start of the bit (the bit occupies [0, 1)); unnormalised, peak magnitude about 1.07.
  static double SymbolShape(double bits);

private:
  struct cImpl;
  std::unique_ptr<cImpl> m_Impl;
  cRdsModulatorConfig m_Config;
  std::vector<cRdsEmittedGroup> m_Emitted;
  uint64_t m_Sample = 0;
  double m_StartBits = 0.0;
  double m_NoiseSigma = 0.0;
};

}  // namespace fmgen
