#pragma once
// The time-shift buffer's writer: a thread that puts the records the producer appended to the
// ring into its file, behind the producer, so that the disk's pace never holds the decode up.

#include "Platform.h"

class cTimeshiftRing;

class cTimeshiftWriter : public PLATFORM::CThread
{
public:
  explicit cTimeshiftWriter(cTimeshiftRing& ring);
  ~cTimeshiftWriter() override;
  cTimeshiftWriter(const cTimeshiftWriter&) = delete;
  cTimeshiftWriter& operator=(const cTimeshiftWriter&) = delete;

private:
  void* Process() override;

  cTimeshiftRing& m_Ring;
};
