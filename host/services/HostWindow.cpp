/*
 * Factory functions build script steps, and RunModal plays them against a window whose callbacks
 * the add-on has filled in. RunModal works on the calling thread: it fires the init callback,
 * hands each step to Play and records each outcome with its time in the shared cHostRecorder.
 * Waiting steps go through WaitFor, which polls, so a close made by a callback or another thread
 * can cut them short. Labels are kept by the recorder, not the window, and label waits read them
 * back from there by window index.
 */
#include "HostWindow.h"

#include <regex>
#include <thread>

#include "HostRecorder.h"

namespace VantrelHost
{
namespace
{
// Also the usual upper bound on how late a wait notices a met condition or a close.
const auto POLL_INTERVAL = std::chrono::milliseconds(5);
}

// ---- script steps -------------------------------------------------------------------------------

sWindowStep sWindowStep::Event(eKind kind, int id)
{
  sWindowStep step;
  step.kind = kind;
  step.id = id;
  return step;
}

sWindowStep sWindowStep::Click(int controlId) { return Event(eClick, controlId); }

sWindowStep sWindowStep::Action(int actionId) { return Event(eAction, actionId); }

sWindowStep sWindowStep::Focus(int controlId) { return Event(eFocus, controlId); }

sWindowStep sWindowStep::Pause(int ms)
{
  sWindowStep step;
  step.kind = ePause;
  step.timeoutMs = ms;
  return step;
}

sWindowStep sWindowStep::WaitLabel(int controlId, const std::string& pattern, int timeoutMs)
{
  sWindowStep step;
  step.kind = eWaitLabel;
  step.id = controlId;
  step.pattern = pattern;
  step.timeoutMs = timeoutMs;
  return step;
}

// The condition is called repeatedly on the thread that runs RunModal, so a slow one stretches the
// wait past its timeout.
sWindowStep sWindowStep::WaitUntil(std::function<bool()> condition, int timeoutMs)
{
  sWindowStep step;
  step.kind = eWaitUntil;
  step.condition = std::move(condition);
  step.timeoutMs = timeoutMs;
  return step;
}

sWindowStep sWindowStep::Call(std::function<void()> call)
{
  sWindowStep step;
  step.kind = eCall;
  step.call = std::move(call);
  return step;
}

sWindowStep sWindowStep::Close() { return Event(eClose, 0); }

sWindowStep sWindowStep::Drive(std::function<void(cHostWindow&)> drive)
{
  sWindowStep step;
  step.kind = eDrive;
  step.drive = std::move(drive);
  return step;
}

// ---- the window ---------------------------------------------------------------------------------

cHostWindow::cHostWindow(int index, std::vector<sWindowStep> script)
  : m_Index(index),
    m_Script(std::move(script)),
    m_Start(std::chrono::steady_clock::now())
{
}

cHostWindow::~cHostWindow() = default;

// Counts from construction until RunModal restarts the clock.
double cHostWindow::ElapsedMs() const
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_Start)
    .count();
}

bool cHostWindow::Show() { return true; }

bool cHostWindow::Close()
{
  // This flag is what ends a WaitFor in progress and stops RunModal before its next step.
  m_Closed = true;
  cHostRecorder::Instance().RecordWindowClose(m_Index);
  return true;
}

bool cHostWindow::RunModal()
{
  cHostRecorder& recorder = cHostRecorder::Instance();
  m_Start = std::chrono::steady_clock::now();
  // Cleared on entry, so a Close made before RunModal has no effect and the same window can be run
  // again.
  m_Closed = false;
  if (CBOnInit)
  {
    // The result is only recorded; an init callback that returns false does not stop the script.
    bool result = CBOnInit(m_cbhdl);
    recorder.RecordWindowEvent(m_Index, sWindowEvent{sWindowEvent::eInit, 0, result, ElapsedMs()});
  }
  for (const sWindowStep& step : m_Script)
  {
    // Tested between steps only: the step that closes the window still gets its event, after the
    // recorded close, while later steps are neither played nor recorded.
    if (m_Closed)
      break;
    bool result = Play(step);
    recorder.RecordWindowEvent(m_Index, sWindowEvent{step.kind, step.id, result, ElapsedMs()});
  }
  // The script ran out with the window still open: the host closes it.
  if (!m_Closed)
    Close();
  return true;
}

bool cHostWindow::Play(const sWindowStep& step)
{
  switch (step.kind)
  {
    case sWindowStep::eClick:
      // An unset callback gives false, the same result as a callback that declines the event.
      return CBOnClick && CBOnClick(m_cbhdl, step.id);
    case sWindowStep::eAction:
      return CBOnAction && CBOnAction(m_cbhdl, step.id);
    case sWindowStep::eFocus:
      // Stored before the callback runs, so GetFocusId called from inside it already returns the
      // new control.
      m_FocusId = step.id;
      return CBOnFocus && CBOnFocus(m_cbhdl, step.id);
    case sWindowStep::ePause:
      // A condition that never holds turns WaitFor into a sleep that a close can end early; the
      // step reports true either way.
      WaitFor([] { return false; }, step.timeoutMs);
      return true;
    case sWindowStep::eWaitLabel:
    {
      // Compiled once, outside the polling lambda. A malformed pattern throws std::regex_error,
      // which leaves RunModal before the step is recorded.
      const std::regex pattern(step.pattern);
      cHostRecorder& recorder = cHostRecorder::Instance();
      return WaitFor([&] { return std::regex_match(recorder.Label(step.id, m_Index), pattern); },
                     step.timeoutMs);
    }
    case sWindowStep::eWaitUntil:
      // An empty condition fails at once instead of throwing when called.
      return step.condition && WaitFor(step.condition, step.timeoutMs);
    case sWindowStep::eCall:
      if (step.call)
        step.call();
      return true;
    case sWindowStep::eClose:
      return Close();
    case sWindowStep::eDrive:
      if (step.drive)
        step.drive(*this);
      return true;
  }
  return false;
}

// Records its own event, so clicks sent during a Drive step appear before the event of that step,
// which is recorded when the driver returns.
bool cHostWindow::Click(int controlId)
{
  bool result = CBOnClick && CBOnClick(m_cbhdl, controlId);
  cHostRecorder::Instance().RecordWindowEvent(
    m_Index, sWindowEvent{sWindowStep::eClick, controlId, result, ElapsedMs()});
  return result;
}

bool cHostWindow::Action(int actionId)
{
  bool result = CBOnAction && CBOnAction(m_cbhdl, actionId);
  cHostRecorder::Instance().RecordWindowEvent(
    m_Index, sWindowEvent{sWindowStep::eAction, actionId, result, ElapsedMs()});
  return result;
}

bool cHostWindow::WaitFor(const std::function<bool()>& done, int timeoutMs)
{
  // A negative timeout counts as zero, which still allows one check of the condition.
  const auto deadline =
    std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  while (true)
  {
    // Tested before the close flag and the deadline, so a condition that already holds wins over
    // both. With a 12 ms timeout the checks fall near 0, 5, 10 and 15 ms, and the last one gives
    // up.
    if (done())
      return true;
    if (m_Closed || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

void cHostWindow::SetControlLabel(int controlId, const char* label)
{
  cHostRecorder::Instance().RecordLabel(m_Index, controlId, label);
}

// The operations below are not used by the add-on; they answer as an empty window would.

bool cHostWindow::SetFocusId(int controlId)
{
  m_FocusId = controlId;
  return true;
}

int cHostWindow::GetFocusId() { return m_FocusId; }

bool cHostWindow::SetCoordinateResolution(int /*resolution*/) { return true; }

void cHostWindow::SetProperty(const char* /*key*/, const char* /*value*/) {}
void cHostWindow::SetPropertyInt(const char* /*key*/, int /*value*/) {}
void cHostWindow::SetPropertyBool(const char* /*key*/, bool /*value*/) {}
void cHostWindow::SetPropertyDouble(const char* /*key*/, double /*value*/) {}

// A string literal, so the returned pointer stays valid for the life of the program.
const char* cHostWindow::GetProperty(const char* /*key*/) const { return ""; }

int cHostWindow::GetPropertyInt(const char* /*key*/) const { return 0; }

bool cHostWindow::GetPropertyBool(const char* /*key*/) const { return false; }

double cHostWindow::GetPropertyDouble(const char* /*key*/) const { return 0.0; }

void cHostWindow::ClearProperties() {}

int cHostWindow::GetListSize() { return 0; }

void cHostWindow::ClearList() {}

void* cHostWindow::AddStringItem(const char* /*name*/, int /*position*/) { return nullptr; }

void cHostWindow::AddItem(void* /*item*/, int /*position*/) {}
void cHostWindow::RemoveItem(int /*position*/) {}

void* cHostWindow::GetListItem(int /*position*/) { return nullptr; }

void cHostWindow::SetCurrentListPosition(int /*position*/) {}

int cHostWindow::GetCurrentListPosition() { return 0; }

void cHostWindow::MarkDirtyRegion() {}
}  // namespace VantrelHost
