#pragma once
#include <cstdint>

namespace fmgen
{

// A UTC date and time carried by group 4A, plus the local time offset.
struct cRdsClockTime
{
  int m_Year = 2020;          // e.g. 2020
  int m_Month = 1;            // 1..12
  int m_Day = 1;              // 1..31
  int m_Hour = 0;             // 0..23, UTC
  int m_Minute = 0;           // 0..59
  int m_Second = 0;           // 0..59: not sent; used to know when the next minute starts
  int m_OffsetHalfHours = 0;  // local time offset in half hours, −31..+31 (sign bit + 5 bits)

  // Modified Julian Day of the date by the broadcast formula:
  // MJD = 14956 + D + int((Y − L)·365.25) + int((M + 1 + 12·L)·30.6001), Y = year − 1900,
  // L = 1 for January and February, else 0. 2020-01-01 gives 58849.
  static int32_t Mjd(int year, int month, int day);
  int32_t Mjd() const { return Mjd(m_Year, m_Month, m_Day); }
  // This time advanced by a number of seconds (whole seconds; the fraction is dropped).
  cRdsClockTime Plus(double seconds) const;
};

}  // namespace fmgen
