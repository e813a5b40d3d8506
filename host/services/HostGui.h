#pragma once
// The GUI library's windows: every window request (also a refused one), the stand-in windows
// handed out (cHostWindow, playing the window script set here), and per window the labels set on
// each control (with their history), the events played and the closes; with the fault that makes
// window creation fail. While the loaded add-on's folder is known, a window is made only when
// its file is where the host looks for it. Every member is thread-safe.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "HostWindow.h"
#include "OmbixHostLibraries.h"

namespace VantrelHost
{
struct sWindowRequest
{
  std::string xmlFilename;
  std::string defaultSkin;
  bool forceFallback;
  bool asDialog;
};

class cHostGui
{
public:
  cHostGui() = default;
  cHostGui(const cHostGui&) = delete;
  cHostGui& operator=(const cHostGui&) = delete;

  // Forgets the requests, the records, the script and the add-on folder and turns the fault off;
  // the windows still alive stay known, so that their destroy is not taken for a bad one.
  void Reset();

  // A stand-in window (cHostWindow) that plays the window script; null while the creation
  // fault is set. Every request is recorded, also a refused one.
  ADDON::CAddonGUIWindow* WindowCreate(const char* xmlFilename, const char* defaultSkin,
                                       bool forceFallback, bool asDialog);
  // Deletes a window made by WindowCreate; any other pointer is counted, not freed.
  void WindowDestroy(ADDON::CAddonGUIWindow* window);
  std::vector<sWindowRequest> WindowRequests() const;
  int WindowDestroys() const;
  int BadWindowDestroys() const;
  int WindowsCreated() const;  // windows handed out since Reset
  int WindowsAlive() const;    // handed out and not yet destroyed
  // The script that each window created from now on plays (kept until Reset).
  void SetWindowScript(std::vector<sWindowStep> script);
  // Fault: GUI_Window_create returns null.
  void SetWindowCreateFails(bool fails);
  // Folder of the loaded add-on (cleared by Reset). While it is set, WindowCreate looks for the
  // window file where the host does, <folder>/resources/skins/<default skin>/<file>, and makes no
  // window when it is not there, telling so on standard error.
  void SetAddonFolder(const std::string& folder);

  // Window records. `window` is the creation index since Reset; -1 means the last window.
  void RecordLabel(int window, int controlId, const char* text);
  void RecordWindowEvent(int window, const sWindowEvent& event);
  void RecordWindowClose(int window);
  // The label a control shows now ("" when never set), and every text it was given, in order.
  std::string Label(int controlId, int window = -1) const;
  std::vector<std::string> LabelHistory(int controlId, int window = -1) const;
  std::vector<sWindowEvent> WindowEvents(int window = -1) const;
  int WindowCloses(int window = -1) const;
  // Events of scripted waits that ran out of time, over all windows.
  int FailedWindowWaits() const;

private:
  struct sWindowRecord
  {
    std::map<int, std::vector<std::string>> labels;
    std::vector<sWindowEvent> events;
    int closes = 0;
  };
  // The record of a window, or null; under the lock.
  const sWindowRecord* WindowRecordLocked(int window) const;
  sWindowRecord* WindowRecordLocked(int window);

  mutable std::mutex m_Lock;
  std::vector<sWindowRequest> m_WindowRequests;
  int m_WindowDestroys = 0;
  int m_BadWindowDestroys = 0;
  bool m_WindowCreateFails = false;
  std::string m_AddonFolder;
  std::vector<sWindowStep> m_WindowScript;
  std::vector<sWindowRecord> m_Windows;
  std::set<ADDON::CAddonGUIWindow*> m_LiveWindows;  // kept over Reset
};
}  // namespace VantrelHost
