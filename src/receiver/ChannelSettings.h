#pragma once
// The tuner dialog in which the user adds a channel or retunes a stored one. It shows the
// frequency being tuned, the RDS station name and (with a live channel) the signal levels,
// steps by 0.1 and 1 MHz, seeks to the next stereo station, stores the channel on OK and tunes
// back to the station that was playing when it ends.
//
// Threads: the host's GUI thread runs Open and the window callbacks; the dialog thread
// (Process) steps a running seek as fast as the decoder judges each frequency and shows the
// levels every 1.25 s; the demodulating thread
// reaches UpdateName through cRadioReceiver::SetChannelName.

#include <atomic>
#include <cstdint>
#include <string>

#include "OmbixHostLibraries.h"
#include "OmbixPvrTypes.h"
#include "Platform.h"

class cRadioReceiver;

class cChannelSettings : public PLATFORM::CThread
{
public:
  // Controls of the window file.
  static const int CONTROL_OK = 5;
  static const int CONTROL_CANCEL = 6;
  static const int CONTROL_SEEK_DOWN = 30;
  static const int CONTROL_DOWN_1MHZ = 31;
  static const int CONTROL_DOWN_100KHZ = 32;
  static const int CONTROL_FREQUENCY = 33;
  static const int CONTROL_UP_100KHZ = 34;
  static const int CONTROL_UP_1MHZ = 35;
  static const int CONTROL_SEEK_UP = 36;
  static const int CONTROL_NAME = 37;
  static const int CONTROL_LEVELS = 38;
  static const int CONTROL_DOWN_10KHZ = 39;
  static const int CONTROL_UP_10KHZ = 40;
  // Host actions handled.
  static const int ACTION_PREVIOUS_MENU = 10;
  static const int ACTION_PARENT_DIR = 51;
  static const int ACTION_NAV_BACK = 92;
  static const int ACTION_STEP_UP = 104;
  static const int ACTION_STEP_DOWN = 105;
  // Tuning range and steps, Hz.
  static const uint32_t LOWEST_FREQUENCY = 87500000;
  static const uint32_t HIGHEST_FREQUENCY = 108000000;
  static const uint32_t SMALL_STEP = 100000;
  static const uint32_t LARGE_STEP = 1000000;
  // Stations between the 0.1 MHz steps are tuned in steps of this, and a seek ends on the
  // station's measured carrier rounded to it.
  static const uint32_t FINE_STEP = 10000;
  // Period of the level display, and the longest wait for the dialog thread when the dialog
  // ends.
  static constexpr uint32_t UPDATE_PERIOD_MS = 1250;
  // A seek: how often the thread looks at the decoder's measurements of a step, the blocks it
  // gives a station's pilot to lock (the loop takes seven good ones), the longest it waits for a
  // step to be measured at all, and how often it looks for a seek to start.
  static constexpr uint32_t SEEK_POLL_MS = 3;
  static constexpr uint32_t PILOT_BLOCKS = 12;
  static constexpr uint32_t STEP_WAIT_MS = 5000;
  static constexpr uint32_t IDLE_POLL_MS = 20;
  static const int STOP_WAIT_MS = 5000;
  // Results of Open: the edited channel is not stored; the host has no window (or there is
  // no receiver).
  static const int RESULT_UNKNOWN_CHANNEL = -7;
  static const int RESULT_FAILED = -3;

  cChannelSettings();
  ~cChannelSettings() override;
  cChannelSettings(const cChannelSettings&) = delete;
  cChannelSettings& operator=(const cChannelSettings&) = delete;

  // Runs the whole dialog; returns when it is closed (0, whether confirmed or cancelled).
  int Open(const PVR_CHANNEL& channel, cRadioReceiver* receiver, bool addMode);

  bool OnInit();
  bool OnClick(int controlId);
  bool OnFocus(int controlId);
  bool OnAction(int actionId);

  static bool OnInitCB(void* context);
  static bool OnFocusCB(void* context, int controlId);
  static bool OnClickCB(void* context, int controlId);
  static bool OnActionCB(void* context, int actionId);

  // Stores the station name and shows it.
  void UpdateName(std::string name);
  // Shows a frequency (Hz) and, with a live channel, tunes the dongle to it.
  void UpdateFreq(unsigned int frequency);

  // Step rules of the buttons: one step down or up, wrapping past the band ends.
  static uint32_t StepDown(uint32_t frequency, uint32_t step);
  static uint32_t StepUp(uint32_t frequency, uint32_t step);
  // Label texts: the frequency with one decimal on the 0.1 MHz raster, with two off it.
  static std::string FrequencyLabel(uint32_t frequency);
  static std::string LevelLabel(float ifLevelDb, float audioLevelDb);

protected:
  void* Process() override;

private:
  void SetLabel(int controlId, const std::string& text);
  void StepTo(uint32_t frequency);
  // OK and Cancel: tune back, then close the window.
  void Finish(bool store);
  bool StoreChannel();
  // Unique id for a new channel; advances the receiver's counter.
  int32_t TakeNextUniqueId();
  void StopSeek();
  // One step of a running seek (dialog thread): steps, then waits until the decoder has judged
  // the new frequency, stopping the seek on a stereo station. False when no seek runs.
  bool StepSeek();
  // A seek that stopped on a station: onto its measured carrier, on the fine raster.
  void CentreOnCarrier();

  ADDON::CAddonGUIWindow* m_Window;
  int32_t m_ChannelIndex = -1;
  std::atomic<uint32_t> m_Frequency{0};
  uint32_t m_RestoreFrequency = 0;
  cRadioReceiver* m_Receiver = nullptr;
  bool m_AddMode = false;
  std::atomic<bool> m_SeekStarted{false};
  std::atomic<bool> m_SeekUp{false};
  std::atomic<bool> m_SeekDown{false};
  std::string m_Name;

  // Unique id of the edited channel, to find it again should the list change meanwhile.
  uint32_t m_UniqueId = 0;
  // Guards m_Name and the name label (written from all three threads).
  PLATFORM::CMutex m_NameLock;
  // Serialises retuning between the GUI thread and the dialog thread; once m_Closing is set
  // (OK or Cancel) a seek step can no longer retune after the dialog has tuned back.
  PLATFORM::CMutex m_TuneLock;
  bool m_Closing = false;
};
