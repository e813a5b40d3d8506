#pragma once
// The tuner dialog driven from the terminal: the driver of the stand-in window's interactive
// mode. It maps keys to the clicks and actions a host sends to the tuner window and shows the
// window's labels (frequency, RDS name, levels) again whenever one of them changes: as a line
// redrawn in place on a terminal, else as one line per change.
//
//   Up/Right   action "step up" (+0.1 MHz)     + =   click +0.1 MHz
//   Down/Left  action "step down" (-0.1 MHz)   - _   click -0.1 MHz
//   PgUp ]     click +1 MHz                    PgDn [   click -1 MHz
//   S          seek up                         s        seek down
//   Enter      OK (store the channel)          Esc      action "previous menu" (cancel)
//   q Q        click Cancel
// End of input, Ctrl-C and a stop request cancel the dialog.

#include <atomic>
#include <functional>
#include <string>

#include "Console.h"
#include "HostRecorder.h"
#include "HostWindow.h"

namespace VantrelFm
{
class cTerminalTuner
{
public:
  // What a key does to the window.
  struct sKeyEvent
  {
    enum eKind
    {
      eNone,
      eClick,
      eAction
    } kind = eNone;
    int id = 0;
  };

  cTerminalTuner(VantrelHost::cHostRecorder& host, cConsole& console,
                 std::function<bool()> stopRequested);

  // The window-script step that runs the dialog from the keyboard.
  VantrelHost::sWindowStep Step();

  static sKeyEvent MapKey(int key);
  static const char* HelpText();

  // Whether the dialog was left with OK; whether it ended because the input did.
  bool Confirmed() const { return m_Confirmed; }
  bool InputEnded() const { return m_InputEnded; }

private:
  void Drive(VantrelHost::cHostWindow& window);
  // The labels as one line; true when it differs from the last one shown.
  bool Refresh(int window);

  VantrelHost::cHostRecorder& m_Host;
  cConsole& m_Console;
  std::function<bool()> m_StopRequested;
  std::string m_Shown;
  bool m_Confirmed = false;
  bool m_InputEnded = false;
};
}  // namespace VantrelFm
