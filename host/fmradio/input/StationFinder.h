#pragma once
// Finds the FM stations in the first second of an IQ recording from its power spectrum (the
// mean of Hann-windowed 4096-point spectra spread over that second): a station is a band of
// ±100 kHz whose mean power stands out from the recording's noise floor (the power that a fifth
// of the spectrum stays below), and its carrier is the centre of gravity of that band's power
// above the floor. The spectrum of an FM signal is symmetric about its carrier whatever it
// carries, so this lands on the carrier wherever it lies, on the broadcast raster or between
// its steps. A recording of noise alone has no station.

#include <cstdint>
#include <string>
#include <vector>

#include "IqRecording.h"

namespace VantrelFm
{
class cStationFinder
{
public:
  struct sStation
  {
    double frequencyHz = 0.0;   // the carrier
    double aboveFloorDb = 0.0;  // the band's mean power over the noise floor
  };

  // Reads the start of the recording (rewound afterwards); false with the reason.
  bool Measure(cIqRecording& recording, double centerHz, std::string& error);

  // The strongest station inside the recorded band (less 100 kHz at its edges) and the FM
  // broadcast band; false when there is none.
  bool Strongest(sStation& station) const;
  // The station whose carrier lies within `withinHz` of `frequencyHz`; false when there is none.
  bool Near(double frequencyHz, double withinHz, sStation& station) const;
  // Largest |I| or |Q| seen.
  float Peak() const { return m_Peak; }
  // How many samples the measurement read (fewer than a second's: the recording is shorter).
  size_t Samples() const { return m_Samples; }

private:
  // The best band centre from `lowHz` to `highHz` (offsets from the recording's centre),
  // refined to its carrier; false when no band stands out there.
  bool Search(double lowHz, double highHz, sStation& station) const;
  // Mean power over the band round an offset.
  double BandPower(double offsetHz) const;
  size_t Bin(double offsetHz) const;

  double m_Center = 0.0;
  double m_Rate = 0.0;
  std::vector<double> m_Power;  // per bin, from the lowest frequency up
  std::vector<double> m_Sum;    // running sums of m_Power (one more element)
  double m_Floor = 0.0;
  float m_Peak = 0.0f;
  size_t m_Samples = 0;
};
}  // namespace VantrelFm
