#include "HostGui.h"

#include <sys/stat.h>

#include <cstdio>

namespace VantrelHost
{
void cHostGui::Reset()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_WindowRequests.clear();
  m_WindowDestroys = 0;
  m_BadWindowDestroys = 0;
  m_WindowCreateFails = false;
  m_AddonFolder.clear();
  m_WindowScript.clear();
  m_Windows.clear();
}

ADDON::CAddonGUIWindow* cHostGui::WindowCreate(const char* xmlFilename, const char* defaultSkin,
                                               bool forceFallback, bool asDialog)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // Recorded before the checks below, so a refused request shows up too; null names are stored as
  // "".
  m_WindowRequests.push_back(sWindowRequest{
    xmlFilename ? xmlFilename : "", defaultSkin ? defaultSkin : "", forceFallback, asDialog});
  if (m_WindowCreateFails)
    return nullptr;
  // With no add-on folder set the file check is skipped, and a window is made whatever the names
  // are.
  if (!m_AddonFolder.empty())
  {
    const std::string file = m_AddonFolder + "/resources/skins/" +
                             (defaultSkin ? defaultSkin : "") + "/" +
                             (xmlFilename ? xmlFilename : "");
    struct stat info;
    // stat follows links, so a link to a regular file passes, while a folder of that name is
    // refused.
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
      fprintf(stderr, "host: the add-on's window file %s is missing\n", file.c_str());
      return nullptr;
    }
  }
  // The size before the append is the new window's index: the first window gets 0 and its record
  // becomes m_Windows[0]. Appending first would shift each index by one.
  cHostWindow* window = new cHostWindow(static_cast<int>(m_Windows.size()), m_WindowScript);
  m_Windows.emplace_back();
  m_LiveWindows.insert(window);
  return window;
}

void cHostGui::WindowDestroy(ADDON::CAddonGUIWindow* window)
{
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The pointer is only compared until it is found here, so an unknown one is not dereferenced.
    // A second destroy of the same window normally ends in the bad count.
    auto it = m_LiveWindows.find(window);
    if (it == m_LiveWindows.end())
    {
      ++m_BadWindowDestroys;
      return;
    }
    // Taken out of the set before the lock is released, so of two threads destroying the same
    // window only one reaches the delete.
    m_LiveWindows.erase(it);
    ++m_WindowDestroys;
  }
  // Outside the lock: nothing of the window may call back into a held lock.
  delete window;
}

std::vector<sWindowRequest> cHostGui::WindowRequests() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_WindowRequests;
}

int cHostGui::WindowDestroys() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_WindowDestroys;
}

int cHostGui::BadWindowDestroys() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_BadWindowDestroys;
}

int cHostGui::WindowsCreated() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return static_cast<int>(m_Windows.size());
}

// Live windows survive Reset while the records do not: after a Reset with one window open this
// gives 1 and WindowsCreated gives 0.
int cHostGui::WindowsAlive() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return static_cast<int>(m_LiveWindows.size());
}

void cHostGui::SetWindowScript(std::vector<sWindowStep> script)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_WindowScript = std::move(script);
}

void cHostGui::SetWindowCreateFails(bool fails)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_WindowCreateFails = fails;
}

void cHostGui::SetAddonFolder(const std::string& folder)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_AddonFolder = folder;
}

// A negative index picks the last record: with three records -1 becomes 2, and with none it stays
// -1 and gives null. The pointer leads into m_Windows, so it must not be used after the lock is
// released, since a new window may move the records.
const cHostGui::sWindowRecord* cHostGui::WindowRecordLocked(int window) const
{
  if (window < 0)
    window = static_cast<int>(m_Windows.size()) - 1;
  if (window < 0 || window >= static_cast<int>(m_Windows.size()))
    return nullptr;
  return &m_Windows[static_cast<size_t>(window)];
}

cHostGui::sWindowRecord* cHostGui::WindowRecordLocked(int window)
{
  // The const pointer selects the const overload; calling through this would make the method call
  // itself without end. Casting const away is allowed because the object here is not const.
  const cHostGui* self = this;
  return const_cast<sWindowRecord*>(self->WindowRecordLocked(window));
}

void cHostGui::RecordLabel(int window, int controlId, const char* text)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // Writers accept real indexes only. Without this test a negative index would be taken as "last
  // window" and the label would land in another window's record.
  sWindowRecord* record = window >= 0 ? WindowRecordLocked(window) : nullptr;
  if (record)
    record->labels[controlId].push_back(text ? text : "");
}

void cHostGui::RecordWindowEvent(int window, const sWindowEvent& event)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  sWindowRecord* record = window >= 0 ? WindowRecordLocked(window) : nullptr;
  if (record)
    record->events.push_back(event);
}

void cHostGui::RecordWindowClose(int window)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  sWindowRecord* record = window >= 0 ? WindowRecordLocked(window) : nullptr;
  if (record)
    ++record->closes;
}

// Gives the newest text of the control's history. An unknown window and a control without any
// label both give "", the same as a label set to empty text.
std::string cHostGui::Label(int controlId, int window) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const sWindowRecord* record = WindowRecordLocked(window);
  if (!record)
    return std::string();
  auto it = record->labels.find(controlId);
  return it == record->labels.end() || it->second.empty() ? std::string() : it->second.back();
}

std::vector<std::string> cHostGui::LabelHistory(int controlId, int window) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const sWindowRecord* record = WindowRecordLocked(window);
  if (!record)
    return {};
  auto it = record->labels.find(controlId);
  return it == record->labels.end() ? std::vector<std::string>() : it->second;
}

std::vector<sWindowEvent> cHostGui::WindowEvents(int window) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const sWindowRecord* record = WindowRecordLocked(window);
  return record ? record->events : std::vector<sWindowEvent>();
}

int cHostGui::WindowCloses(int window) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const sWindowRecord* record = WindowRecordLocked(window);
  return record ? record->closes : 0;
}

// Counts the events of the two wait kinds whose result is false; failed steps of other kinds are
// left out.
int cHostGui::FailedWindowWaits() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  int failed = 0;
  for (const sWindowRecord& record : m_Windows)
    for (const sWindowEvent& event : record.events)
      if ((event.kind == sWindowStep::eWaitLabel || event.kind == sWindowStep::eWaitUntil) &&
          !event.result)
        ++failed;
  return failed;
}
}  // namespace VantrelHost
