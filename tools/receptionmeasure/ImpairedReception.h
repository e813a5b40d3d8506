#pragma once
// Reception of a stereo station (1 kHz on the left channel only at 29 kHz of deviation, RDS at
// 3 kHz) through one impairment of a real antenna at a time, built with the generator
// (cAirGenerator, one 8-bit quantisation at the end), decoded through the FM decoder in-process
// at 1 MS/s in blocks of 65 536 samples with the receiver's tuning (the station 250 kHz below
// the centre), and measured from the first second to 0.2 s before the end:
//
//   - tone: the 1 kHz tone over everything else from 100 Hz to 15 kHz in the left channel, dB;
//   - mono: the same of (L + R) / 2;
//   - separation: the tone in the left channel over the tone in the right, dB;
//   - swing: the range of the tone's level in the left channel over 10 ms windows, dB (mutes
//     and pumping show there, and so does a change of the blend, which moves a left-only tone's
//     level in the left channel); mono swing: the same in (L + R) / 2, which the blend leaves;
//   - THD: the harmonics 2 to 14 of the tone in the left channel against the tone;
//   - RDS: the share of the groups sent (complete after 0.5 s and 0.2 s before the end) that
//     came out, in order;
//   - the decoder's blend (least and last), its time in stereo and equalised, whether it is
//     narrowed at the end.
//
// Used by receptionmeasure (the table over the cases) and by the tests (the floors).

#include <string>
#include <vector>

#include "fmgen/AirGenerator.h"

class cImpairedReception
{
public:
  static constexpr double IF_RATE = 1000000.0;
  static constexpr double OFFSET = -250000.0;  // the station against the tuning

  struct sCase
  {
    std::string name;
    fmgen::cAirConfig air;
  };

  struct sFigures
  {
    double tone = 0.0, mono = 0.0, separation = 0.0, swing = 0.0, monoSwing = 0.0, rds = 0.0;
    double thd = 0.0;
    double leastBlend = 0.0, lastBlend = 0.0;
    double stereoShare = 0.0;     // of the blocks measured, told stereo
    bool narrowed = false;        // at the end
    double equalisedShare = 0.0;  // of the blocks measured, equalised
    double cnrDb = 0.0;           // the decoder's estimate at the end
  };

  // The station alone, clean, at amplitude 0.6 of full scale.
  static fmgen::cStationConfig Station(double amplitude = 0.6);
  // Every case of the table, for recordings of `seconds` (the level steps lie halfway).
  static std::vector<sCase> Cases(double seconds);
  // One case by name (null: no such case).
  static const sCase* Find(const std::vector<sCase>& cases, const std::string& name);

  static sFigures Run(const sCase& c, double seconds);
};
