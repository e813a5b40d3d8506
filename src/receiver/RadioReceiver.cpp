// The receiver: channel list and settings file, the live channel (open, switch, close), the
// sample queue, the stream list, the decode behind the packet source and the signal status.

#include "RadioReceiver.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <tinyxml.h>
#include <unordered_set>

#include "ChannelSettings.h"
#include "FmDecode.h"
#include "HostFields.h"
#include "SettingsStore.h"
#include "TimeshiftRing.h"
#include "TuningOffset.h"
#include "XMLUtils.h"
#include "HostGlobals.h"

const char* const cRadioReceiver::SETTINGS_FILE_NAME = "PVRFMRadioAddonSettings.xml";

namespace
{
const float LOWEST_FM_FREQUENCY = 87500000.0f;
const float HIGHEST_FM_FREQUENCY = 108000000.0f;
// Longest value quoted in a log line about bad settings data.
const int MAX_QUOTED_VALUE = 64;

// The text of a value element's first child when that child is text; null otherwise.
const char* TextOf(const TiXmlNode* node, const char* tag, bool& wrongType)
{
  wrongType = false;
  const TiXmlElement* element = node->FirstChildElement(tag);
  if (!element || !element->FirstChild())
    return nullptr;
  if (!element->FirstChild()->ToText())
  {
    wrongType = true;
    return nullptr;
  }
  return element->FirstChild()->Value();
}
}  // namespace

cRadioReceiver::cRadioReceiver()
  : m_Link(this, &WriteDataBufferCB, &EndDataBufferCB, &AddUECPDataFrameCB, &SetChannelNameCB,
           &IsDialogRegisteredCB),
    m_Source(&m_Link),
    m_Packets(m_Streams, PacketInput())
{
  memset(&m_CurrentChannel, 0, sizeof(m_CurrentChannel));
  LoadChannelData(true);
  // The time-shift buffer lives in the host's user folder; a killed run's file goes now.
  const std::string& folder = g_strUserPath.empty() ? g_strClientPath : g_strUserPath;
  m_Packets.SetBufferFolder(folder);
  m_Packets.SetBufferLength(cPacketSource::DEFAULT_BUFFER_SECONDS);
  const int stale = cTimeshiftRing::RemoveStale(folder);
  if (stale > 0)
    AddonLog(ADDON::LOG_INFO, "removed %d time-shift file(s) left by an earlier run", stale);
}

cRadioReceiver::~cRadioReceiver() { CloseChannel(); }

cPacketSource::sInput cRadioReceiver::PacketInput()
{
  cPacketSource::sInput input;
  input.context = this;
  input.CanDecode = &CanDecodeCB;
  input.TakeBlock = &TakeBlockCB;
  input.Decode = &DecodeCB;
  input.CancelTake = &CancelTakeCB;
  return input;
}

// ---- the link's callbacks ----------------------------------------------------------------------

void cRadioReceiver::WriteDataBufferCB(void* context, std::vector<ComplexType>& block)
{
  static_cast<cRadioReceiver*>(context)->WriteDataBuffer(block);
}

void cRadioReceiver::EndDataBufferCB(void* context)
{
  static_cast<cRadioReceiver*>(context)->EndDataBuffer();
}

bool cRadioReceiver::AddUECPDataFrameCB(void* context, unsigned char* frame, unsigned int length)
{
  return static_cast<cRadioReceiver*>(context)->m_Packets.AddUECPDataFrame(frame, length);
}

bool cRadioReceiver::SetChannelNameCB(void* context, std::string name)
{
  return static_cast<cRadioReceiver*>(context)->SetChannelName(std::move(name));
}

bool cRadioReceiver::IsDialogRegisteredCB(const void* context)
{
  return static_cast<const cRadioReceiver*>(context)->IsDialogRegistered();
}

// ---- channel list and settings file ------------------------------------------------------------

std::string cRadioReceiver::GetSettingsFile() const
{
  // Without a client folder the file lives in the current folder.
  if (g_strClientPath.empty())
    return std::string("./") + SETTINGS_FILE_NAME;
  std::string path = g_strClientPath;
  char last = path.back();
  if (last != '/' && last != '\\')
    path += '/';
  path += SETTINGS_FILE_NAME;
  return path;
}

bool cRadioReceiver::LoadChannelData(bool create)
{
  cSettingsStore store(GetSettingsFile());
  const std::string& path = store.Path();
  const int removed = store.RemoveStaleTemporaries();
  if (removed > 0)
    AddonLog(ADDON::LOG_INFO,
             "settings file '%s': removed %d temporary file(s) of unfinished saves", path.c_str(),
             removed);

  TiXmlDocument document;
  std::string reason;
  bool result = false;
  if (!store.Read(document, reason))
  {
    if (!create)
      AddonLog(ADDON::LOG_ERROR, "invalid settings data (no/invalid data file found at '%s')",
               path.c_str());
    else if (KeepAside(store, reason) && SaveChannelData())
      result = true;
    else
      AddonLog(ADDON::LOG_ERROR, "failed to create initial settings data file at '%s')",
               path.c_str());
  }
  else
  {
    const TiXmlElement* root = document.RootElement();
    if (!root || strcmp(root->Value(), "radio") != 0)
    {
      if (!create)
        AddonLog(ADDON::LOG_ERROR, "%s", "invalid radio data (no <radio> tag found)");
    }
    else
    {
      ReadSettings(root, path);
      result = true;
    }
  }

  // The dialog must never hand out the id 0.
  if (m_NextUniqueId == 0)
    m_NextUniqueId = static_cast<int32_t>(m_Channels.size()) + 1;
  return result;
}

bool cRadioReceiver::KeepAside(const cSettingsStore& store, const std::string& unreadable)
{
  if (!store.Exists())
    return true;
  const char* path = store.Path().c_str();
  std::string keptAs;
  std::string reason;
  if (!store.KeepAside(keptAs, reason))
  {
    AddonLog(ADDON::LOG_ERROR,
             "settings file '%s' cannot be read (%s) nor moved aside (%s); left unchanged", path,
             unreadable.c_str(), reason.c_str());
    return false;
  }
  AddonLog(ADDON::LOG_ERROR, "settings file '%s' cannot be read (%s); kept it as '%s'", path,
           unreadable.c_str(), keptAs.c_str());
  // The list starts empty: the host's log says what there is to restore.
  if (store.ChannelEntries() > 0)
    AddonLog(ADDON::LOG_ERROR,
             "the kept file '%s' holds %d channel entries; none of them is loaded", keptAs.c_str(),
             store.ChannelEntries());
  return true;
}

void cRadioReceiver::ReadSettings(const TiXmlElement* root, const std::string& path)
{
  // A value that is not a number is read with atoi/atof rules, but said so.
  auto checkNumber = [&path](const TiXmlNode* node, const char* tag, const char* what) {
    const char* value = XMLUtils::GetValueText(node, tag);
    if (value && !XMLUtils::IsNumber(value))
      AddonLog(ADDON::LOG_ERROR, "settings file '%s': %s '%.*s' is not a number", path.c_str(),
               what, MAX_QUOTED_VALUE, value);
  };

  const TiXmlElement* devices = root->FirstChildElement("devices");
  if (devices && devices->FirstChild())
  {
    const TiXmlNode* device = devices->FirstChild();
    checkNumber(device, "index", "device index");
    if (!XMLUtils::GetInt(device, "index", m_DeviceIndex))
      m_DeviceIndex = 0;
  }

  const TiXmlElement* uniqueId = root->FirstChildElement("uniqueid");
  if (uniqueId)
  {
    int next = 0;
    checkNumber(uniqueId, "next", "next unique id");
    if (XMLUtils::GetInt(uniqueId, "next", next) && next != 0)
      m_NextUniqueId = next;
    else
      m_NextUniqueId = 1;
  }

  // The region's de-emphasis, after the channel list, where earlier versions (and readers that
  // know only the channels) pass over it: 75, else the default 50.
  const TiXmlElement* reception = root->FirstChildElement("reception");
  if (reception)
  {
    const char* value = XMLUtils::GetValueText(reception, "deemphasis");
    m_Deemphasis75 = value && strcmp(value, "75") == 0;
    if (value && !m_Deemphasis75 && strcmp(value, "50") != 0)
      AddonLog(ADDON::LOG_ERROR, "settings file '%s': de-emphasis '%.*s' is not 50 or 75; 50 used",
               path.c_str(), MAX_QUOTED_VALUE, value);
  }

  const TiXmlElement* channels = root->FirstChildElement("channels");
  if (!channels)
    return;

  // Loading replaces the list; it never adds the file's channels a second time.
  m_Channels.clear();
  m_KeptEntries.clear();
  std::unordered_set<int> ids;
  // An entry the list cannot use stays in the file as it is (see m_KeptEntries).
  auto keep = [&](const TiXmlNode* node, int position, const char* why) {
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    node->Accept(&printer);
    m_KeptEntries.emplace_back(printer.CStr());
    AddonLog(ADDON::LOG_ERROR,
             "settings file '%s': channel entry %d is not loaded (%s); it stays in the file as "
             "it is",
             path.c_str(), position, why);
  };
  int position = 0;
  for (const TiXmlNode* node = channels->FirstChild(); node; node = node->NextSibling())
  {
    ++position;
    if (!node->ToElement())
      continue;
    FMRadioChannel channel;
    int id = 0;
    if (!XMLUtils::GetInt(node, "uniqueid", id) || id == 0)
    {
      keep(node, position, "no usable uniqueid");
      continue;
    }
    checkNumber(node, "uniqueid", "channel unique id");
    if (!XMLUtils::GetFloat(node, "freq", channel.fFrequency))
    {
      keep(node, position, "no usable freq");
      continue;
    }
    if (!ids.insert(id).second)
    {
      keep(node, position, "its uniqueid is an earlier entry's");
      continue;
    }
    checkNumber(node, "freq", "channel frequency");
    channel.iUniqueId = id;

    bool wrongType = false;
    const char* name = TextOf(node, "name", wrongType);
    if (name)
      channel.strName = name;
    else if (wrongType)
      AddonLog(ADDON::LOG_ERROR, "settings file '%s': channel %d: <%s> holds no text; ignored",
               path.c_str(), id, "name");

    const char* icon = TextOf(node, "icon", wrongType);
    if (icon)
      channel.strIconPath = icon;
    else if (node->FirstChildElement("icon") && !wrongType)
      channel.strIconPath.clear();  // present but empty
    else
    {
      if (wrongType)
        AddonLog(ADDON::LOG_ERROR, "settings file '%s': channel %d: <%s> holds no text; ignored",
                 path.c_str(), id, "icon");
      channel.strIconPath = m_DefaultIcon;
    }
    m_Channels.push_back(channel);
  }
}

bool cRadioReceiver::SaveChannelData()
{
  TiXmlDocument document;
  TiXmlElement root("radio");

  TiXmlElement devices("devices");
  TiXmlElement device("device");
  XMLUtils::SetInt(&device, "index", m_DeviceIndex);
  devices.InsertEndChild(device);
  root.InsertEndChild(devices);

  TiXmlElement uniqueId("uniqueid");
  XMLUtils::SetInt(&uniqueId, "next", m_NextUniqueId);
  root.InsertEndChild(uniqueId);

  TiXmlElement channels("channels");
  for (const FMRadioChannel& stored : m_Channels)
  {
    TiXmlElement channel("channel");
    XMLUtils::SetInt(&channel, "uniqueid", stored.iUniqueId);
    XMLUtils::SetFloat(&channel, "freq", stored.fFrequency);
    XMLUtils::SetString(&channel, "name", stored.strName);
    XMLUtils::SetString(&channel, "icon", stored.strIconPath);
    channels.InsertEndChild(channel);
  }
  for (const std::string& kept : m_KeptEntries)
  {
    TiXmlDocument entry;
    entry.Parse(kept.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (entry.RootElement())
      channels.InsertEndChild(*entry.RootElement());
  }
  root.InsertEndChild(channels);
  // Written only when it is not the default, so that the file is otherwise as it always was.
  if (m_Deemphasis75)
  {
    TiXmlElement reception("reception");
    XMLUtils::SetString(&reception, "deemphasis", "75");
    root.InsertEndChild(reception);
  }
  document.InsertEndChild(root);

  std::string reason;
  if (!cSettingsStore(GetSettingsFile()).Save(document, reason))
  {
    AddonLog(ADDON::LOG_ERROR, "settings file: %s", reason.c_str());
    AddonLog(ADDON::LOG_ERROR, "%s", "failed to write speaker settings data");
    return false;
  }
  if (PVR)
    PVR->TriggerChannelUpdate();
  return true;
}

void cRadioReceiver::SetDeemphasis75(bool on)
{
  if (on == m_Deemphasis75)
    return;
  m_Deemphasis75 = on;
  SaveChannelData();
}

int cRadioReceiver::GetChannelsAmount() { return static_cast<int>(m_Channels.size()); }

int cRadioReceiver::GetChannels(ADDON_HANDLE_STRUCT* handle)
{
  for (FMRadioChannel& stored : m_Channels)
  {
    PVR_CHANNEL record;
    memset(&record, 0, sizeof(record));
    record.iUniqueId = static_cast<uint32_t>(stored.iUniqueId);
    record.bIsRadio = true;
    HostFields::CopyToField(record.strChannelName, sizeof(record.strChannelName),
                            CreateChannelName(stored));
    HostFields::CopyToField(record.strIconPath, sizeof(record.strIconPath), stored.strIconPath);
    record.bIsHidden = false;
    if (PVR)
      PVR->TransferChannelEntry(handle, &record);
  }
  return PVR_ERROR_NO_ERROR;
}

std::string cRadioReceiver::CreateChannelName(FMRadioChannel& channel) const
{
  if (!channel.strName.empty() && channel.strName != "-")
  {
    StringUtils::Trim(channel.strName);
    return channel.strName;
  }
  const double frequency = channel.fFrequency;
  // Stations between the 0.1 MHz steps keep their hundredths.
  if (frequency >= 87500000.0 && std::fmod(frequency, 100000.0) != 0.0)
    return StringUtils::Format("FM %.2f MHz", frequency / 1000000.0);
  if (frequency >= 87500000.0)
    return StringUtils::Format("FM %.01f MHz", frequency / 1000000.0);
  // "\xE1\xB8\xB1" is U+1E31, the k with acute accent shown before Hz.
  if (frequency >= 531000.0)
    return StringUtils::Format("MF %.01f \xE1\xB8\xB1Hz", frequency / 1000.0);
  if (frequency >= 153000.0)
    return StringUtils::Format("LF %.01f \xE1\xB8\xB1Hz", frequency / 1000.0);
  return std::string();
}

bool cRadioReceiver::SetChannel(const PVR_CHANNEL& channel)
{
  m_CurrentChannelIndex = -1;

  const int32_t position = FindChannel(channel.iUniqueId);
  if (position < 0)
  {
    std::string name =
      HostFields::FieldText(channel.strChannelName, sizeof(channel.strChannelName));
    AddonLog(ADDON::LOG_ERROR, "channel '%s' unknown", name.c_str());
    return false;
  }

  const float frequency = m_Channels[static_cast<size_t>(position)].fFrequency;
  // Written so that a frequency that is not a number is refused as well.
  if (!(frequency >= LOWEST_FM_FREQUENCY && frequency <= HIGHEST_FM_FREQUENCY))
  {
    AddonLog(ADDON::LOG_ERROR, "Used frequency %f0.2 MHz not allowed", frequency / 1000 / 1000);
    return false;
  }

  m_CurrentChannel = channel;
  m_CurrentChannelIndex = position;
  m_WantedFrequency = frequency;
  return true;
}

int cRadioReceiver::DeleteChannel(const PVR_CHANNEL& channel)
{
  const int32_t position = FindChannel(channel.iUniqueId);
  if (position < 0)
    return PVR_ERROR_NO_ERROR;
  if (position == m_CurrentChannelIndex)
    return PVR_ERROR_REJECTED;

  m_Channels.erase(m_Channels.begin() + position);
  // The current channel keeps its identity when a channel before it goes.
  if (m_CurrentChannelIndex > position)
    --m_CurrentChannelIndex;
  SaveChannelData();
  return PVR_ERROR_NO_ERROR;
}

int32_t cRadioReceiver::FindChannel(uint32_t uniqueId) const
{
  for (size_t i = 0; i < m_Channels.size(); ++i)
    if (static_cast<uint32_t>(m_Channels[i].iUniqueId) == uniqueId)
      return static_cast<int32_t>(i);
  return -1;
}

bool cRadioReceiver::SetChannelName(std::string name)
{
  PLATFORM::CLockObject lock(m_ReceiverLock);
  StringUtils::Trim(name);
  m_StationName = name;
  if (cChannelSettings* dialog = m_Dialog.load(std::memory_order_relaxed))
  {
    dialog->UpdateName(name);
    return false;
  }
  return true;
}

// ---- live channel ------------------------------------------------------------------------------

namespace
{
// Reception values that every open uses.
// After a retune: the time the dongle's tuner takes to settle on the new frequency and a
// transfer to arrive, and the fewest samples of the block under way that are worth measuring.
const double RETUNE_SETTLE_SECONDS = 0.005;
const double MIN_RETUNED_SAMPLES = 16384.0;
// The part of the block under way at a retune is kept only from a dongle that delivers in real
// time (its blocks come at least this share of a block's time apart), and only when the retune
// came within this share of the block (so that a source which makes a block all at once, just
// before it hands it over, made it after the retune).
const double REAL_TIME_SHARE = 0.9;
const double EARLY_RETUNE_SHARE = 0.4;
const double IF_DOWNSAMPLE_RATE = 215000.0;  // highest rate the demodulator is fed with
const double MAX_AUDIO_BANDWIDTH = 15000.0;
const uint32_t AUDIO_STREAM_ID = cPacketSource::AUDIO_STREAM_ID;
const uint32_t RDS_STREAM_ID = cPacketSource::RDS_STREAM_ID;
const int32_t AUDIO_CHANNELS = 2;
const int32_t AUDIO_BITS_PER_SAMPLE = 32;

// Truncation toward zero into a signed 32-bit field. Values beyond the range (minus infinity
// for a level of 0 in particular) give the nearest end; a value that is not a number gives
// the lowest value, like a level too small to measure.
// The signal-to-noise field at an audio level of 0 dB.
const float SNR_FULL_SCALE = 65600.0f;

int32_t SaturateToInt32(double value)
{
  if (std::isnan(value) || value <= -2147483648.0)
    return INT32_MIN;
  if (value >= 2147483647.0)
    return INT32_MAX;
  return static_cast<int32_t>(value);
}

// 20 * log10(level) in double precision, stored as float: minus infinity for a level of 0.
float LevelDb(float level, double offset = 0.0)
{
  return static_cast<float>(offset + 20.0 * std::log10(static_cast<double>(level)));
}

const double SIGNAL_DB_OFFSET = 3.01;  // RMS of a full-scale sine to 0 dB

// 10 * log10 of a power ratio: minus infinity for 0 (nothing measured yet), as the levels.
float PowerDb(float ratio)
{
  return static_cast<float>(10.0 * std::log10(static_cast<double>(ratio)));
}

const double AUDIO_LEVEL_WEIGHT = 0.25;

// The device thread (and the dialog's) is a detached thread of the platform library: after its
// stop has been confirmed it still runs the last instructions of its thread function, which
// lies in this library. A host that unloads the add-on right after destroying it would leave
// that thread in unmapped code, so once such a thread may start the library stays mapped.
void KeepLibraryLoaded()
{
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&KeepLibraryLoaded), &info) && info.dli_fname)
      dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  });
}
}  // namespace

bool cRadioReceiver::OpenChannel(const PVR_CHANNEL& channel)
{
  AddonLog(ADDON::LOG_INFO, "%s",
           "Starting usage of software decoder for AM, FM and DAB+ broadcast radio with RTL-SDR");

  if (!SetChannel(channel))
    return false;

  // The host closes a live channel before it opens the next; a direct second open does the
  // same here, so that the dongle is never reopened under a running device thread.
  if (m_Decoder || m_ChannelOpen.load(std::memory_order_relaxed))
    CloseChannel();

  SetDeviceSampleRate(DEFAULT_SAMPLE_RATE);
  m_AudioSampleRate = DEFAULT_AUDIO_RATE;
  m_TunerGain = cRtlSdrSource::GAIN_AUTO;
  m_RtlAgc = true;
  m_AudioLevel.store(0.0f, std::memory_order_relaxed);
  m_InputWarningGiven = false;
  {
    PLATFORM::CLockObject lock(m_QueueLock);
    m_SampleQueue.clear();
    m_QueuedSamples = 0;
    m_EndOfData = false;
    m_QueueOverflowLogged = false;
    m_DropNextBlock = false;
  }

  std::vector<std::string> devices;
  if (!cRtlSdrSource::GetDeviceNames(devices) || devices.empty())
  {
    AddonLog(ADDON::LOG_ERROR, "%s", "No devices present");
    return false;
  }
  const size_t count = devices.size();
  if (m_DeviceIndex < 0 || static_cast<size_t>(m_DeviceIndex) >= count)
  {
    if (m_DeviceIndex != -1)
      AddonLog(ADDON::LOG_ERROR, "invalid device index %d", m_DeviceIndex);
    AddonLog(ADDON::LOG_INFO, "Found %u device(s):", static_cast<unsigned int>(count));
    for (size_t i = 0; i < count; ++i)
      AddonLog(ADDON::LOG_INFO, " %2u: %s", static_cast<unsigned int>(i), devices[i].c_str());
    m_DeviceIndex = 0;
  }
  AddonLog(ADDON::LOG_INFO, "Using device %d: %s", m_DeviceIndex,
           devices[static_cast<size_t>(m_DeviceIndex)].c_str());

  m_TunerFrequency.store(TuningOffset::DeviceFrequency(m_WantedFrequency, m_DeviceSampleRate),
                         std::memory_order_relaxed);

  KeepLibraryLoaded();
  if (!m_Source.OpenDevice(m_DeviceIndex))
  {
    AddonLog(ADDON::LOG_ERROR, "Device open failed: %s", m_Source.TakeErrorText().c_str());
    return false;
  }
  if (!m_Source.Configure(
        TuningOffset::ToDeviceUnsigned(m_DeviceSampleRate),
        TuningOffset::ToDeviceUnsigned(m_TunerFrequency.load(std::memory_order_relaxed)),
        m_TunerGain, BLOCK_LENGTH, m_RtlAgc))
  {
    AddonLog(ADDON::LOG_ERROR, "Device configuration failed: %s", m_Source.TakeErrorText().c_str());
    return false;
  }

  m_TunerFrequency.store(m_Source.GetFrequency(), std::memory_order_relaxed);
  AddonLog(ADDON::LOG_INFO, "device tuned for:  %.6f MHz",
           m_TunerFrequency.load(std::memory_order_relaxed) * 1e-6);
  AddonLog(ADDON::LOG_INFO, "%s", "LNA gain:          auto");
  SetDeviceSampleRate(m_Source.GetSampleRate());
  AddonLog(ADDON::LOG_INFO, "IF sample rate:    %.0f", m_DeviceSampleRate);
  AddonLog(ADDON::LOG_INFO, "RTL AGC mode:      %s", m_RtlAgc ? "enabled" : "disabled");
  // Truncated toward zero; a rate of 0 (or one that is not a number) gives the least factor.
  const double factor = m_DeviceSampleRate / IF_DOWNSAMPLE_RATE;
  const uint32_t downsample = factor >= 2.0 ? TuningOffset::ToDeviceUnsigned(factor) : 1;
  AddonLog(ADDON::LOG_INFO, "baseband downsampling factor %u", downsample);
  AddonLog(ADDON::LOG_INFO, "audio sample rate: %.0f", m_AudioSampleRate);
  double bandwidth = 0.45 * m_AudioSampleRate;
  if (bandwidth >= MAX_AUDIO_BANDWIDTH)
    bandwidth = MAX_AUDIO_BANDWIDTH;
  AddonLog(ADDON::LOG_INFO, "audio bandwidth:   %.3f kHz", bandwidth / 1000.0);

  PLATFORM::CLockObject lock(m_ReceiverLock);
  const double tuner = m_TunerFrequency.load(std::memory_order_relaxed);
  m_Decoder = new cFmDecoder(&m_Link, m_DeviceSampleRate, m_WantedFrequency - tuner,
                             m_AudioSampleRate, bandwidth, downsample, m_Deemphasis75);

  // The stream entries: each starts from the one already listed for its physical id, so a
  // stream keeps its position and with it its stream id.
  auto buildEntry = [this](uint32_t physicalId, const CodecDescriptor& codec) {
    ADDON::OmbixPvrStream entry;
    const ADDON::OmbixPvrStream* listed = m_Streams.GetStreamById(physicalId);
    if (listed)
      entry = *listed;
    else
    {
      ADDON::OmbixStreamProperties::ClearStream(entry);
      entry.iPhysicalId = physicalId;
    }
    entry.iCodecType = codec.Type();
    entry.iCodecId = codec.Id();
    entry.iChannels = AUDIO_CHANNELS;
    entry.iSampleRate = static_cast<int32_t>(m_AudioSampleRate);
    entry.iBitsPerSample = AUDIO_BITS_PER_SAMPLE;
    entry.iBitRate = entry.iChannels * entry.iSampleRate * entry.iBitsPerSample;
    memset(entry.strLanguage, 0, sizeof(entry.strLanguage));
    entry.iIdentifier = -1;
    return entry;
  };
  // Audio first, then RDS; each update is given the whole list of new streams so far (the
  // update consumes its argument).
  struct sStreamCodec
  {
    const char* name;
    int32_t type;
    uint32_t physicalId;
  };
  static const sStreamCodec STREAM_CODECS[] = {
    {"pcm_f32le", OMBIX_CODEC_TYPE_AUDIO, AUDIO_STREAM_ID},
    {"rds", OMBIX_CODEC_TYPE_RDS, RDS_STREAM_ID}};
  std::vector<ADDON::OmbixPvrStream> newStreams;
  for (const sStreamCodec& stream : STREAM_CODECS)
  {
    const CodecDescriptor codec(CODEC ? CODEC->GetCodecByName(stream.name)
                                      : ombix_codec_t{OMBIX_CODEC_TYPE_UNKNOWN, 0},
                                stream.name);
    if (codec.Type() != stream.type)
    {
      AbandonOpen();
      return false;
    }
    newStreams.push_back(buildEntry(stream.physicalId, codec));
    std::vector<ADDON::OmbixPvrStream> update(newStreams);
    m_Streams.UpdateStreams(update);
  }

  m_ChannelOpen.store(true, std::memory_order_relaxed);
  m_Decoder->Reset();
  // Last: with a time-shift buffer this starts the producer, which decodes from now on.
  m_Packets.Restart();
  return true;
}

void cRadioReceiver::AbandonOpen()
{
  // Under the receiver lock. Nothing of the failed open keeps running: the device thread is
  // stopped before it fills the queue for a channel that nobody reads.
  m_Streams.Clear();
  m_Source.Close();
  delete m_Decoder;
  m_Decoder = nullptr;
  EmptySampleQueue();
}

void cRadioReceiver::CloseChannel()
{
  // The time-shift producer decodes (and names the station under the receiver lock): it
  // stops before the decoder goes.
  m_Packets.Stop();
  PLATFORM::CLockObject lock(m_ReceiverLock);
  m_ChannelOpen.store(false, std::memory_order_relaxed);
  m_Source.Close();
  if (m_Decoder)
  {
    delete m_Decoder;
    m_Decoder = nullptr;
    m_StationName.clear();
    EmptySampleQueue();
    m_Streams.Clear();
  }
}

bool cRadioReceiver::SwitchChannel(const PVR_CHANNEL& channel)
{
  AddonLog(ADDON::LOG_DEBUG, "changing to channel %d", static_cast<int>(channel.iChannelNumber));
  if (!m_ChannelOpen.load(std::memory_order_relaxed))
    return false;
  if (!SetChannel(channel))
    return false;

  m_Packets.Suspend();
  TuneTo(m_WantedFrequency);

  {
    // The signal report reads the name under this lock.
    PLATFORM::CLockObject lock(m_ReceiverLock);
    m_StationName.clear();
  }
  EmptySampleQueue();
  if (m_Decoder)
    m_Decoder->Reset();
  m_Packets.Restart();

  AddonLog(ADDON::LOG_INFO, "device tuned for:  %.6f MHz",
           m_TunerFrequency.load(std::memory_order_relaxed) * 1e-6);
  return true;
}

void cRadioReceiver::TuneTo(double station)
{
  m_Source.SetFrequency(TuningOffset::ToDeviceUnsigned(
    TuningOffset::DeviceFrequency(station, m_Source.GetSampleRate())));
  // The signal status reports from the dongle's frequency: keep it true to the retune.
  m_TunerFrequency.store(m_Source.GetFrequency(), std::memory_order_relaxed);
  {
    // What was queued came from the frequency before, and so may the block the device thread
    // is handing over now.
    PLATFORM::CLockObject lock(m_QueueLock);
    m_SampleQueue.clear();
    m_QueuedSamples = 0;
    m_DropNextBlock = true;
    m_RetunedAt = std::chrono::steady_clock::now();
    m_RetuneRate = m_Source.GetSampleRate();
    m_Retunes.fetch_add(1, std::memory_order_relaxed);
  }
}

uint32_t cRadioReceiver::ListeningFrequency()
{
  return TuningOffset::ToDeviceUnsigned(
    TuningOffset::StationFrequency(m_Source.GetFrequency(), m_Source.GetSampleRate()));
}

void cRadioReceiver::RegisterDialog(cChannelSettings* dialog)
{
  PLATFORM::CLockObject lock(m_ReceiverLock);
  m_Dialog.store(dialog, std::memory_order_relaxed);
}

// ---- decoding for the packet source ------------------------------------------------------------

bool cRadioReceiver::CanDecodeCB(void* context)
{
  return static_cast<cRadioReceiver*>(context)->m_Decoder != nullptr;
}

bool cRadioReceiver::TakeBlockCB(void* context, std::vector<ComplexType>& block)
{
  cRadioReceiver* receiver = static_cast<cRadioReceiver*>(context);
  if (!receiver->m_InputWarningGiven &&
      static_cast<double>(receiver->SourceQueuedSamples()) > 10.0 * receiver->m_DeviceSampleRate)
  {
    AddonLog(ADDON::LOG_ERROR, "%s", "Input buffer is growing (system too slow)");
    receiver->m_InputWarningGiven = true;
  }
  return receiver->SourceGetSamples(block);
}

void cRadioReceiver::CancelTakeCB(void* context, bool cancel)
{
  cRadioReceiver* receiver = static_cast<cRadioReceiver*>(context);
  receiver->m_TakeCancelled.store(cancel, std::memory_order_relaxed);
  if (cancel)
    receiver->m_DataEvent.Broadcast();
}

unsigned int cRadioReceiver::DecodeCB(void* context, std::vector<ComplexType>& block, float* out)
{
  return static_cast<cRadioReceiver*>(context)->Decode(block, out);
}

unsigned int cRadioReceiver::Decode(std::vector<ComplexType>& block, float* out)
{
  // After a retune the decoder measures the new frequency afresh (levels, carrier, RDS) from
  // the first block taken after it (the queue was emptied then). A block taken before a retune
  // that came while it waited here is played, but what it measured is cleared again (and the
  // count measured stays behind, so the next block starts afresh too).
  const uint32_t retunes = m_BlockRetunes;
  if (retunes != m_RetunesMeasured.load(std::memory_order_relaxed))
    m_Decoder->Reset();
  const bool retuned = m_Retunes.load(std::memory_order_relaxed) != retunes;

  const unsigned int floats =
    m_Decoder->ProcessStream(block.data(), static_cast<unsigned int>(block.size()), out);

  if (retuned)
  {
    m_Decoder->Reset();
    m_AudioLevel.store(0.0f, std::memory_order_relaxed);
    return floats;
  }
  if (floats > 0)
  {
    float sum = 0.0f;
    for (unsigned int i = 0; i < floats; ++i)
      sum += out[i] * out[i];
    const double rms = std::sqrt(static_cast<double>(sum / static_cast<float>(floats)));
    // A quarter weight per packet settles within a second; the first packet after an open or
    // a retune is taken whole.
    const double previous = m_AudioLevel.load(std::memory_order_relaxed);
    const double level = previous > 0.0 ? previous + AUDIO_LEVEL_WEIGHT * (rms - previous) : rms;
    m_AudioLevel.store(static_cast<float>(level), std::memory_order_relaxed);
  }
  // (The count first: the dialog reads it once it sees the retunes measured.)
  const bool again = retunes == m_RetunesMeasured.load(std::memory_order_relaxed);
  m_BlocksMeasured.store(again ? m_BlocksMeasured.load(std::memory_order_relaxed) + 1 : 1,
                         std::memory_order_relaxed);
  m_RetunesMeasured.store(retunes, std::memory_order_release);
  return floats;
}

// ---- signal status -----------------------------------------------------------------------------

cRadioReceiver::sMeasurements cRadioReceiver::TakeMeasurements() const
{
  // Under the receiver lock, with a decoder. Between a retune and the first block measured at
  // the new frequency nothing is known yet: all zero, as right after an open.
  sMeasurements m;
  if (!MeasuresTunedFrequency())
    return m;
  m.ifLevel = m_Decoder->GetIfLevel();
  m.basebandLevel = m_Decoder->GetBasebandLevel();
  m.audioLevel = m_AudioLevel.load(std::memory_order_relaxed);
  m.carrierToNoise = m_Decoder->GetSharedCarrierToNoise();
  m.stereo = m_Decoder->IsStereoDetected();
  m.carrier = m_Decoder->HasCarrier();
  m.centred = m_Decoder->IsCarrierCentred();
  m.carrierOffset = m_Decoder->GetCarrierOffset();
  return m;
}

bool cRadioReceiver::GetSignalStatus(PVR_SIGNAL_STATUS& status)
{
  PLATFORM::CLockObject lock(m_ReceiverLock);
  if (!m_Decoder || m_Packets.IsStreamChangePending())
    return false;

  const sMeasurements m = TakeMeasurements();
  const float ifDb = LevelDb(m.ifLevel);
  const float basebandDb = LevelDb(m.basebandLevel, SIGNAL_DB_OFFSET);
  const float audioDb = LevelDb(m.audioLevel, SIGNAL_DB_OFFSET);

  HostFields::CopyToField(status.strAdapterName, sizeof(status.strAdapterName),
                          m_Source.GetDeviceName());
  // The frequency told is the carrier received, as measured (beside a station: that station's,
  // pulled toward the tuned frequency); without a carrier above the noise, the frequency tuned.
  double frequency = TuningOffset::StationFrequency(
    m_TunerFrequency.load(std::memory_order_relaxed), m_DeviceSampleRate);
  if (m.carrier)
    frequency += m.carrierOffset;
  const std::string text = StringUtils::Format(
    "Freq.=%8.4fMHz - %s - IF=%+5.1fdB  BB=%+5.1fdB  Audio=%+5.1fdB  CNR=%+5.1fdB",
    frequency / 1000000.0, m.stereo ? "Stereo" : "Mono", ifDb, basebandDb, audioDb,
    PowerDb(m.carrierToNoise));
  HostFields::CopyToField(status.strAdapterStatus, sizeof(status.strAdapterStatus), text);
  if (!m_StationName.empty())
    HostFields::CopyToField(status.strProviderName, sizeof(status.strProviderName), m_StationName);

  // 0 at an audio level of -100 dB (and below it: a muted channel, or no audio yet), 65 600 at
  // 0 dB; the host shows the figure as it is, so it stays within that range.
  const float snr = (audioDb + 100.0f) * 656.0f;
  status.iSNR = snr > 0.0f ? SaturateToInt32(std::min(snr, SNR_FULL_SCALE)) : 0;
  status.iSignal = SaturateToInt32(static_cast<double>(ifDb + 40.0f) * 2.5 * 656.0);
  status.dVideoBitrate = 0.0;
  status.dAudioBitrate = m_DeviceSampleRate;
  status.dDolbyBitrate = 0.0;
  return true;
}

bool cRadioReceiver::GetSignalStatus(float& ifLevelDb, float& audioLevelDb, bool& stereo)
{
  PLATFORM::CLockObject lock(m_ReceiverLock);
  if (!m_Decoder || m_Packets.IsStreamChangePending())
    return false;
  const sMeasurements m = TakeMeasurements();
  ifLevelDb = LevelDb(m.ifLevel);
  audioLevelDb = LevelDb(m.audioLevel, SIGNAL_DB_OFFSET);
  stereo = m.stereo;
  return true;
}

bool cRadioReceiver::GetTunedReception(uint32_t& blocks, bool& station, bool& stereo)
{
  PLATFORM::CLockObject lock(m_ReceiverLock);
  if (!m_Decoder || m_Packets.IsStreamChangePending())
    return false;
  const bool measured =
    m_RetunesMeasured.load(std::memory_order_acquire) == m_Retunes.load(std::memory_order_relaxed);
  const sMeasurements m = TakeMeasurements();
  blocks = measured ? m_BlocksMeasured.load(std::memory_order_relaxed) : 0;
  station = m.centred;
  stereo = m.stereo;
  return true;
}

bool cRadioReceiver::GetMeasuredCarrier(double& frequencyHz)
{
  PLATFORM::CLockObject lock(m_ReceiverLock);
  if (!m_Decoder || m_Packets.IsStreamChangePending())
    return false;
  const sMeasurements m = TakeMeasurements();
  if (!m.centred)
    return false;
  frequencyHz = TuningOffset::StationFrequency(m_TunerFrequency.load(std::memory_order_relaxed),
                                               m_DeviceSampleRate) +
                m.carrierOffset;
  return true;
}

// ---- stream list -------------------------------------------------------------------------------

bool cRadioReceiver::GetStreamProperties(PVR_STREAM_PROPERTIES* properties)
{
  if (!properties)
    return false;
  const std::vector<ADDON::OmbixPvrStream>& streams = m_Streams.GetStreams();
  size_t count = streams.size();
  if (count > PVR_STREAM_MAX_STREAMS)
    count = PVR_STREAM_MAX_STREAMS;
  for (size_t i = 0; i < count; ++i)
    properties->stream[i] = streams[i];
  properties->iStreamCount = static_cast<uint32_t>(count);
  return count > 0;
}

void cRadioReceiver::Abort() { m_Streams.Clear(); }

// ---- sample queue ------------------------------------------------------------------------------

void cRadioReceiver::SetDeviceSampleRate(double rate)
{
  m_DeviceSampleRate = rate;
  double limit = MAX_QUEUED_SECONDS * rate;
  if (!(limit >= 1.0))
    limit = 1.0;
  else if (limit > static_cast<double>(UINT32_MAX))
    limit = static_cast<double>(UINT32_MAX);
  m_QueueLimitSamples.store(static_cast<uint32_t>(limit), std::memory_order_relaxed);
}

void cRadioReceiver::WriteDataBuffer(std::vector<ComplexType>& block)
{
  if (block.empty())
    return;

  bool overflowReported = false;
  uint32_t limit = m_QueueLimitSamples.load(std::memory_order_relaxed);
  {
    PLATFORM::CLockObject lock(m_QueueLock);
    // When its last sample was read (a block written by other code than the device: never).
    const std::chrono::steady_clock::time_point read = m_Source.BufferTime();
    const std::chrono::steady_clock::time_point before = m_LastBlockRead;
    m_LastBlockRead = read;
    if (m_DropNextBlock)
    {
      // The first block after a retune was partly read from the dongle before it. When the
      // dongle delivers in real time (this block came a block's time after the one before) and
      // the retune came early in it, the tail read since (less the time the tuner takes to
      // settle) is kept, so that a seek judges a step from the block under way when it retuned;
      // else the whole block goes.
      m_DropNextBlock = false;
      using Seconds = std::chrono::duration<double>;
      const double length = static_cast<double>(block.size()) / m_RetuneRate;
      const double interval = Seconds(read - before).count();
      const double early = Seconds(m_RetunedAt - before).count();
      const double after =
        (Seconds(read - m_RetunedAt).count() - RETUNE_SETTLE_SECONDS) * m_RetuneRate;
      if (!(interval >= REAL_TIME_SHARE * length && early >= 0.0 &&
            early <= EARLY_RETUNE_SHARE * length && after >= MIN_RETUNED_SAMPLES))
      {
        block.clear();
        return;
      }
      if (after < static_cast<double>(block.size()))
        block.erase(block.begin(),
                    block.end() - static_cast<std::ptrdiff_t>(static_cast<size_t>(after)));
    }
    const size_t size = block.size();
    m_QueuedSamples = size > UINT32_MAX - m_QueuedSamples
                        ? UINT32_MAX
                        : m_QueuedSamples + static_cast<uint32_t>(size);
    m_SampleQueue.push_back(std::move(block));
    block.clear();

    // A consumer that falls behind loses the oldest input, never the newest block.
    bool dropped = false;
    while (m_QueuedSamples > limit && m_SampleQueue.size() > 1)
    {
      const size_t oldest = m_SampleQueue.front().size();
      m_QueuedSamples =
        oldest > m_QueuedSamples ? 0 : m_QueuedSamples - static_cast<uint32_t>(oldest);
      m_SampleQueue.pop_front();
      dropped = true;
    }
    if (dropped && !m_QueueOverflowLogged)
    {
      m_QueueOverflowLogged = true;
      overflowReported = true;
    }

    // Right after a retune each block wakes the reader: the signal status waits for the first
    // block measured at the new frequency.
    if (m_SampleQueue.size() > 3 || !MeasuresTunedFrequency())
      m_DataEvent.Signal();
  }
  if (overflowReported)
    AddonLog(ADDON::LOG_ERROR,
             "sample queue holds more than %u samples (%.0f seconds of input); dropping the "
             "oldest blocks",
             limit, MAX_QUEUED_SECONDS);
}

void cRadioReceiver::EndDataBuffer()
{
  PLATFORM::CLockObject lock(m_QueueLock);
  m_EndOfData = true;
  m_DataEvent.Broadcast();
}

uint32_t cRadioReceiver::SourceQueuedSamples()
{
  PLATFORM::CLockObject lock(m_QueueLock);
  return m_QueuedSamples;
}

bool cRadioReceiver::SourceGetSamples(std::vector<ComplexType>& block)
{
  for (;;)
  {
    if (m_TakeCancelled.load(std::memory_order_relaxed))
      return false;
    {
      PLATFORM::CLockObject lock(m_QueueLock);
      if (!m_SampleQueue.empty() || m_EndOfData)
        break;
    }
    // Woken early when the producer has queued a few blocks or the input ended.
    m_DataEvent.Wait(500);
  }

  PLATFORM::CLockObject lock(m_QueueLock);
  if (m_SampleQueue.empty())
    return false;
  const size_t size = m_SampleQueue.front().size();
  m_QueuedSamples = size > m_QueuedSamples ? 0 : m_QueuedSamples - static_cast<uint32_t>(size);
  block.swap(m_SampleQueue.front());
  m_SampleQueue.pop_front();
  // (Retunes count under this lock: the block came from the frequency of this count.)
  m_BlockRetunes = m_Retunes.load(std::memory_order_relaxed);
  return true;
}

void cRadioReceiver::EmptySampleQueue()
{
  PLATFORM::CLockObject lock(m_QueueLock);
  m_SampleQueue.clear();
  m_QueuedSamples = 0;
}
