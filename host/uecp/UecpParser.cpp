/*
 * Feed runs a byte-wise state machine that removes stuffing and gathers one frame in m_Buffer; at
 * the stop byte EndFrame checks length and CRC before appending the frame to the caller's list.
 * The state lives in members between calls, so one parser serves one stream.
 */
#include "UecpParser.h"

#include <cstddef>
#include <utility>

namespace
{
constexpr uint8_t START = 0xFE;
constexpr uint8_t STOP = 0xFF;
constexpr uint8_t ESCAPE = 0xFD;
constexpr size_t HEADER = 4;  // two address bytes, sequence, length
constexpr size_t CRC_BYTES = 2;
}  // namespace

cUecpParser::cUecpParser() { m_Buffer.reserve(MAX_FRAME); }

cUecpParser::~cUecpParser() = default;

uint16_t cUecpParser::Crc16(const uint8_t* data, size_t length)
{
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i)
  {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
  }
  // The ASCII digits "123456789" give 0xD64E; empty input gives 0.
  return static_cast<uint16_t>(~crc);
}

void cUecpParser::Reset()
{
  m_InFrame = false;
  m_Escape = false;
  m_Buffer.clear();
}

void cUecpParser::DropFrame()
{
  ++m_MalformedFrames;
  // Leaves the frame, so its remaining bytes are skipped until the next start byte.
  Reset();
}

void cUecpParser::Feed(const uint8_t* data, size_t length, std::vector<UecpFrame>& frames)
{
  for (size_t i = 0; i < length; ++i)
  {
    const uint8_t byte = data[i];
    if (byte == START)
    {
      // A start byte always opens a new frame; an unfinished one before it is lost.
      if (m_InFrame)
        DropFrame();
      // Set after DropFrame, which clears it.
      m_InFrame = true;
      continue;
    }
    if (!m_InFrame)
      continue;  // bytes between frames carry nothing
    if (byte == STOP)
    {
      if (m_Escape)
        DropFrame();
      else
        EndFrame(frames);
      continue;
    }

    uint8_t value = byte;
    if (m_Escape)
    {
      m_Escape = false;
      if (byte > 0x02)
      {
        DropFrame();
        continue;
      }
      // For example, 0xFD 0x01 becomes 0xFD + 1 = 0xFE.
      value = static_cast<uint8_t>(ESCAPE + byte);
    }
    else if (byte == ESCAPE)
    {
      m_Escape = true;
      continue;
    }

    if (m_Buffer.size() >= MAX_FRAME)
    {
      DropFrame();
      continue;
    }
    m_Buffer.push_back(value);
  }
}

void cUecpParser::EndFrame(std::vector<UecpFrame>& frames)
{
  const size_t size = m_Buffer.size();
  // The minimum is tested first, so m_Buffer[3] exists when read. A length byte of 5 requires 4 +
  // 5 + 2 = 11 bytes.
  if (size < HEADER + CRC_BYTES || size != HEADER + m_Buffer[3] + CRC_BYTES)
  {
    DropFrame();
    return;
  }
  const size_t covered = size - CRC_BYTES;
  const uint16_t crc = static_cast<uint16_t>((m_Buffer[covered] << 8) | m_Buffer[covered + 1]);
  if (crc != Crc16(m_Buffer.data(), covered))
  {
    // Reset rather than DropFrame, so a CRC failure is not also counted as malformed.
    ++m_CrcErrors;
    Reset();
    return;
  }

  UecpFrame frame;
  frame.site = m_Buffer[0];
  frame.encoder = m_Buffer[1];
  frame.sequence = m_Buffer[2];
  frame.message.assign(m_Buffer.begin() + static_cast<std::ptrdiff_t>(HEADER),
                       m_Buffer.begin() + static_cast<std::ptrdiff_t>(covered));
  frames.push_back(std::move(frame));
  ++m_FramesAccepted;
  Reset();
}
