// The time-shift buffer's writer thread.

#include "TimeshiftWriter.h"

#include "TimeshiftRing.h"

namespace
{
// Longest wait for a batch: what is appended reaches the file within this time.
const uint32_t IDLE_WAIT_MS = 500;
}  // namespace

cTimeshiftWriter::cTimeshiftWriter(cTimeshiftRing& ring)
  : m_Ring(ring)
{
}

cTimeshiftWriter::~cTimeshiftWriter() { StopThread(0); }

void* cTimeshiftWriter::Process()
{
  while (!IsStopped())
    if (!m_Ring.WriteNext())
      m_Ring.WaitForWork(IDLE_WAIT_MS);
  return nullptr;
}
