#include "ChannelSettings.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "FMRadioChannel.h"
#include "HostFields.h"
#include "RadioReceiver.h"
#include "TuningOffset.h"
#include "HostGlobals.h"

namespace
{
const char* const WINDOW_FILE = "ChannelTuner.xml";
const char* const DEFAULT_SKIN = "Tarnvale";
}  // namespace

cChannelSettings::cChannelSettings()
  : m_Window(nullptr)
{
}

// The thread works on this object's members, so it is stopped before they are destroyed.
cChannelSettings::~cChannelSettings() { StopThread(STOP_WAIT_MS); }

// ---- step rules and label texts -----------------------------------------------------------------

uint32_t cChannelSettings::StepDown(uint32_t frequency, uint32_t step)
{
  // Signed arithmetic: a frequency below the step (a channel stored far outside the band)
  // wraps to the top of the band instead of round the unsigned range.
  int64_t f = static_cast<int64_t>(frequency) - static_cast<int64_t>(step);
  if (f < static_cast<int64_t>(LOWEST_FREQUENCY))
    return HIGHEST_FREQUENCY;
  return static_cast<uint32_t>(f);
}

uint32_t cChannelSettings::StepUp(uint32_t frequency, uint32_t step)
{
  // The sum is formed in 64 bits so that it cannot overflow before the comparison. Landing exactly
  // on the upper limit is kept; only a step beyond it wraps.
  int64_t f = static_cast<int64_t>(frequency) + static_cast<int64_t>(step);
  if (f > static_cast<int64_t>(HIGHEST_FREQUENCY))
    return LOWEST_FREQUENCY;
  return static_cast<uint32_t>(f);
}

std::string cChannelSettings::FrequencyLabel(uint32_t frequency)
{
  // With a 100 kHz small step, 98500000 reads "98.5 MHz", while 98530000 needs the second decimal
  // and reads "98.53 MHz".
  if (frequency % SMALL_STEP == 0)
    return StringUtils::Format("%.01f MHz", static_cast<float>(frequency) / 1000000.0f);
  return StringUtils::Format("%.2f MHz", frequency / 1000000.0);
}

std::string cChannelSettings::LevelLabel(float ifLevelDb, float audioLevelDb)
{
  // The sign is always printed and short values are padded, so 3.0 becomes " +3.0" and takes the
  // same width as "-12.3".
  return StringUtils::Format("IF=%+5.1fdB Audio=%+5.1fdB", ifLevelDb, audioLevelDb);
}

// ---- the dialog ---------------------------------------------------------------------------------

int cChannelSettings::Open(const PVR_CHANNEL& channel, cRadioReceiver* receiver, bool addMode)
{
  if (!receiver)
    return RESULT_FAILED;
  m_Receiver = receiver;
  m_AddMode = addMode;
  m_ChannelIndex = -1;
  m_Closing = false;

  const bool live = m_Receiver->IsChannelOpen();
  if (!m_AddMode)
  {
    m_ChannelIndex = m_Receiver->FindChannel(channel.iUniqueId);
    if (m_ChannelIndex < 0)
    {
      const std::string name =
        HostFields::FieldText(channel.strChannelName, sizeof(channel.strChannelName));
      AddonLog(ADDON::LOG_ERROR, "channel '%s' id %i unknown", name.c_str(),
               static_cast<int>(channel.iUniqueId));
      return RESULT_UNKNOWN_CHANNEL;
    }
    m_UniqueId = channel.iUniqueId;
    m_Frequency = TuningOffset::ToDeviceUnsigned(
      m_Receiver->m_Channels[static_cast<size_t>(m_ChannelIndex)].fFrequency);
  }
  else
  {
    m_Frequency = live ? m_Receiver->ListeningFrequency() : LOWEST_FREQUENCY;
  }
  // With a channel open, this is what was heard before the dialog, to be tuned again at the end;
  // otherwise it merely equals the starting frequency.
  m_RestoreFrequency = live ? m_Receiver->ListeningFrequency() : m_Frequency.load();

  m_Window = GUI ? GUI->Window_create(WINDOW_FILE, DEFAULT_SKIN, false, true) : nullptr;
  if (!m_Window)
  {
    AddonLog(ADDON::LOG_ERROR, "unable to create the channel dialog window '%s'", WINDOW_FILE);
    return RESULT_FAILED;
  }
  // The callbacks cast their context back to this class, so the pointer and the handlers are set
  // before RunModal starts delivering events.
  m_Window->m_cbhdl = this;
  m_Window->CBOnInit = OnInitCB;
  m_Window->CBOnFocus = OnFocusCB;
  m_Window->CBOnClick = OnClickCB;
  m_Window->CBOnAction = OnActionCB;

  m_Window->RunModal();

  // The thread writes to the window: it must have ended before the window goes.
  if (!StopThread(STOP_WAIT_MS))
  {
    AddonLog(ADDON::LOG_ERROR, "channel dialog thread did not end within %i ms", STOP_WAIT_MS);
    StopThread(0);
  }
  // The receiver has held this dialog's pointer since OnInit; it is withdrawn before the window it
  // could write to is destroyed.
  m_Receiver->RegisterDialog(nullptr);
  GUI->Window_destroy(m_Window);
  m_Window = nullptr;
  // Zero means that the dialog ran, whether it was confirmed or cancelled.
  return 0;
}

bool cChannelSettings::OnInit()
{
  {
    PLATFORM::CLockObject lock(m_TuneLock);
    UpdateFreq(m_Frequency);
  }
  UpdateName("-");
  m_Receiver->RegisterDialog(this);
  StopSeek();
  // Without an open channel there is no signal to measure, so no thread runs and the seek buttons
  // only change flags.
  if (m_Receiver->IsChannelOpen())
    CreateThread(true);
  return true;
}

bool cChannelSettings::OnClick(int controlId)
{
  switch (controlId)
  {
    case CONTROL_OK:
      Finish(true);
      break;
    case CONTROL_CANCEL:
      Finish(false);
      break;
    case CONTROL_SEEK_DOWN:
    case CONTROL_SEEK_UP:
    {
      PLATFORM::CLockObject lock(m_TuneLock);
      // A second press of the same button stops the seek, and a press of the other one reverses
      // it, since the opposite flag is cleared first.
      std::atomic<bool>& toggled = controlId == CONTROL_SEEK_UP ? m_SeekUp : m_SeekDown;
      std::atomic<bool>& other = controlId == CONTROL_SEEK_UP ? m_SeekDown : m_SeekUp;
      m_SeekStarted = true;
      other = false;
      toggled = !toggled;
      break;
    }
    case CONTROL_DOWN_1MHZ:
      StepTo(StepDown(m_Frequency, LARGE_STEP));
      break;
    case CONTROL_DOWN_100KHZ:
      StepTo(StepDown(m_Frequency, SMALL_STEP));
      break;
    case CONTROL_UP_100KHZ:
      StepTo(StepUp(m_Frequency, SMALL_STEP));
      break;
    case CONTROL_UP_1MHZ:
      StepTo(StepUp(m_Frequency, LARGE_STEP));
      break;
    case CONTROL_DOWN_10KHZ:
      StepTo(StepDown(m_Frequency, FINE_STEP));
      break;
    case CONTROL_UP_10KHZ:
      StepTo(StepUp(m_Frequency, FINE_STEP));
      break;
    default:
      break;
  }
  return true;
}

bool cChannelSettings::OnFocus(int /*controlId*/) { return true; }

bool cChannelSettings::OnAction(int actionId)
{
  switch (actionId)
  {
    case ACTION_PREVIOUS_MENU:
    case ACTION_PARENT_DIR:
    case ACTION_NAV_BACK:
      return OnClick(CONTROL_CANCEL);
    case ACTION_STEP_UP:
      return OnClick(CONTROL_UP_100KHZ);
    case ACTION_STEP_DOWN:
      return OnClick(CONTROL_DOWN_100KHZ);
    default:
      return false;
  }
}

bool cChannelSettings::OnInitCB(void* context)
{
  return static_cast<cChannelSettings*>(context)->OnInit();
}

bool cChannelSettings::OnFocusCB(void* context, int controlId)
{
  return static_cast<cChannelSettings*>(context)->OnFocus(controlId);
}

bool cChannelSettings::OnClickCB(void* context, int controlId)
{
  return static_cast<cChannelSettings*>(context)->OnClick(controlId);
}

bool cChannelSettings::OnActionCB(void* context, int actionId)
{
  return static_cast<cChannelSettings*>(context)->OnAction(actionId);
}

void cChannelSettings::UpdateName(std::string name)
{
  PLATFORM::CLockObject lock(m_NameLock);
  m_Name = std::move(name);
  SetLabel(CONTROL_NAME, m_Name);
}

// Called with m_TuneLock held. Shows and tunes the given frequency but leaves m_Frequency to the
// caller, because Finish passes the frequency to restore instead. The name is reset, as it
// belonged to the previous frequency.
void cChannelSettings::UpdateFreq(unsigned int frequency)
{
  SetLabel(CONTROL_FREQUENCY, FrequencyLabel(frequency));
  if (m_Receiver->IsChannelOpen())
    m_Receiver->TuneTo(frequency);
  UpdateName("-");
}

void* cChannelSettings::Process()
{
  using Clock = std::chrono::steady_clock;
  m_SeekStarted = false;
  Clock::time_point levelsDue = Clock::now() + std::chrono::milliseconds(UPDATE_PERIOD_MS);
  while (!IsStopped())
  {
    // A seek steps as soon as the decoder has judged the frequency before; the level display
    // keeps its own period.
    if (!StepSeek())
      Sleep(IDLE_POLL_MS);
    if (IsStopped() || !m_Receiver->IsChannelOpen())
      break;
    if (Clock::now() < levelsDue)
      continue;
    levelsDue += std::chrono::milliseconds(UPDATE_PERIOD_MS);
    float ifLevelDb = 0.0f;
    float audioLevelDb = 0.0f;
    bool stereo = false;
    if (m_Receiver->GetSignalStatus(ifLevelDb, audioLevelDb, stereo))
      SetLabel(CONTROL_LEVELS, LevelLabel(ifLevelDb, audioLevelDb));
    else
    {
      PLATFORM::CLockObject lock(m_TuneLock);
      StopSeek();
    }
  }
  return nullptr;
}

bool cChannelSettings::StepSeek()
{
  {
    PLATFORM::CLockObject lock(m_TuneLock);
    if (m_Closing || !(m_SeekUp || m_SeekDown))
      return false;
    const uint32_t f =
      m_SeekUp ? StepUp(m_Frequency, SMALL_STEP) : StepDown(m_Frequency, SMALL_STEP);
    m_Frequency = f;
    UpdateFreq(f);
    m_SeekStarted = false;
  }
  // The decoder's measurements describe the new frequency from its first block on: without a
  // station there the seek goes on at once; at a station it waits for the pilot to lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(STEP_WAIT_MS);
  while (!IsStopped() && m_Receiver->IsChannelOpen())
  {
    uint32_t blocks = 0;
    bool station = false;
    bool stereo = false;
    const bool answered = m_Receiver->GetTunedReception(blocks, station, stereo);
    {
      PLATFORM::CLockObject lock(m_TuneLock);
      // Toggled meanwhile (stopped, reversed): the next step follows the flags as they are now.
      if (m_SeekStarted || m_Closing || !(m_SeekUp || m_SeekDown))
        return true;
      if (!answered || std::chrono::steady_clock::now() > deadline)
      {
        // Nothing is measured (the stream changes, the device delivers nothing): the seek
        // stops.
        StopSeek();
        return true;
      }
      if (blocks > 0 && stereo)
      {
        StopSeek();
        CentreOnCarrier();
        return true;
      }
      // No station here, or one that stays mono.
      if ((blocks > 0 && !station) || blocks >= PILOT_BLOCKS)
        return true;
    }
    Sleep(SEEK_POLL_MS);
  }
  return true;
}

// ---- helpers ------------------------------------------------------------------------------------

void cChannelSettings::SetLabel(int controlId, const std::string& text)
{
  if (m_Window)
    m_Window->SetControlLabel(controlId, text.c_str());
}

void cChannelSettings::StepTo(uint32_t frequency)
{
  PLATFORM::CLockObject lock(m_TuneLock);
  // A step arriving after Finish would undo the return to m_RestoreFrequency.
  if (m_Closing)
    return;
  m_Frequency = frequency;
  UpdateFreq(frequency);
  StopSeek();
}

void cChannelSettings::CentreOnCarrier()
{
  // Under m_TuneLock. Stereo is only told within the decoder's tolerance of the carrier, so the
  // station found may still lie up to 50 kHz from the step.
  double carrier = 0.0;
  if (m_Closing || !m_Receiver->GetMeasuredCarrier(carrier))
    return;
  // Rounds to the nearest fine step: with 10 kHz, a carrier at 98534000 gives 9853 steps and so
  // 98530000.
  const double steps = std::round(carrier / FINE_STEP);
  // Written as a negated range test so that a NaN is rejected too, before the cast to an unsigned
  // integer.
  if (!(steps * FINE_STEP >= LOWEST_FREQUENCY && steps * FINE_STEP <= HIGHEST_FREQUENCY))
    return;
  const uint32_t centre = static_cast<uint32_t>(steps) * FINE_STEP;
  // Tuning again to the same frequency would needlessly clear the name.
  if (centre == m_Frequency)
    return;
  m_Frequency = centre;
  UpdateFreq(centre);
}

void cChannelSettings::StopSeek()
{
  m_SeekUp = false;
  m_SeekDown = false;
}

void cChannelSettings::Finish(bool store)
{
  PLATFORM::CLockObject lock(m_TuneLock);
  if (m_Closing)
    return;
  // From here on no seek step retunes: the dialog thread checks m_Closing under this lock.
  m_Closing = true;
  StopSeek();
  // Storing comes before UpdateFreq, which resets the name a new channel is built from; storing
  // may also change m_RestoreFrequency.
  if (store)
    StoreChannel();
  UpdateFreq(m_RestoreFrequency);
  m_Window->Close();
}

bool cChannelSettings::StoreChannel()
{
  std::vector<FMRadioChannel>& channels = m_Receiver->m_Channels;
  const uint32_t frequency = m_Frequency;
  if (m_AddMode)
  {
    FMRadioChannel channel;
    channel.iUniqueId = TakeNextUniqueId();
    channel.fFrequency = static_cast<float>(frequency);
    {
      PLATFORM::CLockObject lock(m_NameLock);
      channel.strName = m_Name;
    }
    channel.strName = m_Receiver->CreateChannelName(channel);
    channels.push_back(channel);
  }
  else
  {
    // The list may have changed while the dialog was open: find the edited channel again.
    const int32_t index = m_Receiver->FindChannel(m_UniqueId);
    if (index < 0)
    {
      AddonLog(ADDON::LOG_ERROR, "channel id %i is no longer stored, frequency not changed",
               static_cast<int>(m_UniqueId));
      return false;
    }
    m_ChannelIndex = index;
    channels[static_cast<size_t>(index)].fFrequency = static_cast<float>(frequency);
    // When the edited channel is the one being heard, Finish must return to its new frequency:
    // after a change from 98.5 to 98.6 MHz, listening goes on at 98.6.
    if (m_Receiver->IsChannelOpen() && index == m_Receiver->m_CurrentChannelIndex)
      m_RestoreFrequency = frequency;
  }
  m_Receiver->SaveChannelData();
  return true;
}

int32_t cChannelSettings::TakeNextUniqueId()
{
  // The counter from the file may point at an id that a stored channel already has (an
  // edited file): skip ids in use, so that each stored channel keeps an identity of its own.
  // Ids are positive; the counter wraps from the largest 32-bit value back to 1.
  int32_t id = m_Receiver->m_NextUniqueId > 0 ? m_Receiver->m_NextUniqueId : 1;
  // With the counter at 7 and ids 7 and 8 stored, this returns 9 and leaves the counter at 10.
  while (m_Receiver->FindChannel(static_cast<uint32_t>(id)) >= 0)
    id = id == INT32_MAX ? 1 : id + 1;
  m_Receiver->m_NextUniqueId = id == INT32_MAX ? 1 : id + 1;
  return id;
}
