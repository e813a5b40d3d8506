#pragma once
// The receiver: the channel list and its settings file, the live channel (device source,
// decoder, announced streams), the sample queue between the device thread and the decode, and
// the signal status. The demux output and the UECP buffer are the packet source's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "CodecDescriptor.h"
#include "ComplexType.h"
#include "FMRadioChannel.h"
#include "OmbixAddonTypes.h"
#include "OmbixPvrTypes.h"
#include "OmbixStreamProperties.h"
#include "PacketSource.h"
#include "Platform.h"
#include "ReceiverLink.h"
#include "RtlSdrSource.h"

class cFmDecoder;
class TiXmlElement;
class cChannelSettings;
class cSettingsStore;

class cRadioReceiver
{
public:
  // Name of the settings file in the client folder.
  static const char* const SETTINGS_FILE_NAME;
  // Fixed reception parameters.
  static constexpr double DEFAULT_SAMPLE_RATE = 1000000.0;
  static constexpr double DEFAULT_AUDIO_RATE = 48000.0;
  static constexpr int32_t BLOCK_LENGTH = 65536;
  // The sample queue keeps at most this many seconds of input (at the device sample rate);
  // beyond that the oldest blocks are dropped.
  static constexpr double MAX_QUEUED_SECONDS = 20.0;

  cRadioReceiver();
  virtual ~cRadioReceiver();

  // ---- channel list and settings file ----
  int GetChannelsAmount();
  int GetChannels(ADDON_HANDLE_STRUCT* handle);
  std::string CreateChannelName(FMRadioChannel& channel) const;
  bool SetChannel(const PVR_CHANNEL& channel);
  int DeleteChannel(const PVR_CHANNEL& channel);
  bool SaveChannelData();
  bool LoadChannelData(bool create);
  std::string GetSettingsFile() const;
  // Station name received over RDS (already converted to UTF-8).
  bool SetChannelName(std::string name);
  // Position in the channel list of the first channel with this unique id; -1 when none.
  int32_t FindChannel(uint32_t uniqueId) const;

  // The de-emphasis of the region: 75 µs (the Americas, Korea) instead of 50 µs. Kept in the
  // settings file (saved when it changes) and used from the next channel opened on.
  void SetDeemphasis75(bool on);
  bool IsDeemphasis75() const { return m_Deemphasis75; }

  // ---- live channel ----
  bool OpenChannel(const PVR_CHANNEL& channel);
  void CloseChannel();
  bool SwitchChannel(const PVR_CHANNEL& channel);
  void RegisterDialog(cChannelSettings* dialog);
  // Retunes the running dongle so that it receives `station` (Hz). The samples queued from the
  // frequency before are dropped, and the decoder's measurements start afresh with the next
  // block, so that the signal status soon tells the new frequency alone.
  void TuneTo(double station);
  // The station the dongle receives now (Hz), from its frequency and sample rate.
  uint32_t ListeningFrequency();
  // Read without the receiver lock by the RDS group decoder.
  bool IsDialogRegistered() const { return m_Dialog.load(std::memory_order_relaxed) != nullptr; }

  // ---- stream list ----
  bool GetStreamProperties(PVR_STREAM_PROPERTIES* properties);
  void Abort();

  // ---- sample queue (device thread in, demux thread out) ----
  void WriteDataBuffer(std::vector<ComplexType>& block);
  void EndDataBuffer();
  uint32_t SourceQueuedSamples();
  bool SourceGetSamples(std::vector<ComplexType>& block);
  // Sets the device sample rate and with it the sample queue's limit (MAX_QUEUED_SECONDS of
  // input); the live side calls it whenever the rate changes. The device thread reads the
  // limit, so it is kept atomic.
  void SetDeviceSampleRate(double rate);

  // ---- demux output (with the UECP buffer) and signal status ----
  DemuxPacket* Read() { return m_Packets.Read(); }
  cPacketSource& Packets() { return m_Packets; }
  bool GetSignalStatus(PVR_SIGNAL_STATUS& status);
  bool GetSignalStatus(float& ifLevelDb, float& audioLevelDb, bool& stereo);
  // For the dialog's seek: the blocks the decoder has measured at the frequency tuned now (0 right
  // after a retune), whether a station is received there (a carrier above the noise within the
  // decoder's tolerance) and whether in stereo. False (nothing written) under the same
  // conditions as the signal reports.
  bool GetTunedReception(uint32_t& blocks, bool& station, bool& stereo);
  // The carrier of the station received, as the decoder measures it (Hz). False (nothing
  // written) under the same conditions as the signal reports, and when no station is received
  // at the tuned frequency (no carrier above the noise within the decoder's tolerance).
  bool GetMeasuredCarrier(double& frequencyHz);

  // The receiver's calls as the device source, the decoder and the RDS classes make them.
  cReceiverLink* Link() { return &m_Link; }

  // Read-only views for the host bridge, the dialog and tests.
  const PVR_CHANNEL& GetCurrentChannelRecord() const { return m_CurrentChannel; }
  bool IsChannelOpen() const { return m_ChannelOpen.load(std::memory_order_relaxed); }
  cRtlSdrSource& GetSource() { return m_Source; }
  const std::string& GetStationName() const { return m_StationName; }
  int32_t GetDeviceIndex() const { return m_DeviceIndex; }

private:
  friend class cChannelSettings;

  // The link's callbacks; the context is the receiver.
  static void WriteDataBufferCB(void* context, std::vector<ComplexType>& block);
  static void EndDataBufferCB(void* context);
  static bool AddUECPDataFrameCB(void* context, unsigned char* frame, unsigned int length);
  static bool SetChannelNameCB(void* context, std::string name);
  static bool IsDialogRegisteredCB(const void* context);
  // The packet source's input: the sample queue and the decoder.
  cPacketSource::sInput PacketInput();
  static bool CanDecodeCB(void* context);
  static bool TakeBlockCB(void* context, std::vector<ComplexType>& block);
  static unsigned int DecodeCB(void* context, std::vector<ComplexType>& block, float* out);
  static void CancelTakeCB(void* context, bool cancel);
  // Decodes a block (demux thread), keeping the measurements and the audio level true to the
  // retunes; the float count.
  unsigned int Decode(std::vector<ComplexType>& block, float* out);

  void EmptySampleQueue();
  // Undoes a half-made open (under the receiver lock): empty stream list, device thread
  // stopped, no decoder, empty queue.
  void AbandonOpen();
  // Keeps an unreadable settings file aside (when there is one) and logs it; false when it is
  // there and cannot be moved.
  bool KeepAside(const cSettingsStore& store, const std::string& unreadable);
  // Reads the device index, the unique-id counter and the channels of a "radio" element.
  void ReadSettings(const TiXmlElement* root, const std::string& path);

  // Members in declaration order.
  std::string m_DefaultIcon;               // 1
  std::string m_StationName;               // 2  RDS station name
  int32_t m_DeviceIndex = -1;              // 3
  std::vector<FMRadioChannel> m_Channels;  // 4
  // Channel entries of the file the list cannot use (no usable id or frequency, an id taken by
  // an earlier entry), as the file held them (XML text): each save writes them back after the
  // channels, so that a change never drops what it could not read.
  std::vector<std::string> m_KeptEntries;
  ADDON::OmbixStreamProperties m_Streams;            // 5
  PVR_CHANNEL m_CurrentChannel;                      // 6
  int32_t m_CurrentChannelIndex = -1;                // 7
  double m_WantedFrequency = 0.0;                    // 8
  double m_DeviceSampleRate = DEFAULT_SAMPLE_RATE;   // 9
  double m_AudioSampleRate = DEFAULT_AUDIO_RATE;     // 10
  int32_t m_TunerGain = cRtlSdrSource::GAIN_AUTO;    // 11
  bool m_RtlAgc = true;                              // 12
  std::atomic<bool> m_ChannelOpen{false};            // 14
  std::atomic<float> m_AudioLevel{0.0f};             // 15
  std::atomic<double> m_TunerFrequency{0.0};         // 16
  std::atomic<cChannelSettings*> m_Dialog{nullptr};  // 17
  cReceiverLink m_Link;                              // the callbacks of the receiver's calls
  cRtlSdrSource m_Source;                            // 18
  cFmDecoder* m_Decoder = nullptr;                   // 19
  cPacketSource m_Packets;          // demux output: marker, timestamps, UECP buffer, audio packets
  PLATFORM::CMutex m_ReceiverLock;  // 22
  uint32_t m_QueuedSamples = 0;     // 24
  std::deque<std::vector<ComplexType>> m_SampleQueue;  // 25
  PLATFORM::CMutex m_QueueLock;                        // 26
  PLATFORM::CEvent m_DataEvent;                        // 27 auto-reset
  bool m_EndOfData = false;                            // 28
  bool m_InputWarningGiven = false;                    // 29
  int32_t m_NextUniqueId = 0;
  bool m_Deemphasis75 = false;         // the region's de-emphasis (settings file) // 30
  bool m_QueueOverflowLogged = false;  // queue cap reached since the last open
                                       // (guarded by the queue lock; cleared by
                                       // each open)
  // Retunes so far (counted under the queue lock); the count when the block being decoded was
  // taken; and the count the decoder's measurements describe (the signal reports tell nothing
  // measured until it matches; a block of another count starts the measurements afresh).
  std::atomic<uint32_t> m_Retunes{0};
  uint32_t m_BlockRetunes = 0;
  std::atomic<uint32_t> m_RetunesMeasured{0};
  // The next block written is the first after a retune: only what was read after it is kept
  // (queue lock), by the time and the device rate of the retune.
  bool m_DropNextBlock = false;
  std::chrono::steady_clock::time_point m_RetunedAt;
  std::chrono::steady_clock::time_point m_LastBlockRead;  // the block written before (queue lock)
  double m_RetuneRate = DEFAULT_SAMPLE_RATE;
  // Blocks measured at the count of m_RetunesMeasured (demux thread; read by the dialog).
  std::atomic<uint32_t> m_BlocksMeasured{0};
  // SourceGetSamples returns false at once: the time-shift producer is being stopped.
  std::atomic<bool> m_TakeCancelled{false};
  // The decoder's measurements and the audio level as the signal reports take them.
  struct sMeasurements
  {
    float ifLevel = 0.0f;
    float basebandLevel = 0.0f;
    float audioLevel = 0.0f;
    float carrierToNoise = 0.0f;
    float carrierOffset = 0.0f;
    bool stereo = false;
    bool carrier = false;
    bool centred = false;
  };
  sMeasurements TakeMeasurements() const;
  bool MeasuresTunedFrequency() const
  {
    return m_RetunesMeasured.load(std::memory_order_relaxed) ==
           m_Retunes.load(std::memory_order_relaxed);
  }
  std::atomic<uint32_t> m_QueueLimitSamples{
    static_cast<uint32_t>(MAX_QUEUED_SECONDS * DEFAULT_SAMPLE_RATE)};
};
