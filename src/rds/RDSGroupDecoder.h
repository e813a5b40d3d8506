#pragma once
// Turns RDS groups (four information words A, B, C, D) into UECP message elements, one frame per
// element, handed to the receiver's UECP buffer; passes the programme service name to the
// receiver as the station name.

#include <cstdint>

class cReceiverLink;

class cRDSGroupDecoder
{
public:
  // AIDs of the open data applications whose groups are passed on.
  static constexpr unsigned short AID_RT_PLUS = 0x4BD7;
  static constexpr unsigned short AID_CD46 = 0xCD46;
  // Largest message (element code and data) one frame carries: the length byte tells 0 to 255.
  static constexpr int MAX_MSG_LENGTH = 255;

  explicit cRDSGroupDecoder(cReceiverLink* receiver);
  virtual ~cRDSGroupDecoder();

  // Clears the RDS state of the current station (the owner calls it before use).
  void Reset();
  // Decodes one group: words A, B, C (or C'), D.
  void DecodeRDS(const unsigned short* group);

  // The station's PI where it is known before a whole group has come (the synchroniser found
  // it repeated in blocks A): told once, as a group with it would.
  void DecodePI(unsigned short pi);
  void Decode_PI(unsigned short pi);
  void Decode_PTY(int pty);

  // CRC-16 of a UECP frame (CCITT polynomial, initial 0xFFFF, inverted).
  static uint16_t Crc16(const unsigned char* data, unsigned int length);

private:
  void Decode_Type0___PS_DI_MS(const unsigned short* group, bool b0);
  void Decode_Type1___ProgItemNum_SlowLabelCodes(const unsigned short* group, bool b0);
  void Decode_Type2___Radiotext(const unsigned short* group, bool b0);
  void Decode_Type3A__AppIdentOpenData(const unsigned short* group);
  void Decode_Type4A__Clock(const unsigned short* group);
  void Decode_Type5___TransparentDataChannels(const unsigned short* group, bool b0);
  void Decode_Type6___InHouseApplications(const unsigned short* group, bool b0);
  void Decode_Type7A__RadioPaging(const unsigned short* group);
  void Decode_Type8A__TrafficMessageChannel(const unsigned short* group);
  void Decode_Type9A__EmergencyWarningSystem(const unsigned short* group);
  void Decode_Type10A_PTYN(const unsigned short* group);
  void Decode_Type13A_EnhancedRadioPaging(const unsigned short* group);
  void Decode_Type14__EnhancedOtherNetworksInfo(const unsigned short* group, bool b0);
  void Decode_Type15A_RBDS(const unsigned short* group);
  void Decode_Type15B_FastSwitchingInfo(const unsigned short* group);
  void Decode_Type____ODA(const unsigned short* group, int aid);

  // Frame building: ClearUECPFrame, one AddStuffingValue per message byte, SendUECPFrame.
  void ClearUECPFrame();
  void AddStuffingValue(unsigned char value);
  void SendUECPFrame();
  // An element of data set 0, programme service 1: MEC, DSN, PSN, then `count` bytes.
  void SendServiceElement(unsigned char mec, const unsigned char* data, int count);
  void AddWord(unsigned short word);  // high byte first

  static constexpr int FRAME_HEADER = 4;  // two address bytes, sequence, length
  static constexpr int RT_LENGTH = 64;
  static constexpr int PS_LENGTH = 8;

  cReceiverLink* m_Receiver;
  uint8_t m_SeqCounter = 0;
  int m_MsgLength = 0;
  unsigned char m_Frame[FRAME_HEADER + 260] = {};
  int m_OdaAid[32] = {};
  int m_LastPTY = -1;  // no PTY sent yet: the first station's PTY always goes out
  int m_LastTATP = -1;
  char m_PTYN[9];
  uint8_t m_PTYNFlagAB = 0xFF;
  uint8_t m_DI = 0;
  uint8_t m_LastDI = 0xFF;
  int m_Type0Count = 0;
  uint8_t m_MS = 0;
  uint8_t m_LastMS = 0xFF;
  char m_LastPS[9];
  int m_PSMask = 0;
  uint16_t m_LastPIN = 0xFFFF;
  uint16_t m_PI = 0;
  char m_RadioText[66];
  uint8_t m_RTStartSeen = 0;
  int m_RTFlagAB = -1;  // no text yet: the first text is collected over spaces
  int m_RTMask = 0;
  int m_RTCount = 0;
  uint8_t m_RTSent = 0;
  // The programme service name being assembled: 8 characters and a zero byte. Held per decoder
  // so that several decoders in one process never mix their segments.
  char m_PSName[9] = {};
};
