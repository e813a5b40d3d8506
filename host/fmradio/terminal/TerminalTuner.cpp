/*
 * Runs a host window from the keyboard. Step wraps Drive in a window step, and Drive loops until
 * the window closes, a stop is requested or the input ends: it reads a key, lets MapKey turn it
 * into a click or an action, passes that to the window and redraws the status line from the host's
 * labels. The step's callback holds this object's pointer, so the tuner must outlive it.
 */
#include "TerminalTuner.h"

#include "TerminalKeys.h"
#include "TunerControls.h"

namespace VantrelFm
{
using VantrelHost::cHostWindow;
using VantrelHost::sWindowStep;

namespace
{
const int KEY_WAIT_MS = 100;
}

cTerminalTuner::cTerminalTuner(VantrelHost::cHostRecorder& host, cConsole& console,
                               std::function<bool()> stopRequested)
  : m_Host(host),
    m_Console(console),
    m_StopRequested(std::move(stopRequested))
{
}

sWindowStep cTerminalTuner::Step()
{
  return sWindowStep::Drive([this](cHostWindow& window) { Drive(window); });
}

const char* cTerminalTuner::HelpText()
{
  return "keys: Up/Right or + : +0.1 MHz   Down/Left or - : -0.1 MHz   PgUp or ] : +1 MHz   "
         "PgDn or [ : -1 MHz\n      > : +10 kHz   < : -10 kHz   S : seek up   s : seek down   "
         "Enter : store   Esc or q : cancel";
}

// Pure mapping from key to event; a key not listed, KEY_NONE included, returns the event just as
// sKeyEvent initialises it.
cTerminalTuner::sKeyEvent cTerminalTuner::MapKey(int key)
{
  using namespace TunerControls;
  sKeyEvent event;
  auto click = [&event](int id) {
    event.kind = sKeyEvent::eClick;
    event.id = id;
  };
  auto action = [&event](int id) {
    event.kind = sKeyEvent::eAction;
    event.id = id;
  };
  switch (key)
  {
    case cTerminalKeys::KEY_UP:
    case cTerminalKeys::KEY_RIGHT:
      action(ACTION_STEP_UP);
      break;
    case cTerminalKeys::KEY_DOWN:
    case cTerminalKeys::KEY_LEFT:
      action(ACTION_STEP_DOWN);
      break;
    case cTerminalKeys::KEY_ESCAPE:
      action(ACTION_PREVIOUS_MENU);
      break;
    case '+':
    // '=' shares a key with '+' on a US keyboard, so the step works with or without Shift; '_',
    // '.' and ',' serve likewise.
    case '=':
      click(UP_100KHZ);
      break;
    case '-':
    case '_':
      click(DOWN_100KHZ);
      break;
    case cTerminalKeys::KEY_PAGE_UP:
    case ']':
      click(UP_1MHZ);
      break;
    case cTerminalKeys::KEY_PAGE_DOWN:
    case '[':
      click(DOWN_1MHZ);
      break;
    case '>':
    case '.':
      click(UP_10KHZ);
      break;
    case '<':
    case ',':
      click(DOWN_10KHZ);
      break;
    // Case decides the direction here, unlike 'q' and 'Q' below.
    case 'S':
      click(SEEK_UP);
      break;
    case 's':
      click(SEEK_DOWN);
      break;
    case cTerminalKeys::KEY_ENTER:
      click(OK);
      break;
    case 'q':
    case 'Q':
      click(CANCEL);
      break;
    default:
      break;
  }
  return event;
}

bool cTerminalTuner::Refresh(int window)
{
  using namespace TunerControls;
  std::string levels = m_Host.Label(LEVELS_LABEL, window);
  std::string line =
    "  " + m_Host.Label(FREQUENCY_LABEL, window) + "   " + m_Host.Label(NAME_LABEL, window);
  if (!levels.empty())
    line += "   " + levels;
  // Drive calls this after every wait, so without the comparison an idle tuner would print the
  // same line about ten times a second when there is no progress terminal.
  if (line == m_Shown)
    return false;
  m_Shown = line;
  if (m_Console.ShowsProgress())
    m_Console.Progress(line);
  else
    m_Console.Note("tuner:" + line);
  return true;
}

void cTerminalTuner::Drive(cHostWindow& window)
{
  // Lives as long as this call, so the terminal gets its settings back however the loop ends.
  cTerminalKeys keys;
  m_Console.Note(HelpText());
  Refresh(window.Index());
  while (!window.IsClosed())
  {
    if (m_StopRequested && m_StopRequested())
    {
      window.Click(TunerControls::CANCEL);
      break;
    }
    const int key = keys.Next(KEY_WAIT_MS);
    if (key == cTerminalKeys::KEY_END)
    {
      m_InputEnded = true;
      window.Click(TunerControls::CANCEL);
      break;
    }
    const sKeyEvent event = MapKey(key);
    if (event.kind == sKeyEvent::eClick)
    {
      // Set before the click, so it already holds while the window handles OK.
      if (event.id == TunerControls::OK)
        m_Confirmed = true;
      window.Click(event.id);
    }
    else if (event.kind == sKeyEvent::eAction)
    {
      window.Action(event.id);
    }
    // Runs after a wait without a key too, which lets labels that change by themselves reach the
    // screen.
    Refresh(window.Index());
  }
  // This erases the progress line, so the last state is then written as an ordinary note that
  // stays visible; without a terminal, Refresh has already printed it.
  m_Console.EndProgress();
  if (!m_Shown.empty() && m_Console.ShowsProgress())
    m_Console.Note("tuner:" + m_Shown);
}
}  // namespace VantrelFm
