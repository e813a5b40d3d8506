#pragma once
// Finds UECP frames in a byte stream: a frame runs from the start byte 0xFE to the stop byte
// 0xFF, with 0xFD, 0xFE and 0xFF inside it stuffed as 0xFD 0x00, 0xFD 0x01 and 0xFD 0x02. The
// stream may arrive in pieces of any size; a frame split across calls is joined. Each frame's
// length byte and CRC are checked; frames that fail are dropped and counted.

#include <cstddef>
#include <cstdint>
#include <vector>

// One checked frame, stuffing removed.
struct UecpFrame
{
  uint8_t site = 0;     // first address byte
  uint8_t encoder = 0;  // second address byte
  uint8_t sequence = 0;
  std::vector<uint8_t> message;  // element code and its data, as many bytes as the length byte
};

class cUecpParser
{
public:
  // Longest frame between start and stop once stuffing is removed: address, sequence, length,
  // 255 message bytes, CRC.
  static constexpr size_t MAX_FRAME = 2 + 1 + 1 + 255 + 2;

  cUecpParser();
  virtual ~cUecpParser();

  // Takes the next piece of the stream; every frame completed in it is appended to `frames`.
  void Feed(const uint8_t* data, size_t length, std::vector<UecpFrame>& frames);
  // Forgets a partly received frame (the counters stay).
  void Reset();

  // CRC-16 of SPB 490 (polynomial 0x1021, initial 0xFFFF, inverted), by polynomial division.
  static uint16_t Crc16(const uint8_t* data, size_t length);

  uint64_t FramesAccepted() const { return m_FramesAccepted; }
  uint64_t CrcErrors() const { return m_CrcErrors; }
  // Frames with a bad stuffing sequence, a wrong length byte, too many bytes, or cut short by
  // a new start byte.
  uint64_t MalformedFrames() const { return m_MalformedFrames; }

private:
  void EndFrame(std::vector<UecpFrame>& frames);
  void DropFrame();

  bool m_InFrame = false;
  bool m_Escape = false;
  std::vector<uint8_t> m_Buffer;
  uint64_t m_FramesAccepted = 0;
  uint64_t m_CrcErrors = 0;
  uint64_t m_MalformedFrames = 0;
};
