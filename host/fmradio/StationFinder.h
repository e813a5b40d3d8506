#pragma once
// Finds the FM stations in the first second of an IQ recording: the power in each 0.1 MHz
// channel of the broadcast band that lies inside the recorded band (the signal mixed to 0 Hz and
// averaged over 10 µs, which passes about ±50 kHz), and the peak sample value. The strongest
// channel is what a recording of one station is decoded at when no frequency is given.

#include <cstdint>
#include <string>
#include <vector>

#include "IqRecording.h"

namespace VantrelFm
{
class cStationFinder
{
public:
  struct sChannel
  {
    uint32_t frequencyHz = 0;
    double powerDb = 0.0;  // relative to full scale
  };

  // Reads the start of the recording (rewound afterwards); false with the reason.
  bool Measure(cIqRecording& recording, double centerHz, std::string& error);

  const std::vector<sChannel>& Channels() const { return m_Channels; }
  // The strongest channel; false when the recording covers no broadcast channel.
  bool Strongest(sChannel& channel) const;
  // Largest |I| or |Q| seen.
  float Peak() const { return m_Peak; }

private:
  std::vector<sChannel> m_Channels;
  float m_Peak = 0.0f;
};
}  // namespace VantrelFm
