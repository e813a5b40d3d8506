#pragma once
// Station information carried by the message elements of a UECP stream from the add-on: PI, PS,
// PTY, TA/TP, DI, MS, PIN, RadioText (with RadioText+ tags), clock, slow labelling, TMC, PTYN,
// open data configuration and data. RDS text is converted from the RDS character set to UTF-8.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "UecpParser.h"

// Message element codes.
enum eUecpElement : uint8_t
{
  UECP_PI = 0x01,
  UECP_PS = 0x02,
  UECP_TA_TP = 0x03,
  UECP_DI = 0x04,
  UECP_MS = 0x05,
  UECP_PIN = 0x06,
  UECP_PTY = 0x07,
  UECP_RT = 0x0A,
  UECP_CLOCK = 0x0D,
  UECP_SLOW_LABELLING = 0x1A,
  UECP_TMC = 0x30,
  UECP_PTYN = 0x3A,
  UECP_ODA_CONFIG = 0x40,
  UECP_ODA_DATA = 0x46,
};

struct UecpClock
{
  int yearOfCentury = 0;  // 0 to 99
  int month = 0;
  int day = 0;
  int hour = 0;  // UTC
  int minute = 0;
  int second = 0;
  int centisecond = 0;
  int offsetHalfHours = 0;  // local time offset, signed
};

// A 3A announcement: which application runs on which group type.
struct UecpOdaConfig
{
  int groupType = 0;  // group type code * 2 + version (B = 1)
  uint16_t aid = 0;
  uint16_t message = 0;  // the application's bits of block C
};

// One RadioText+ tag: a run of the current RadioText and what it holds (1 title, 4 artist, ...).
struct RtPlusTag
{
  int contentType = 0;
  int start = 0;
  int length = 0;  // characters
};

struct RdsStationInfo
{
  bool hasPI = false;
  uint16_t pi = 0;
  bool hasPS = false;
  std::array<uint8_t, 8> psRaw{};
  std::string ps;  // UTF-8, trimmed
  int pty = -1;
  int tp = -1;
  int ta = -1;
  int di = -1;
  int ms = -1;  // 1 music, 0 speech
  bool hasPIN = false;
  uint16_t pin = 0;  // day in bits 15-11, hour 10-6, minute 5-0
  bool hasRadioText = false;
  int radioTextAB = 0;
  std::vector<uint8_t> radioTextRaw;
  std::string radioText;  // UTF-8, up to the end-of-text code, trimmed
  bool hasClock = false;
  UecpClock clock;
  bool hasSlowLabelling = false;
  uint16_t slowLabelling = 0;  // variant in bits 14-12, data in 11-0
  bool hasTmc = false;
  int tmcBits = 0;  // the five group-specific bits of block B
  uint16_t tmcC = 0;
  uint16_t tmcD = 0;
  bool hasPTYN = false;
  std::array<uint8_t, 8> ptynRaw{};
  std::string ptyn;                       // UTF-8, trimmed
  std::vector<UecpOdaConfig> odaConfigs;  // one per group type, latest announcement
  bool hasOdaData = false;
  uint16_t odaAid = 0;
  std::vector<uint8_t> odaData;  // the bytes after the AID
  bool rtPlusItemToggle = false;
  bool rtPlusItemRunning = false;
  std::vector<RtPlusTag> rtPlusTags;  // tags with a content type other than 0
};

class cUecpStationInfo
{
public:
  cUecpStationInfo();
  virtual ~cUecpStationInfo();

  // Takes one frame; returns its element code, or 0 when the element is unknown or malformed
  // (the information is then unchanged).
  uint8_t Apply(const UecpFrame& frame);
  void Clear();

  const RdsStationInfo& Info() const { return m_Info; }
  // UTF-8 text of a RadioText+ tag in the current RadioText (empty when it lies outside).
  std::string TagText(const RtPlusTag& tag) const;
  uint64_t RejectedElements() const { return m_Rejected; }

  // UTF-8 of RDS text up to a zero byte or the end-of-text code 0x0D, trimmed of blanks.
  static std::string RdsText(const uint8_t* bytes, size_t length);

private:
  bool ApplyElement(const uint8_t* msg, size_t size);
  bool ApplyRadioText(const uint8_t* msg, size_t size);
  bool ApplyOdaData(const uint8_t* msg, size_t size);
  void NewStation(uint16_t pi);

  RdsStationInfo m_Info;
  uint64_t m_Rejected = 0;
};
