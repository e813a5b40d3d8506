#pragma once
// Where the dongle sits relative to the station: a quarter of its sample rate above it, so the
// station lies clear of the converter's DC offset and the fine tuner shifts it down to 0 Hz.
// Shared by the receiver (open, switch, retune) and the tuner dialog.

#include <cstdint>

namespace TuningOffset
{
const double OFFSET_FRACTION = 0.25;

// The device frequency that receives `station` (both Hz) at the given sample rate.
inline double DeviceFrequency(double station, double sampleRate)
{
  return station + OFFSET_FRACTION * sampleRate;
}

// The station received at a device frequency.
inline double StationFrequency(double device, double sampleRate)
{
  return device - OFFSET_FRACTION * sampleRate;
}

// A non-negative frequency or rate as the device and the dialog take it: truncated, saturated
// at the ends of the unsigned 32-bit range (a value that is not a number gives 0).
inline uint32_t ToDeviceUnsigned(double value)
{
  if (!(value > 0.0))
    return 0;
  if (value >= 4294967295.0)
    return UINT32_MAX;
  return static_cast<uint32_t>(value);
}
}  // namespace TuningOffset
