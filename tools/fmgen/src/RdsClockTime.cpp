/*
 * Does calendar arithmetic for RDS clock groups: a date becomes a Modified Julian Day, and a time
 * can be moved by a number of seconds.
 */
#include "fmgen/RdsClockTime.h"

#include <cmath>

namespace fmgen
{

int32_t cRdsClockTime::Mjd(int year, int month, int day)
{
  // January and February count as months 13 and 14 of the previous year, which puts the leap day
  // last. For 1 January 2000: 14956 + 1 + 36159 + 428 = 51544.
  const int l = (month == 1 || month == 2) ? 1 : 0;
  const int y = year - 1900;
  return 14956 + day + static_cast<int32_t>((y - l) * 365.25) +
         static_cast<int32_t>((month + 1 + l * 12) * 30.6001);
}

namespace
{

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m)
{
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && IsLeap(y))
    return 29;
  return kDays[(m - 1) % 12];
}

}  // namespace

cRdsClockTime cRdsClockTime::Plus(double seconds) const
{
  cRdsClockTime t = *this;
  long long total = static_cast<long long>(std::floor(seconds)) + t.m_Second + 60LL * t.m_Minute +
                    3600LL * t.m_Hour;
  // Rounds towards the earlier day: a total of −1 gives day −1 and leaves 86 399 seconds,
  // 23:59:59.
  long long days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  total -= days * 86400;
  t.m_Hour = static_cast<int>(total / 3600);
  t.m_Minute = static_cast<int>((total / 60) % 60);
  t.m_Second = static_cast<int>(total % 60);
  while (days > 0)
  {
    if (++t.m_Day > DaysInMonth(t.m_Year, t.m_Month))
    {
      t.m_Day = 1;
      if (++t.m_Month > 12)
      {
        t.m_Month = 1;
        t.m_Year++;
      }
    }
    days--;
  }
  while (days < 0)
  {
    if (--t.m_Day < 1)
    {
      if (--t.m_Month < 1)
      {
        t.m_Month = 12;
        t.m_Year--;
      }
      // The month must be stepped back first, since the new day is that month's last.
      t.m_Day = DaysInMonth(t.m_Year, t.m_Month);
    }
    days++;
  }
  return t;
}

}  // namespace fmgen
