#pragma once
// RDS reception of a generated station: the station (or receiver noise alone) decoded through
// the FM decoder in-process, 1 MS/s in blocks of 65 536 samples, and the groups that came out
// scored against those that were sent:
//
//   - sent: groups sent complete at least 0.1 s before the end;
//   - right: those among them that came out (each counted once), at the time they were sent;
//   - wrong: groups that came out but were not sent then (or not at all);
//   - first PS: when the last of the four PS segments had come out right;
//   - first PI: when the decoder first knew the station's PI (a right group, or the
//     synchroniser's PI from repeated blocks A).
//
// Used by rdsmeasure (the figures over CNR and seeds) and by the tests.

#include <cstdint>
#include <vector>

#include "fmgen/Multipath.h"
#include "fmgen/StationConfig.h"

class cRdsReception
{
public:
  static constexpr double IF_RATE = 1000000.0;
  static constexpr double OFFSET = -250000.0;  // the station against the tuning

  struct sGroup
  {
    uint16_t blocks[4];
    double time;  // end of the block that delivered it, seconds
  };

  struct sScore
  {
    size_t sent = 0;
    size_t right = 0;
    size_t wrong = 0;
    double firstPs = -1.0;  // seconds; -1: never
    double firstPi = -1.0;  // seconds; -1: never
    // Decoder state at the end.
    bool pilotCarrier = false;
  };

  // A stereo station with tones and RDS (PS, RadioText) at the decoder's offset, for cnrDb in
  // 200 kHz, the noise and the RDS bit phase from seed.
  static fmgen::cStationConfig Station(double cnrDb, uint64_t seed, double rdsDeviationHz = 3200.0);

  // Decodes seconds of the station; with noiseOnly, of complex Gaussian noise (seeded) in its
  // place. verbose prints the wrong groups to standard error.
  static sScore Run(const fmgen::cStationConfig& station, double seconds, bool noiseOnly = false,
                    bool verbose = false);
  // The same with echoes of the station (multipath) added before the receiver's noise.
  static sScore Run(const fmgen::cStationConfig& station, const std::vector<fmgen::cEcho>& echoes,
                    double seconds, bool noiseOnly = false, bool verbose = false);
};
