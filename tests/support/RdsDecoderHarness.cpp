#include "support/RdsDecoderHarness.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "client.h"

cRdsDecoderHarness::cRdsDecoderHarness()
{
  // Set before the receiver is built, so that it works with this test's folder.
  g_strClientPath = m_Folder.Path();
  m_Receiver = std::make_unique<cRadioReceiver>();
  m_Decoder = std::make_unique<cRDSGroupDecoder>(m_Receiver->Link());
  m_Decoder->Reset();
}

cRdsDecoderHarness::~cRdsDecoderHarness()
{
  // The decoder goes first because it was built on the receiver's link.
  m_Decoder.reset();
  m_Receiver.reset();
}

// Type 2, version 'A', PTY 10, bits 3 and TP set give 0x2000 + 0x0400 + 0x0140 + 0x0003 = 0x2543.
// PTY must be 0-31: it is not masked and would spill into the TP bit.
uint16_t cRdsDecoderHarness::BlockB(int type, char version, int pty, int bits, bool tp)
{
  return static_cast<uint16_t>((type << 12) | ((version == 'B') << 11) | (tp << 10) | (pty << 5) |
                               (bits & 0x1F));
}

void cRdsDecoderHarness::Group(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
  const unsigned short group[4] = {a, b, c, d};
  m_Decoder->DecodeRDS(group);
}

std::vector<uint8_t> cRdsDecoderHarness::TakeBytes()
{
  std::vector<uint8_t> bytes;
  m_Receiver->Packets().TakeUECPData([&](const std::vector<uint8_t>& pending) {
    bytes = pending;
    return true;
  });
  return bytes;
}

std::vector<UecpFrame> cRdsDecoderHarness::TakeFrames()
{
  const std::vector<uint8_t> bytes = TakeBytes();
  cUecpParser parser;
  std::vector<UecpFrame> frames;
  parser.Feed(bytes.data(), bytes.size(), frames);
  EXPECT_EQ(parser.CrcErrors(), 0u);
  EXPECT_EQ(parser.MalformedFrames(), 0u);
  // Every byte belongs to a frame: the stream opens with a start byte, ends with a stop byte,
  // and holds one start byte per frame.
  if (!bytes.empty())
  {
    EXPECT_EQ(bytes.front(), 0xFE);
    EXPECT_EQ(bytes.back(), 0xFF);
  }
  // UECP escapes this value inside a frame, so counting it counts frames.
  EXPECT_EQ(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), 0xFE)), frames.size());
  return frames;
}

std::vector<std::vector<uint8_t>> cRdsDecoderHarness::TakeMessages()
{
  std::vector<std::vector<uint8_t>> messages;
  for (UecpFrame& frame : TakeFrames())
    messages.push_back(std::move(frame.message));
  return messages;
}
