#include "UecpStationInfo.h"

#include <algorithm>

#include "RDSCharset.h"

namespace
{
constexpr size_t RT_MAX = 64;
constexpr uint16_t AID_RT_PLUS = 0x4BD7;

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
}  // namespace

cUecpStationInfo::cUecpStationInfo() = default;

cUecpStationInfo::~cUecpStationInfo() = default;

void cUecpStationInfo::Clear() { m_Info = RdsStationInfo(); }

std::string cUecpStationInfo::RdsText(const uint8_t* bytes, size_t length)
{
  size_t end = 0;
  while (end < length && bytes[end] != 0x00 && bytes[end] != 0x0D)
    ++end;
  std::string text = cRDSCharset::ToUtf8(bytes, end);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string cUecpStationInfo::TagText(const RtPlusTag& tag) const
{
  const auto& rt = m_Info.radioTextRaw;
  if (tag.start < 0 || tag.length <= 0 ||
      static_cast<size_t>(tag.start) + static_cast<size_t>(tag.length) > rt.size())
    return std::string();
  return RdsText(rt.data() + tag.start, static_cast<size_t>(tag.length));
}

void cUecpStationInfo::NewStation(uint16_t pi)
{
  // The add-on starts a new station's values afresh after its PI element and sends the PTY
  // again only when it differs, so the PTY is kept.
  const int pty = m_Info.pty;
  const bool known = m_Info.hasPI;
  Clear();
  if (known)
    m_Info.pty = pty;
  m_Info.hasPI = true;
  m_Info.pi = pi;
}

uint8_t cUecpStationInfo::Apply(const UecpFrame& frame)
{
  if (frame.message.empty() || !ApplyElement(frame.message.data(), frame.message.size()))
  {
    ++m_Rejected;
    return 0;
  }
  return frame.message[0];
}

bool cUecpStationInfo::ApplyElement(const uint8_t* msg, size_t size)
{
  // msg[0] is the element code; service elements carry DSN and PSN in msg[1] and msg[2].
  switch (msg[0])
  {
    case UECP_PI:
      if (size != 5)
        return false;
      // Low byte first.
      if (!m_Info.hasPI || m_Info.pi != static_cast<uint16_t>(msg[3] | (msg[4] << 8)))
        NewStation(static_cast<uint16_t>(msg[3] | (msg[4] << 8)));
      return true;
    case UECP_PS:
      if (size != 11)
        return false;
      std::copy(msg + 3, msg + 11, m_Info.psRaw.begin());
      m_Info.ps = RdsText(msg + 3, 8);
      m_Info.hasPS = true;
      return true;
    case UECP_TA_TP:
      if (size != 4)
        return false;
      m_Info.tp = (msg[3] >> 1) & 1;
      m_Info.ta = msg[3] & 1;
      return true;
    case UECP_DI:
      if (size != 4)
        return false;
      m_Info.di = msg[3] & 0x0F;
      return true;
    case UECP_MS:
      if (size != 4)
        return false;
      m_Info.ms = msg[3] & 1;
      return true;
    case UECP_PIN:
      if (size != 5)
        return false;
      m_Info.pin = Word(msg + 3);
      m_Info.hasPIN = true;
      return true;
    case UECP_PTY:
      if (size != 4 || msg[3] > 31)
        return false;
      m_Info.pty = msg[3];
      return true;
    case UECP_RT:
      return ApplyRadioText(msg, size);
    case UECP_CLOCK:
    {
      if (size != 9)
        return false;
      UecpClock& c = m_Info.clock;
      c.yearOfCentury = msg[1];
      c.month = msg[2];
      c.day = msg[3];
      c.hour = msg[4];
      c.minute = msg[5];
      c.second = msg[6];
      c.centisecond = msg[7];
      const int halfHours = msg[8] & 0x1F;
      c.offsetHalfHours = (msg[8] & 0x20) ? -halfHours : halfHours;
      m_Info.hasClock = true;
      return true;
    }
    case UECP_SLOW_LABELLING:
      if (size != 4)
        return false;
      m_Info.slowLabelling = Word(msg + 2);
      m_Info.hasSlowLabelling = true;
      return true;
    case UECP_TMC:
      // Length byte 6, then 0x00, the five bits of block B, blocks C and D.
      if (size != 8 || msg[1] != 6)
        return false;
      m_Info.tmcBits = msg[3] & 0x1F;
      m_Info.tmcC = Word(msg + 4);
      m_Info.tmcD = Word(msg + 6);
      m_Info.hasTmc = true;
      return true;
    case UECP_PTYN:
      if (size != 11)
        return false;
      std::copy(msg + 3, msg + 11, m_Info.ptynRaw.begin());
      m_Info.ptyn = RdsText(msg + 3, 8);
      m_Info.hasPTYN = true;
      return true;
    case UECP_ODA_CONFIG:
    {
      if (size != 8)
        return false;
      UecpOdaConfig config;
      config.groupType = msg[1] & 0x1F;
      config.aid = Word(msg + 2);
      config.message = Word(msg + 5);
      auto& list = m_Info.odaConfigs;
      auto it = std::find_if(list.begin(), list.end(), [&](const UecpOdaConfig& c) {
        return c.groupType == config.groupType;
      });
      if (it != list.end())
        *it = config;
      else
        list.push_back(config);
      return true;
    }
    case UECP_ODA_DATA:
      return ApplyOdaData(msg, size);
    default:
      return false;
  }
}

bool cUecpStationInfo::ApplyRadioText(const uint8_t* msg, size_t size)
{
  // MEC, DSN, PSN, element length, then the flags byte and the text.
  if (size < 4 || size != 4u + msg[3])
    return false;
  const size_t textLength = msg[3] > 0 ? msg[3] - 1u : 0u;
  if (textLength > RT_MAX)
    return false;
  if (msg[3] == 0)
  {
    // An empty element clears the text.
    m_Info.radioTextRaw.clear();
    m_Info.radioText.clear();
    m_Info.hasRadioText = false;
    return true;
  }
  m_Info.radioTextAB = msg[4] & 1;
  m_Info.radioTextRaw.assign(msg + 5, msg + 5 + textLength);
  m_Info.radioText = RdsText(msg + 5, textLength);
  m_Info.hasRadioText = true;
  m_Info.rtPlusTags.clear();  // tags belong to the text they follow
  return true;
}

bool cUecpStationInfo::ApplyOdaData(const uint8_t* msg, size_t size)
{
  // MEC, length n, then n bytes: the AID and the application's data.
  if (size < 4 || size != 2u + msg[1])
    return false;
  m_Info.odaAid = Word(msg + 2);
  m_Info.odaData.assign(msg + 4, msg + size);
  m_Info.hasOdaData = true;

  if (m_Info.odaAid == AID_RT_PLUS && m_Info.odaData.size() == 6)
  {
    // Blocks B, C, D of a RadioText+ group: toggle and running bits, then two tags of a 6-bit
    // content type, a 6-bit start and a length marker (length - 1) of 6 and 5 bits.
    const uint16_t b = Word(&m_Info.odaData[0]);
    const uint16_t c = Word(&m_Info.odaData[2]);
    const uint16_t d = Word(&m_Info.odaData[4]);
    m_Info.rtPlusItemToggle = (b >> 4) & 1;
    m_Info.rtPlusItemRunning = (b >> 3) & 1;
    const RtPlusTag tags[2] = {
      {((b & 0x07) << 3) | (c >> 13), (c >> 7) & 0x3F, ((c >> 1) & 0x3F) + 1},
      {((c & 0x01) << 5) | (d >> 11), (d >> 5) & 0x3F, (d & 0x1F) + 1},
    };
    m_Info.rtPlusTags.clear();
    for (const RtPlusTag& tag : tags)
      if (tag.contentType != 0)
        m_Info.rtPlusTags.push_back(tag);
  }
  return true;
}
