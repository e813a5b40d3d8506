#include "RDSGroupDecoder.h"

#include <climits>
#include <cstring>
#include <string>

#include "RDSCharset.h"
#include "ReceiverLink.h"
#include "Helper_libOMBIX_addon.h"

namespace
{
// Message element codes.
constexpr unsigned char MEC_PI = 0x01;
constexpr unsigned char MEC_PS = 0x02;
constexpr unsigned char MEC_TA_TP = 0x03;
constexpr unsigned char MEC_DI = 0x04;
constexpr unsigned char MEC_MS = 0x05;
constexpr unsigned char MEC_PIN = 0x06;
constexpr unsigned char MEC_PTY = 0x07;
constexpr unsigned char MEC_RT = 0x0A;
constexpr unsigned char MEC_CLOCK = 0x0D;
constexpr unsigned char MEC_SLOW_LABELLING = 0x1A;
constexpr unsigned char MEC_TMC = 0x30;
constexpr unsigned char MEC_PTYN = 0x3A;
constexpr unsigned char MEC_ODA_CONFIG = 0x40;
constexpr unsigned char MEC_ODA_DATA = 0x46;

// Group types (bit n: type code * 2 + B0 = n) that go to a registered open data application:
// 3B, 4B and 5A to 13B except 10A. Groups 0A to 3A, 4A, 10A, 14 and 15 are always decoded as
// themselves.
constexpr uint32_t ODA_GROUP_TYPES = 0x0FEFFE80;

// Data set number and programme service number of every service element.
constexpr unsigned char DSN = 0x00;
constexpr unsigned char PSN = 0x01;

inline unsigned char Hi(unsigned short word) { return static_cast<unsigned char>(word >> 8); }
inline unsigned char Lo(unsigned short word) { return static_cast<unsigned char>(word & 0xFF); }

// Counters that only grow between resets stop at the top instead of overflowing.
inline void Increment(int& counter)
{
  if (counter < INT_MAX)
    ++counter;
}
}  // namespace

cRDSGroupDecoder::cRDSGroupDecoder(cReceiverLink* receiver)
  : m_Receiver(receiver)
{
  Reset();
}

cRDSGroupDecoder::~cRDSGroupDecoder() = default;

void cRDSGroupDecoder::Reset()
{
  m_LastPIN = 0xFFFF;
  m_LastTATP = -1;
  m_PI = 0;
  m_LastDI = 0xFF;
  m_LastMS = 0xFF;
  m_DI = 0;
  m_MS = 0;
  m_PSMask = 0;
  m_RTMask = 0;
  m_RTCount = 0;
  m_RTStartSeen = 0;
  m_RTSent = 0;
  memset(m_RadioText, 0, sizeof(m_RadioText));
  memset(m_OdaAid, 0, sizeof(m_OdaAid));
  memset(m_PTYN, ' ', sizeof(m_PTYN));
  memset(m_LastPS, ' ', sizeof(m_LastPS));
}

uint16_t cRDSGroupDecoder::Crc16(const unsigned char* data, unsigned int length)
{
  uint16_t crc = 0xFFFF;
  for (unsigned int i = 0; i < length; ++i)
  {
    crc = static_cast<uint16_t>((crc >> 8) | (crc << 8));
    crc ^= data[i];
    crc ^= (crc & 0xFF) >> 4;
    crc ^= static_cast<uint16_t>(crc << 12);
    crc ^= static_cast<uint16_t>((crc & 0xFF) << 5);
  }
  return static_cast<uint16_t>(~crc);
}

// ---- frame building ------------------------------------------------------------------------

void cRDSGroupDecoder::ClearUECPFrame()
{
  m_Frame[0] = 0;  // site address
  m_Frame[1] = 0;  // encoder address
  m_Frame[2] = m_SeqCounter;
  m_Frame[3] = 0;
  m_MsgLength = 0;
}

void cRDSGroupDecoder::AddStuffingValue(unsigned char value)
{
  if (m_MsgLength >= MAX_MSG_LENGTH)
  {
    AddonLog(ADDON::LOG_ERROR, "value reach end of allowed UECP frame size");
    return;
  }
  m_Frame[FRAME_HEADER + m_MsgLength++] = value;
}

void cRDSGroupDecoder::SendUECPFrame()
{
  if (!m_Receiver || m_Receiver->IsDialogRegistered())
    return;

  m_Frame[3] = static_cast<unsigned char>(m_MsgLength);
  m_SeqCounter = static_cast<uint8_t>(m_SeqCounter + 1);
  const unsigned int length = FRAME_HEADER + m_MsgLength;
  const uint16_t crc = Crc16(m_Frame, length);
  m_Frame[length] = Hi(crc);
  m_Frame[length + 1] = Lo(crc);
  m_Receiver->AddUECPDataFrame(m_Frame, length + 2);
}

void cRDSGroupDecoder::SendServiceElement(unsigned char mec, const unsigned char* data, int count)
{
  ClearUECPFrame();
  AddStuffingValue(mec);
  AddStuffingValue(DSN);
  AddStuffingValue(PSN);
  for (int i = 0; i < count; ++i)
    AddStuffingValue(data[i]);
  SendUECPFrame();
}

void cRDSGroupDecoder::AddWord(unsigned short word)
{
  AddStuffingValue(Hi(word));
  AddStuffingValue(Lo(word));
}

// ---- group dispatch ------------------------------------------------------------------------

void cRDSGroupDecoder::DecodeRDS(const unsigned short* group)
{
  if (!m_Receiver)
    return;
  if (group[0] != m_PI)
    Decode_PI(group[0]);

  const unsigned short b = group[1];
  const int pty = (b >> 5) & 0x1F;
  if (pty != m_LastPTY)
    Decode_PTY(pty);

  const int type = b >> 11;  // group type code * 2 + B0
  const bool b0 = (type & 1) != 0;
  if ((ODA_GROUP_TYPES >> type & 1) && m_OdaAid[type] > 0)
  {
    Decode_Type____ODA(group, m_OdaAid[type]);
    return;
  }
  switch (type)
  {
    case 0:  // 0A
    case 1:  // 0B
      Decode_Type0___PS_DI_MS(group, b0);
      break;
    case 2:  // 1A
    case 3:  // 1B
      Decode_Type1___ProgItemNum_SlowLabelCodes(group, b0);
      break;
    case 4:  // 2A
    case 5:  // 2B
      Decode_Type2___Radiotext(group, b0);
      break;
    case 6:  // 3A
      Decode_Type3A__AppIdentOpenData(group);
      break;
    case 8:  // 4A
      Decode_Type4A__Clock(group);
      break;
    case 10:  // 5A
    case 11:  // 5B
      Decode_Type5___TransparentDataChannels(group, b0);
      break;
    case 12:  // 6A
    case 13:  // 6B
      Decode_Type6___InHouseApplications(group, b0);
      break;
    case 14:  // 7A
      Decode_Type7A__RadioPaging(group);
      break;
    case 16:  // 8A
      Decode_Type8A__TrafficMessageChannel(group);
      break;
    case 18:  // 9A
      Decode_Type9A__EmergencyWarningSystem(group);
      break;
    case 20:  // 10A
      Decode_Type10A_PTYN(group);
      break;
    case 26:  // 13A
      Decode_Type13A_EnhancedRadioPaging(group);
      break;
    case 28:  // 14A
    case 29:  // 14B
      Decode_Type14__EnhancedOtherNetworksInfo(group, b0);
      break;
    case 30:  // 15A
      Decode_Type15A_RBDS(group);
      break;
    case 31:  // 15B
      Decode_Type15B_FastSwitchingInfo(group);
      break;
    default:  // 3B, 4B, 7B, 8B, 9B, 10B, 11A, 11B, 12A, 12B, 13B carry open data only
      break;
  }
}

void cRDSGroupDecoder::DecodePI(unsigned short pi)
{
  if (m_Receiver && pi != m_PI)
    Decode_PI(pi);
}

void cRDSGroupDecoder::Decode_PI(unsigned short pi)
{
  Reset();
  m_PI = pi;
  const unsigned char data[2] = {Lo(pi), Hi(pi)};  // low byte first
  SendServiceElement(MEC_PI, data, 2);
}

void cRDSGroupDecoder::Decode_PTY(int pty)
{
  if (pty < 0 || pty > 31)
    return;
  m_LastPTY = pty;
  const unsigned char data = static_cast<unsigned char>(pty);
  SendServiceElement(MEC_PTY, &data, 1);
}

// ---- group handlers ------------------------------------------------------------------------

void cRDSGroupDecoder::Decode_Type0___PS_DI_MS(const unsigned short* group, bool)
{
  const unsigned short b = group[1];
  const unsigned short d = group[3];
  const int segment = b & 0x03;

  // Segment 0 carries the most significant DI bit, segment 3 the least.
  const uint8_t diBit = static_cast<uint8_t>(1u << (3 - segment));
  if (b & 0x04)
    m_DI |= diBit;
  else
    m_DI &= static_cast<uint8_t>(~diBit);

  const int tatp = ((b >> 10) & 1) * 2 + ((b >> 4) & 1);
  Increment(m_Type0Count);
  if (tatp != m_LastTATP)
  {
    m_LastTATP = tatp;
    const unsigned char data = static_cast<unsigned char>(tatp);
    SendServiceElement(MEC_TA_TP, &data, 1);
  }

  if (m_Type0Count > 3 && m_DI != m_LastDI)
  {
    m_LastDI = m_DI;
    m_Type0Count = 0;
    const unsigned char data = m_DI & 0x0F;
    SendServiceElement(MEC_DI, &data, 1);
  }

  m_MS = (b >> 3) & 1;
  if (m_MS != m_LastMS)
  {
    m_LastMS = m_MS;
    SendServiceElement(MEC_MS, &m_MS, 1);
  }

  m_PSName[2 * segment] = static_cast<char>(Hi(d));
  m_PSName[2 * segment + 1] = static_cast<char>(Lo(d));
  m_PSMask |= 1 << segment;
  if (m_PSMask != 0x0F)
    return;

  // A complete name that was already sent is compared again at every further type-0 group.
  if (!m_Receiver->IsDialogRegistered() && memcmp(m_PSName, m_LastPS, PS_LENGTH) == 0)
    return;

  // The station name is the name up to a zero byte, in UTF-8; the PS element keeps the
  // broadcast bytes.
  const std::string name =
    cRDSCharset::ToUtf8(reinterpret_cast<const uint8_t*>(m_PSName), strnlen(m_PSName, PS_LENGTH));
  if (m_Receiver->SetChannelName(name))
  {
    SendServiceElement(MEC_PS, reinterpret_cast<const unsigned char*>(m_PSName), PS_LENGTH);
    memcpy(m_LastPS, m_PSName, PS_LENGTH);
  }
  m_PSMask = 0;
}

void cRDSGroupDecoder::Decode_Type1___ProgItemNum_SlowLabelCodes(const unsigned short* group,
                                                                 bool b0)
{
  const unsigned short c = group[2];
  const unsigned short d = group[3];
  if (d != m_LastPIN)
  {
    m_LastPIN = d;
    const unsigned char data[2] = {Hi(d), Lo(d)};
    SendServiceElement(MEC_PIN, data, 2);
  }
  if (b0)
    return;

  // Slow labelling codes without the linkage actuator (bit 15 of C).
  ClearUECPFrame();
  AddStuffingValue(MEC_SLOW_LABELLING);
  AddStuffingValue(0x00);
  AddStuffingValue(Hi(c) & 0x7F);
  AddStuffingValue(Lo(c));
  SendUECPFrame();
}

void cRDSGroupDecoder::Decode_Type2___Radiotext(const unsigned short* group, bool b0)
{
  const unsigned short b = group[1];
  const unsigned short c = group[2];
  const unsigned short d = group[3];
  const int segment = b & 0x0F;

  m_RTSent = 0;

  // At a new segment 0 the text collected since the last one is complete when every segment
  // from 0 up to the count arrived exactly once. Segments run 0 to 15, so a count above 16
  // always means repetitions.
  if (segment == 0 && m_RTStartSeen && m_RTCount > 1)
  {
    const bool complete =
      m_RTCount <= 16 && (m_RTMask & ((1 << m_RTCount) - 1)) == (1 << m_RTCount) - 1;
    if (complete)
    {
      ClearUECPFrame();
      AddStuffingValue(MEC_RT);
      AddStuffingValue(DSN);
      AddStuffingValue(PSN);
      AddStuffingValue(0x41);  // element length: flags byte and 64 characters
      AddStuffingValue(static_cast<unsigned char>(m_RTFlagAB));
      for (int i = 0; i < RT_LENGTH; ++i)
        AddStuffingValue(static_cast<unsigned char>(m_RadioText[i]));
      SendUECPFrame();
      m_RTSent = 1;
    }
    else
    {
      m_RTMask = 0;
      m_RTCount = 0;
    }
  }

  const int flagAB = (b >> 4) & 1;
  if (flagAB != m_RTFlagAB)
  {
    memset(m_RadioText, ' ', sizeof(m_RadioText));
    m_RTStartSeen = 0;
    m_RTMask = 0;
    m_RTCount = 0;
    m_RTFlagAB = flagAB;
  }

  if (!b0)
  {
    m_RadioText[4 * segment] = static_cast<char>(Hi(c));
    m_RadioText[4 * segment + 1] = static_cast<char>(Lo(c));
    m_RadioText[4 * segment + 2] = static_cast<char>(Hi(d));
    m_RadioText[4 * segment + 3] = static_cast<char>(Lo(d));
  }
  else
  {
    m_RadioText[2 * segment] = static_cast<char>(Hi(d));
    m_RadioText[2 * segment + 1] = static_cast<char>(Lo(d));
  }

  // The count runs from the first segment 0: segments that came before it (reception began
  // in the middle of the text) would make the next segment 0 find repetitions and lose the
  // whole text for one more round.
  if (segment == 0 && !m_RTStartSeen)
  {
    m_RTMask = 0;
    m_RTCount = 0;
    m_RTStartSeen = 1;
  }
  m_RTMask |= 1 << segment;
  Increment(m_RTCount);
}

void cRDSGroupDecoder::Decode_Type3A__AppIdentOpenData(const unsigned short* group)
{
  const unsigned short b = group[1];
  const unsigned short c = group[2];
  const unsigned short d = group[3];
  const int applicationGroup = b & 0x1F;  // group type code * 2 + version

  ClearUECPFrame();
  AddStuffingValue(MEC_ODA_CONFIG);
  AddStuffingValue(static_cast<unsigned char>(applicationGroup));
  AddWord(d);  // the AID
  AddStuffingValue(0x00);
  AddWord(c);  // the application's message bits
  AddStuffingValue(0x00);
  SendUECPFrame();

  m_OdaAid[applicationGroup] = (d == AID_RT_PLUS || d == AID_CD46) ? d : 0;
}

void cRDSGroupDecoder::Decode_Type4A__Clock(const unsigned short* group)
{
  const unsigned short b = group[1];
  const unsigned short c = group[2];
  const unsigned short d = group[3];

  const int mjd = (b & 0x03) * 32768 + (c >> 1);
  const int hour = (c & 1) * 16 + (d >> 12);
  const int minute = (d >> 6) & 0x3F;
  const int offset = d & 0x3F;  // sign in bit 5, half hours in bits 4 to 0

  // Modified Julian Day to calendar date (IEC 62106, Annex G).
  const int yp = static_cast<int>((mjd - 15078.2) / 365.25);
  const int mp = static_cast<int>((mjd - 14956.1 - static_cast<int>(yp * 365.25)) / 30.6001);
  const int day = mjd - 14956 - static_cast<int>(yp * 365.25) - static_cast<int>(mp * 30.6001);
  const int k = (mp == 14 || mp == 15) ? 1 : 0;
  const int year = yp + k + 1900;
  const int month = mp - 1 - 12 * k;

  ClearUECPFrame();
  AddStuffingValue(MEC_CLOCK);
  AddStuffingValue(static_cast<unsigned char>(year % 100));
  AddStuffingValue(static_cast<unsigned char>(month));
  AddStuffingValue(static_cast<unsigned char>(day));
  AddStuffingValue(static_cast<unsigned char>(hour));
  AddStuffingValue(static_cast<unsigned char>(minute));
  AddStuffingValue(0);  // seconds
  AddStuffingValue(0);  // hundredths
  AddStuffingValue(static_cast<unsigned char>(offset));
  SendUECPFrame();
}

void cRDSGroupDecoder::Decode_Type5___TransparentDataChannels(const unsigned short*, bool) {}

void cRDSGroupDecoder::Decode_Type6___InHouseApplications(const unsigned short*, bool) {}

void cRDSGroupDecoder::Decode_Type7A__RadioPaging(const unsigned short*) {}

void cRDSGroupDecoder::Decode_Type8A__TrafficMessageChannel(const unsigned short* group)
{
  ClearUECPFrame();
  AddStuffingValue(MEC_TMC);
  AddStuffingValue(0x06);  // bytes that follow
  AddStuffingValue(0x00);
  AddStuffingValue(static_cast<unsigned char>(group[1] & 0x1F));
  AddWord(group[2]);
  AddWord(group[3]);
  SendUECPFrame();
}

void cRDSGroupDecoder::Decode_Type9A__EmergencyWarningSystem(const unsigned short*) {}

void cRDSGroupDecoder::Decode_Type10A_PTYN(const unsigned short* group)
{
  const unsigned short b = group[1];
  const uint8_t flagAB = (b >> 4) & 1;
  if (flagAB != m_PTYNFlagAB)
  {
    memset(m_PTYN, ' ', PS_LENGTH);
    m_PTYNFlagAB = flagAB;
  }
  const int half = b & 1;
  m_PTYN[4 * half] = static_cast<char>(Hi(group[2]));
  m_PTYN[4 * half + 1] = static_cast<char>(Lo(group[2]));
  m_PTYN[4 * half + 2] = static_cast<char>(Hi(group[3]));
  m_PTYN[4 * half + 3] = static_cast<char>(Lo(group[3]));
  SendServiceElement(MEC_PTYN, reinterpret_cast<const unsigned char*>(m_PTYN), PS_LENGTH);
}

void cRDSGroupDecoder::Decode_Type13A_EnhancedRadioPaging(const unsigned short*) {}

void cRDSGroupDecoder::Decode_Type14__EnhancedOtherNetworksInfo(const unsigned short*, bool) {}

void cRDSGroupDecoder::Decode_Type15A_RBDS(const unsigned short*) {}

void cRDSGroupDecoder::Decode_Type15B_FastSwitchingInfo(const unsigned short*) {}

void cRDSGroupDecoder::Decode_Type____ODA(const unsigned short* group, int aid)
{
  const unsigned short b = group[1];
  if (aid == AID_RT_PLUS)
  {
    // RadioText+ tags belong to the text just sent; later ones wait for the next text.
    if (!m_RTSent)
      return;
    ClearUECPFrame();
    AddStuffingValue(MEC_ODA_DATA);
    AddStuffingValue(0x08);  // bytes that follow
    AddWord(AID_RT_PLUS);
    AddWord(b);
    AddWord(group[2]);
    AddWord(group[3]);
    SendUECPFrame();
    m_RTSent = 0;
  }
  else if (aid == AID_CD46)
  {
    ClearUECPFrame();
    AddStuffingValue(MEC_ODA_DATA);
    AddStuffingValue(0x07);  // bytes that follow
    AddWord(AID_CD46);
    AddStuffingValue(Lo(b));
    AddWord(group[2]);
    AddWord(group[3]);
    SendUECPFrame();
  }
}
