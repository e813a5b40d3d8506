#pragma once
// An advisory lock on a settings folder (flock on "<folder>/.fmradio.lock"), so that two runs
// of the program never change the channel list at the same time: the second waits until the
// first is done, and says so. A run that changes the list takes it exclusively; one that only
// reads it takes it shared (in a folder it cannot write: through the lock file opened read-only,
// or none when there is no lock file). The lock goes with the process (closed, crashed or
// killed).

#include <functional>
#include <string>

namespace VantrelFm
{
class cSettingsLock
{
public:
  static const char* const FILE_NAME;  // ".fmradio.lock"

  cSettingsLock() = default;
  ~cSettingsLock();  // releases
  cSettingsLock(const cSettingsLock&) = delete;
  cSettingsLock& operator=(const cSettingsLock&) = delete;

  // Takes the lock, waiting as long as another process holds it; `waiting` is called once
  // with a description of the holder when the lock is not free at once. Gives up when
  // `stopRequested` turns true. False with the reason in `error`.
  bool Acquire(const std::string& folder, bool exclusive,
               const std::function<void(const std::string& holder)>& waiting,
               const std::function<bool()>& stopRequested, std::string& error);
  void Release();
  bool IsHeld() const { return m_Fd >= 0; }

private:
  int m_Fd = -1;
  bool m_Exclusive = false;
};
}  // namespace VantrelFm
