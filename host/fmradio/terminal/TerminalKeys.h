#pragma once
// Keys from standard input. On a terminal, the terminal is put into non-canonical mode without
// echo for the object's life (signals stay on, so Ctrl-C still interrupts) and restored after;
// escape sequences of the arrow and page keys are decoded. Input that is not a terminal (a pipe
// or a file) is read byte by byte in the same way, which lets scripts and tests type keys.

#include <termios.h>

#include <string>

namespace VantrelFm
{
class cTerminalKeys
{
public:
  enum eKey
  {
    KEY_NONE = -1,  // nothing within the wait
    KEY_END = -2,   // end of input
    KEY_UP = 0x100,
    KEY_DOWN,
    KEY_RIGHT,
    KEY_LEFT,
    KEY_PAGE_UP,
    KEY_PAGE_DOWN,
    KEY_ESCAPE,
    KEY_ENTER,
    KEY_END_KEY  // the End key (KEY_END is the end of input)
  };

  cTerminalKeys();
  ~cTerminalKeys();  // restores the terminal
  cTerminalKeys(const cTerminalKeys&) = delete;
  cTerminalKeys& operator=(const cTerminalKeys&) = delete;

  bool IsTerminal() const { return m_Terminal; }

  // The next key (a byte value, or an eKey), waiting at most `timeoutMs`.
  int Next(int timeoutMs);

  // Decodes the bytes after an escape byte ("[A", "OB", "[5~", ...); KEY_NONE when unknown.
  static int DecodeEscape(const std::string& sequence);

private:
  // One byte within the wait: the byte, KEY_NONE or KEY_END.
  int ReadByte(int timeoutMs);

  bool m_Terminal = false;
  bool m_Restore = false;
  bool m_Ended = false;
  int m_Pending = KEY_NONE;  // a byte read after an escape byte that begins the next key
  struct termios m_Saved;
};
}  // namespace VantrelFm
