/*
 * Turns the bytes of standard input into key codes, one per call of Next. ReadByte supplies single
 * bytes with a time limit, Next gathers those that follow an escape byte, and DecodeEscape looks
 * the result up in a table. m_Pending carries a byte read too far over to the next call, and
 * m_Ended makes the end of input repeat on later reads.
 */
#include "TerminalKeys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace VantrelFm
{
namespace
{
// Time within which the rest of an escape sequence arrives; a lone escape byte is the Esc key.
const int ESCAPE_WAIT_MS = 40;
const size_t LONGEST_SEQUENCE = 6;
}  // namespace

cTerminalKeys::cTerminalKeys()
{
  memset(&m_Saved, 0, sizeof(m_Saved));
  m_Terminal = isatty(STDIN_FILENO) != 0;
  if (m_Terminal && tcgetattr(STDIN_FILENO, &m_Saved) == 0)
  {
    struct termios raw = m_Saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // Without ICRNL, Enter arrives as '\r', which Next accepts beside '\n'; without IXON, Ctrl-S
    // and Ctrl-Q arrive as bytes instead of pausing output.
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Set only when the change succeeded, so the destructor never applies an m_Saved that was not
    // filled in.
    m_Restore = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
}

cTerminalKeys::~cTerminalKeys()
{
  if (m_Restore)
    tcsetattr(STDIN_FILENO, TCSANOW, &m_Saved);
}

int cTerminalKeys::ReadByte(int timeoutMs)
{
  if (m_Pending != KEY_NONE)
  {
    const int byte = m_Pending;
    m_Pending = KEY_NONE;
    return byte;
  }
  if (m_Ended)
    return KEY_END;
  struct pollfd input;
  input.fd = STDIN_FILENO;
  input.events = POLLIN;
  input.revents = 0;
  const int ready = poll(&input, 1, timeoutMs);
  if (ready < 0)
    return errno == EINTR ? KEY_NONE : KEY_END;
  if (ready == 0)
    return KEY_NONE;
  unsigned char byte = 0;
  const ssize_t got = read(STDIN_FILENO, &byte, 1);
  if (got == 1)
    return byte;
  if (got < 0 && (errno == EINTR || errno == EAGAIN))
    return KEY_NONE;
  m_Ended = true;
  return KEY_END;
}

int cTerminalKeys::DecodeEscape(const std::string& sequence)
{
  static const struct
  {
    const char* sequence;
    int key;
  } KNOWN[] = {
    {"[A", KEY_UP},       {"[B", KEY_DOWN},       {"[C", KEY_RIGHT},    {"[D", KEY_LEFT},
    {"OA", KEY_UP},       {"OB", KEY_DOWN},       {"OC", KEY_RIGHT},    {"OD", KEY_LEFT},
    {"[5~", KEY_PAGE_UP}, {"[6~", KEY_PAGE_DOWN}, {"OM", KEY_ENTER},    {"[F", KEY_END_KEY},
    {"OF", KEY_END_KEY},  {"[4~", KEY_END_KEY},   {"[8~", KEY_END_KEY},
  };
  for (const auto& known : KNOWN)
    if (sequence == known.sequence)
      return known.key;
  return KEY_NONE;
}

int cTerminalKeys::Next(int timeoutMs)
{
  const int byte = ReadByte(timeoutMs);
  if (byte == '\r' || byte == '\n')
    return KEY_ENTER;
  if (byte != 0x1B)
    return byte;

  // An escape sequence is "[" or "O", then digits or semicolons, then one final character.
  std::string sequence;
  // For the bytes "[5~" after the escape, '[' is the introducer, '5' a parameter, and '~' is
  // neither, so it ends the loop and gives KEY_PAGE_UP.
  while (sequence.size() < LONGEST_SEQUENCE)
  {
    const int next = ReadByte(ESCAPE_WAIT_MS);
    // Both a timeout and the end of input are negative; what was gathered so far is still decoded.
    if (next < 0)
      break;
    if (sequence.empty() && next != '[' && next != 'O')
    {
      // Esc followed by another key (typed quickly, or from a pipe).
      m_Pending = next;
      break;
    }
    sequence += static_cast<char>(next);
    const bool introducer = sequence.size() == 1 && (next == '[' || next == 'O');
    const bool parameter = sequence.size() > 1 && ((next >= '0' && next <= '9') || next == ';');
    if (!introducer && !parameter)
      break;
  }
  if (sequence.empty())
    return KEY_ESCAPE;
  // A complete sequence missing from the table is used up and gives KEY_NONE, so its bytes are not
  // taken for typed keys.
  return DecodeEscape(sequence);
}
}  // namespace VantrelFm
