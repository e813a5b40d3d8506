// The librtlsdr C interface, played from the loaded scene instead of USB hardware, and the
// replay device's own control functions (replay/ReplayControl.h).

#include <rtl-sdr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "ReplayDevice.h"
#include "ReplayState.h"
#include "replay/ReplayControl.h"

// C linkage keeps the plain names that programs built against librtlsdr look up, and default
// visibility exports them even when the build hides symbols.
#define REPLAY_EXPORT extern "C" __attribute__((visibility("default")))

// Completes the type that rtl-sdr.h only declares, so a caller's handle reaches the cReplayDevice
// members without a cast.
struct rtlsdr_dev : public cReplayDevice
{
  using cReplayDevice::cReplayDevice;
};

namespace
{

// Gains of the R820T tuner in tenths of a dB, as the library lists them.
const int kTunerGains[] = {0,   9,   14,  27,  37,  77,  87,  125, 144, 157,
                           166, 197, 207, 229, 254, 280, 297, 328, 338, 364,
                           372, 386, 402, 421, 434, 439, 445, 480, 496};

cReplayState& State() { return cReplayState::Instance(); }

// Copies a USB string descriptor into a caller's buffer of 256 bytes.
void CopyUsbString(char* out, const std::string& text)
{
  if (out == nullptr)
    return;
  // Leaves room for the terminator: a text of 300 characters is cut to 255, and out[255] becomes
  // the zero.
  size_t n = std::min<size_t>(text.size(), 255);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Sets a plain setting after the fault check; -1 without a device.
template <typename T, typename V>
int Store(rtlsdr_dev_t* dev, const char* function, std::atomic<T> cReplayDevice::*member, V value)
{
  // The fault check comes before the store, so a call that is made to fail leaves the old setting
  // in place. T follows the member and V the argument, which lets a bool or int go into whatever
  // type the member holds.
  if (dev == nullptr)
    return -1;
  if (int rc = dev->Fault(function))
    return rc;
  (dev->*member).store(static_cast<T>(value));
  return 0;
}

std::mutex g_ClaimLock;
// Belongs to the process, not to a scene: an index opened under one scene stays claimed after
// another is loaded, until its handle is closed. Guarded by g_ClaimLock.
std::vector<bool> g_Claimed;  // dongles held open, by index

bool Claim(uint32_t index)
{
  std::lock_guard<std::mutex> lock(g_ClaimLock);
  // Grows on demand, so no scene has to be known here: claiming index 2 first makes three entries,
  // of which only the last becomes true.
  if (g_Claimed.size() <= index)
    g_Claimed.resize(index + 1, false);
  if (g_Claimed[index])
    return false;
  g_Claimed[index] = true;
  return true;
}

void Release(uint32_t index)
{
  std::lock_guard<std::mutex> lock(g_ClaimLock);
  if (index < g_Claimed.size())
    g_Claimed[index] = false;
}

}  // namespace

// ---- enumeration -----------------------------------------------------------------------------

REPLAY_EXPORT uint32_t rtlsdr_get_device_count(void)
{
  return static_cast<uint32_t>(State().Scene()->m_Dongles.size());
}

REPLAY_EXPORT const char* rtlsdr_get_device_name(uint32_t index)
{
  // The local shared_ptr keeps the dongle list alive while it is read, even if another thread
  // installs a new scene meanwhile.
  auto scene = State().Scene();
  if (index >= scene->m_Dongles.size())
    return "";
  // The caller keeps a bare pointer with no way to free it, so the name comes from the interned
  // set and not from the scene, which may go away.
  return State().InternName(scene->m_Dongles[index].name);
}

REPLAY_EXPORT int rtlsdr_get_device_usb_strings(uint32_t index, char* manufact, char* product,
                                                char* serial)
{
  auto scene = State().Scene();
  if (index >= scene->m_Dongles.size())
    return -1;
  const sReplayDongle& dongle = scene->m_Dongles[index];
  CopyUsbString(manufact, dongle.manufacturer);
  CopyUsbString(product, dongle.product);
  CopyUsbString(serial, dongle.serial);
  return 0;
}

// Tells its failures apart: -1 for a null serial, -2 for a scene without dongles, -3 for no match.
// If several dongles share a serial, the lowest index wins.
REPLAY_EXPORT int rtlsdr_get_index_by_serial(const char* serial)
{
  if (serial == nullptr)
    return -1;
  auto scene = State().Scene();
  if (scene->m_Dongles.empty())
    return -2;
  for (size_t i = 0; i < scene->m_Dongles.size(); ++i)
  {
    if (scene->m_Dongles[i].serial == serial)
      return static_cast<int>(i);
  }
  return -3;
}

REPLAY_EXPORT int rtlsdr_open(rtlsdr_dev_t** dev, uint32_t index)
{
  if (dev == nullptr)
    return -EINVAL;
  auto scene = State().Scene();
  if (index >= scene->m_Dongles.size())
    return -ENODEV;
  const sReplayFaults& faults = scene->m_Dongles[index].faults;
  // Comes before Claim, so an injected failure leaves no claim to undo. Calls are counted for this
  // rule only while openFails is set, and a result of 0 lets the open go on.
  if (faults.openFails)
  {
    if (int rc = State().CheckFault(faults.open, "rtlsdr_open", index))
      return rc;
  }
  if (!Claim(index))
    return -EBUSY;  // the USB interface is claimed by another handle
  *dev = new rtlsdr_dev(scene, index);
  // Reached only by an open that succeeded, which keeps the count of open devices in step with
  // rtlsdr_close.
  State().CountOpen();
  return 0;
}

REPLAY_EXPORT int rtlsdr_close(rtlsdr_dev_t* dev)
{
  if (dev == nullptr)
    return -1;
  // The order matters: the claim is held until the wait returns, so another open of this index
  // gets -EBUSY until then, and Index() has to be read before the object is deleted.
  dev->WaitUntilIdle();
  Release(dev->Index());
  State().CountClose();
  delete dev;
  return 0;
}

// ---- configuration ---------------------------------------------------------------------------

REPLAY_EXPORT int rtlsdr_set_xtal_freq(rtlsdr_dev_t* dev, uint32_t rtl_freq, uint32_t tuner_freq)
{
  if (dev == nullptr)
    return -1;
  // Here and in the calls below, a nonzero fault code goes back to the caller unchanged, before
  // anything is read or written.
  if (int rc = dev->Fault("rtlsdr_set_xtal_freq"))
    return rc;
  // Zero means "leave as it is", so a caller can change one clock alone: (0, f) stores only the
  // tuner's.
  if (rtl_freq > 0)
    dev->m_RtlXtal.store(rtl_freq);
  if (tuner_freq > 0)
    dev->m_TunerXtal.store(tuner_freq);
  return 0;
}

REPLAY_EXPORT int rtlsdr_get_xtal_freq(rtlsdr_dev_t* dev, uint32_t* rtl_freq, uint32_t* tuner_freq)
{
  if (dev == nullptr)
    return -1;
  if (int rc = dev->Fault("rtlsdr_get_xtal_freq"))
    return rc;
  if (rtl_freq != nullptr)
    *rtl_freq = dev->m_RtlXtal.load();
  if (tuner_freq != nullptr)
    *tuner_freq = dev->m_TunerXtal.load();
  return 0;
}

REPLAY_EXPORT int rtlsdr_get_usb_strings(rtlsdr_dev_t* dev, char* manufact, char* product,
                                         char* serial)
{
  if (dev == nullptr)
    return -1;
  if (int rc = dev->Fault("rtlsdr_get_usb_strings"))
    return rc;
  // These come from the dongle's description and not from m_Eeprom, so bytes written with
  // rtlsdr_write_eeprom do not show up here. Null output pointers are skipped.
  CopyUsbString(manufact, dev->Dongle().manufacturer);
  CopyUsbString(product, dev->Dongle().product);
  CopyUsbString(serial, dev->Dongle().serial);
  return 0;
}

REPLAY_EXPORT int rtlsdr_write_eeprom(rtlsdr_dev_t* dev, uint8_t* data, uint8_t offset,
                                      uint16_t len)
{
  if (dev == nullptr || data == nullptr)
    return -1;
  if (int rc = dev->Fault("rtlsdr_write_eeprom"))
    return rc;
  // Tested before any byte is copied, so a range that runs over the end writes nothing. A range
  // ending exactly at the last byte passes; in 256 bytes, offset 250 with len 6 fits and with len
  // 7 fails.
  if (static_cast<size_t>(offset) + len > dev->m_Eeprom.size())
    return -2;
  std::lock_guard<std::mutex> lock(dev->m_EepromLock);
  std::memcpy(dev->m_Eeprom.data() + offset, data, len);
  return 0;
}

REPLAY_EXPORT int rtlsdr_read_eeprom(rtlsdr_dev_t* dev, uint8_t* data, uint8_t offset, uint16_t len)
{
  if (dev == nullptr || data == nullptr)
    return -1;
  if (int rc = dev->Fault("rtlsdr_read_eeprom"))
    return rc;
  if (static_cast<size_t>(offset) + len > dev->m_Eeprom.size())
    return -2;
  // Shares the lock with rtlsdr_write_eeprom, so a read sees a concurrent write either whole or
  // not at all.
  std::lock_guard<std::mutex> lock(dev->m_EepromLock);
  std::memcpy(data, dev->m_Eeprom.data() + offset, len);
  return 0;
}

REPLAY_EXPORT int rtlsdr_set_center_freq(rtlsdr_dev_t* dev, uint32_t freq)
{
  return dev != nullptr ? dev->SetCenterFreq(freq) : -1;
}

REPLAY_EXPORT uint32_t rtlsdr_get_center_freq(rtlsdr_dev_t* dev)
{
  return dev != nullptr ? dev->GetCenterFreq() : 0;
}

REPLAY_EXPORT int rtlsdr_set_freq_correction(rtlsdr_dev_t* dev, int ppm)
{
  return Store(dev, "rtlsdr_set_freq_correction", &cReplayDevice::m_FreqCorrection, ppm);
}

REPLAY_EXPORT int rtlsdr_get_freq_correction(rtlsdr_dev_t* dev)
{
  // No fault check: the return value is the setting itself, so an error code could not be told
  // from a correction. The 0 for a null handle is equally ambiguous.
  return dev != nullptr ? dev->m_FreqCorrection.load() : 0;
}

REPLAY_EXPORT enum rtlsdr_tuner rtlsdr_get_tuner_type(rtlsdr_dev_t* dev)
{
  // Fixed for every dongle, and it has to agree with kTunerGains, which lists this tuner's steps.
  return dev != nullptr ? RTLSDR_TUNER_R820T : RTLSDR_TUNER_UNKNOWN;
}

REPLAY_EXPORT int rtlsdr_get_tuner_gains(rtlsdr_dev_t* dev, int* gains)
{
  if (dev == nullptr)
    return -1;
  if (int rc = dev->Fault("rtlsdr_get_tuner_gains"))
    return rc;
  const int count = static_cast<int>(sizeof(kTunerGains) / sizeof(kTunerGains[0]));
  // Callers usually ask twice: with null to learn the count (29), then with an array. No size is
  // passed, so the array must have room for all of them.
  if (gains != nullptr)
    std::copy(kTunerGains, kTunerGains + count, gains);
  return count;
}

REPLAY_EXPORT int rtlsdr_set_tuner_gain(rtlsdr_dev_t* dev, int gain)
{
  // The gain is not checked against kTunerGains or rounded to a step in it.
  return Store(dev, "rtlsdr_set_tuner_gain", &cReplayDevice::m_TunerGain, gain);
}

REPLAY_EXPORT int rtlsdr_set_tuner_bandwidth(rtlsdr_dev_t* dev, uint32_t bw)
{
  return Store(dev, "rtlsdr_set_tuner_bandwidth", &cReplayDevice::m_Bandwidth, bw);
}

REPLAY_EXPORT int rtlsdr_get_tuner_gain(rtlsdr_dev_t* dev)
{
  return dev != nullptr ? dev->m_TunerGain.load() : 0;
}

REPLAY_EXPORT int rtlsdr_set_tuner_if_gain(rtlsdr_dev_t* dev, int /*stage*/, int /*gain*/)
{
  if (dev == nullptr)
    return -1;
  // Stage and gain are not kept; the call only counts for, and may be failed by, its fault rule.
  return dev->Fault("rtlsdr_set_tuner_if_gain");
}

REPLAY_EXPORT int rtlsdr_set_tuner_gain_mode(rtlsdr_dev_t* dev, int manual)
{
  return Store(dev, "rtlsdr_set_tuner_gain_mode", &cReplayDevice::m_GainMode, manual != 0);
}

REPLAY_EXPORT int rtlsdr_set_sample_rate(rtlsdr_dev_t* dev, uint32_t rate)
{
  return dev != nullptr ? dev->SetSampleRate(rate) : -1;
}

REPLAY_EXPORT uint32_t rtlsdr_get_sample_rate(rtlsdr_dev_t* dev)
{
  return dev != nullptr ? dev->GetSampleRate() : 0;
}

REPLAY_EXPORT int rtlsdr_set_testmode(rtlsdr_dev_t* dev, int on)
{
  return Store(dev, "rtlsdr_set_testmode", &cReplayDevice::m_TestMode, on != 0);
}

REPLAY_EXPORT int rtlsdr_set_agc_mode(rtlsdr_dev_t* dev, int on)
{
  return Store(dev, "rtlsdr_set_agc_mode", &cReplayDevice::m_AgcMode, on != 0);
}

REPLAY_EXPORT int rtlsdr_set_direct_sampling(rtlsdr_dev_t* dev, int on)
{
  // Passed on as a number, unlike the on/off settings around it, because librtlsdr uses 1 and 2 to
  // choose between the two ADC inputs.
  return Store(dev, "rtlsdr_set_direct_sampling", &cReplayDevice::m_DirectSampling, on);
}

REPLAY_EXPORT int rtlsdr_get_direct_sampling(rtlsdr_dev_t* dev)
{
  // -1 marks a null handle, since 0 is a valid answer meaning off.
  return dev != nullptr ? dev->m_DirectSampling.load() : -1;
}

REPLAY_EXPORT int rtlsdr_set_offset_tuning(rtlsdr_dev_t* dev, int on)
{
  return Store(dev, "rtlsdr_set_offset_tuning", &cReplayDevice::m_OffsetTuning, on != 0);
}

REPLAY_EXPORT int rtlsdr_get_offset_tuning(rtlsdr_dev_t* dev)
{
  return dev != nullptr ? dev->m_OffsetTuning.load() : -1;
}

REPLAY_EXPORT int rtlsdr_set_bias_tee(rtlsdr_dev_t* dev, int on)
{
  return Store(dev, "rtlsdr_set_bias_tee", &cReplayDevice::m_BiasTee, on != 0);
}

REPLAY_EXPORT int rtlsdr_set_bias_tee_gpio(rtlsdr_dev_t* dev, int /*gpio*/, int on)
{
  // Shares m_BiasTee with rtlsdr_set_bias_tee, whichever pin is named, but has its own name for
  // fault rules, so each call can be failed separately.
  return Store(dev, "rtlsdr_set_bias_tee_gpio", &cReplayDevice::m_BiasTee, on != 0);
}

// ---- streaming -------------------------------------------------------------------------------

REPLAY_EXPORT int rtlsdr_reset_buffer(rtlsdr_dev_t* dev)
{
  if (dev == nullptr)
    return -1;
  return dev->Fault("rtlsdr_reset_buffer");
}

REPLAY_EXPORT int rtlsdr_read_sync(rtlsdr_dev_t* dev, void* buf, int len, int* n_read)
{
  return dev != nullptr ? dev->ReadSync(buf, len, n_read) : -1;
}

REPLAY_EXPORT int rtlsdr_read_async(rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx,
                                    uint32_t buf_num, uint32_t buf_len)
{
  return dev != nullptr ? dev->ReadAsync(cb, ctx, buf_num, buf_len) : -1;
}

REPLAY_EXPORT int rtlsdr_wait_async(rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx)
{
  // The older name for the same streaming call; in librtlsdr, zeros for buffer number and length
  // ask for the defaults.
  return rtlsdr_read_async(dev, cb, ctx, 0, 0);
}

REPLAY_EXPORT int rtlsdr_cancel_async(rtlsdr_dev_t* dev)
{
  return dev != nullptr ? dev->CancelAsync() : -1;
}

// ---- control of the replay device ------------------------------------------------------------

REPLAY_EXPORT int vantrel_replay_load_scene(const char* path)
{
  // Null is a request to unplug everything, not an error: it installs the empty scene. A path that
  // fails to load keeps the current scene and sets the error text.
  if (path == nullptr)
  {
    State().SetScene(nullptr);
    return 0;
  }
  return State().LoadFile(path) ? 0 : -1;
}

REPLAY_EXPORT int vantrel_replay_load_scene_json(const char* json)
{
  // Unlike a null path, this is refused: the scene and the last error both stay as they were.
  if (json == nullptr)
    return -1;
  return State().LoadJson(json) ? 0 : -1;
}

REPLAY_EXPORT const char* vantrel_replay_last_error(void)
{
  // The pointer stays valid until the same thread asks again; calls from other threads write to
  // their own copy.
  static thread_local std::string text;
  text = State().LastError();
  return text.c_str();
}

REPLAY_EXPORT void vantrel_replay_set_speed(double speed)
{
  // Negative speeds and NaN become 0, as the comparison is false for both. The value lasts until
  // the next scene is installed, which sets the speed anew.
  State().SetSpeed(speed >= 0.0 ? speed : 0.0);
}

REPLAY_EXPORT double vantrel_replay_get_speed(void) { return State().Speed(); }

REPLAY_EXPORT uint32_t vantrel_replay_open_count(void) { return State().Opens(); }

REPLAY_EXPORT uint32_t vantrel_replay_close_count(void) { return State().Closes(); }

// Handles open now, whichever scene they were opened under; loading a scene restarts the open and
// close counts but not this one.
REPLAY_EXPORT uint32_t vantrel_replay_devices_open(void) { return State().DevicesOpen(); }

REPLAY_EXPORT uint32_t vantrel_replay_stream_attempts(void) { return State().StreamAttempts(); }

REPLAY_EXPORT uint64_t vantrel_replay_buffers_delivered(void) { return State().BuffersDelivered(); }

REPLAY_EXPORT void vantrel_replay_follow_consumer(int follow)
{
  State().FollowConsumer(follow != 0);
}

// Takes the total since following was turned on: after 0.5, a further 0.25 s of air is reported as
// 0.75.
REPLAY_EXPORT void vantrel_replay_consumed(double seconds) { State().Consumed(seconds); }

REPLAY_EXPORT void vantrel_replay_set_feed(vantrel_replay_feed_t feed, void* context,
                                           double frequency)
{
  // A null function turns the feed off, as the mixer skips a feed without one. Feed() hands out
  // copies, so one taken before this call may still use the old function and context, which must
  // stay valid that long.
  State().SetFeed(sReplayFeed{feed, context, frequency});
}

REPLAY_EXPORT uint32_t vantrel_replay_frequency_history(uint32_t* out, uint32_t max)
{
  std::vector<uint32_t> history = State().FrequencyHistory();
  // Copies the oldest entries but returns the full count: with 5 recorded and max 3, three are
  // written and 5 comes back. A null out just asks for the count.
  if (out != nullptr)
    std::copy_n(history.begin(), std::min<size_t>(max, history.size()), out);
  return static_cast<uint32_t>(history.size());
}
