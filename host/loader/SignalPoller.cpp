/*
 * Queries the add-on's signal status and keeps the latest successful answer for other threads. The
 * polling thread and the waiting callers share m_Lock and one condition variable, which signals
 * both new answers and the stop request. A failed poll is counted but leaves the previous answer
 * in place.
 */
#include "SignalPoller.h"

#include <cstring>

namespace VantrelHost
{
namespace
{
std::string FieldText(const char* field, size_t size)
{
  return std::string(field, strnlen(field, size));
}
}  // namespace

std::string sSignalReport::AdapterName() const
{
  return FieldText(status.strAdapterName, sizeof(status.strAdapterName));
}

std::string sSignalReport::AdapterStatus() const
{
  return FieldText(status.strAdapterStatus, sizeof(status.strAdapterStatus));
}

std::string sSignalReport::ProviderName() const
{
  return FieldText(status.strProviderName, sizeof(status.strProviderName));
}

bool sSignalReport::Stereo() const
{
  // The separators are part of the match, so "Stereo" at the very start or end of the text does
  // not count.
  return AdapterStatus().find(" - Stereo - ") != std::string::npos;
}

cSignalPoller::cSignalPoller(const PVRClient& pvr)
  : m_Pvr(pvr)
{
}

cSignalPoller::~cSignalPoller() { Stop(); }

sSignalReport cSignalPoller::Poll(const PVRClient& pvr)
{
  sSignalReport report;
  memset(&report.status, 0, sizeof(report.status));
  report.result = pvr.SignalStatus ? pvr.SignalStatus(report.status) : PVR_ERROR_NOT_IMPLEMENTED;
  return report;
}

void cSignalPoller::Start(std::chrono::milliseconds interval, std::function<void()> alsoPoll)
{
  if (m_Thread.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_StopRequested = false;
  }
  m_Thread = std::thread(&cSignalPoller::Loop, this, interval, std::move(alsoPoll));
}

void cSignalPoller::Stop()
{
  if (!m_Thread.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_StopRequested = true;
  }
  m_Changed.notify_all();
  m_Thread.join();
}

void cSignalPoller::Loop(std::chrono::milliseconds interval, const std::function<void()>& alsoPoll)
{
  std::unique_lock<std::mutex> lock(m_Lock);
  while (!m_StopRequested)
  {
    // The add-on and `alsoPoll` are called unlocked, so a slow call does not hold up LastAnswer or
    // WaitFor.
    lock.unlock();
    sSignalReport report = Poll(m_Pvr);
    ++m_Polls;
    if (alsoPoll)
      alsoPoll();
    lock.lock();
    if (report.result == PVR_ERROR_NO_ERROR)
    {
      ++m_Answers;
      m_Last = report;
      m_Changed.notify_all();
    }
    // The interval is a pause after the work: at 100 ms, polls taking 30 ms start about 130 ms
    // apart. Stop cuts the pause short.
    m_Changed.wait_for(lock, interval, [this] { return m_StopRequested; });
  }
}

std::optional<sSignalReport> cSignalPoller::LastAnswer() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Last;
}

bool cSignalPoller::WaitFor(const std::function<bool(const sSignalReport&)>& done,
                            std::chrono::milliseconds timeout) const
{
  std::unique_lock<std::mutex> lock(m_Lock);
  // An answer kept from earlier can satisfy this at once. `done` runs under m_Lock and must not
  // call LastAnswer.
  return m_Changed.wait_for(lock, timeout, [&] { return m_Last && done(*m_Last); });
}
}  // namespace VantrelHost
