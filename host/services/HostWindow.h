#pragma once
// The host stand-in's window: the object the GUI library hands out for GUI_Window_create.
// It has the host's operation table (Close, RunModal and SetControlLabel at positions 3, 4 and
// 26) and the callback fields the add-on fills. Labels set on it go to the host recorder (per
// window and control, with their history). RunModal calls the init callback and then plays
// the window script given to the recorder (clicks, actions, focus changes, pauses, waits for a
// label or a condition, calls of test code) until the window is closed; when the script runs
// out first, the window closes itself.
//
// Interactive mode: a Drive step hands the window to a driver (the command-line host's terminal
// keys) that sends clicks and actions through Click/Action and reads the labels from the
// recorder; the step ends when the driver returns.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "OmbixHostLibraries.h"

namespace VantrelHost
{
class cHostWindow;

// One step of a window script.
struct sWindowStep
{
  enum eKind
  {
    eClick,      // click callback with a control id
    eAction,     // action callback with a host action id
    eFocus,      // focus callback with a control id
    ePause,      // wait `timeoutMs`
    eWaitLabel,  // wait until the label of control `id` matches `pattern` (ECMAScript regex,
                 // whole text), at most `timeoutMs`
    eWaitUntil,  // wait until `condition` holds (polled), at most `timeoutMs`
    eCall,       // run `call` on the window's thread
    eClose,      // the host closes the window (no callback)
    eDrive       // run `drive` with the window (interactive mode) until it returns
  };

  eKind kind = ePause;
  int id = 0;
  int timeoutMs = 0;
  std::string pattern;
  std::function<bool()> condition;
  std::function<void()> call;
  std::function<void(cHostWindow&)> drive;

  static sWindowStep Click(int controlId);
  static sWindowStep Action(int actionId);
  static sWindowStep Focus(int controlId);
  static sWindowStep Pause(int ms);
  static sWindowStep WaitLabel(int controlId, const std::string& pattern, int timeoutMs);
  static sWindowStep WaitUntil(std::function<bool()> condition, int timeoutMs);
  static sWindowStep Call(std::function<void()> call);
  static sWindowStep Close();
  static sWindowStep Drive(std::function<void(cHostWindow&)> drive);

private:
  static sWindowStep Event(eKind kind, int id);
};

// What a window did: the init callback (kind eInit) and each script step played.
struct sWindowEvent
{
  enum eKind
  {
    eInit = -1
  };
  int kind;     // sWindowStep::eKind, or eInit
  int id;       // control or action id (0 for the others)
  bool result;  // the callback's result; for waits whether the condition was met in time
  double atMs;  // milliseconds since RunModal began
};

class cHostWindow : public ADDON::CAddonGUIWindow
{
public:
  // `index` is the window's number in the host recorder (its creation order since Reset).
  cHostWindow(int index, std::vector<sWindowStep> script);
  ~cHostWindow() override;

  int Index() const { return m_Index; }
  bool IsClosed() const { return m_Closed; }

  // Events sent by a driver (interactive mode): the callback's result, recorded like a
  // script step.
  bool Click(int controlId);
  bool Action(int actionId);

  bool Show() override;
  bool Close() override;
  bool RunModal() override;
  bool SetFocusId(int controlId) override;
  int GetFocusId() override;
  bool SetCoordinateResolution(int resolution) override;
  void SetProperty(const char* key, const char* value) override;
  void SetPropertyInt(const char* key, int value) override;
  void SetPropertyBool(const char* key, bool value) override;
  void SetPropertyDouble(const char* key, double value) override;
  const char* GetProperty(const char* key) const override;
  int GetPropertyInt(const char* key) const override;
  bool GetPropertyBool(const char* key) const override;
  double GetPropertyDouble(const char* key) const override;
  void ClearProperties() override;
  int GetListSize() override;
  void ClearList() override;
  void* AddStringItem(const char* name, int position) override;
  void AddItem(void* item, int position) override;
  void RemoveItem(int position) override;
  void* GetListItem(int position) override;
  void SetCurrentListPosition(int position) override;
  int GetCurrentListPosition() override;
  void MarkDirtyRegion() override;
  void SetControlLabel(int controlId, const char* label) override;

private:
  bool Play(const sWindowStep& step);
  // Polls `done` every few milliseconds until it holds, the window closes or `timeoutMs`
  // passes; returns whether it held.
  bool WaitFor(const std::function<bool()>& done, int timeoutMs);
  double ElapsedMs() const;

  const int m_Index;
  const std::vector<sWindowStep> m_Script;
  std::atomic<bool> m_Closed{false};
  std::atomic<int> m_FocusId{0};
  std::chrono::steady_clock::time_point m_Start;
};
}  // namespace VantrelHost
