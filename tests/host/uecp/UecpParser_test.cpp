// UECP stream parsing: framing, stuffing, CRC, frames split across reads.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UecpParser.h"
#include "support/RdsDecoderHarness.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// A frame as it travels, framed and stuffed by the receiver's UECP buffer.
Bytes Frame(uint8_t sequence, const Bytes& message, bool corruptCrc = false)
{
  // Header of four bytes: two address bytes of zero, the sequence count, then the message length.
  // The length is one byte, so a message may hold at most 255 bytes.
  Bytes body = {0x00, 0x00, sequence, static_cast<uint8_t>(message.size())};
  body.insert(body.end(), message.begin(), message.end());
  // The CRC covers the header and the message before stuffing, and goes out high byte first.
  uint16_t crc = cUecpParser::Crc16(body.data(), body.size());
  // Flipping one bit after the calculation leaves framing and length intact, so only the CRC check
  // can reject the frame.
  if (corruptCrc)
    crc ^= 0x0001;
  body.push_back(static_cast<uint8_t>(crc >> 8));
  body.push_back(static_cast<uint8_t>(crc & 0xFF));
  // One rig serves every call, so the bytes taken below must be those of this frame alone.
  static cRdsDecoderHarness rig;
  EXPECT_TRUE(
    rig.Receiver().Packets().AddUECPDataFrame(body.data(), static_cast<unsigned int>(body.size())));
  return rig.TakeBytes();
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
  Bytes all;
  for (const Bytes& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<UecpFrame> Parse(cUecpParser& parser, const Bytes& stream)
{
  std::vector<UecpFrame> frames;
  parser.Feed(stream.data(), stream.size(), frames);
  return frames;
}
}  // namespace

// Frame() uses the parser's own Crc16, so a wrong CRC would still agree with itself there; this
// fixed value and the literal frame in the next test pin it independently. 0xD64E is 0x29B1 with
// all bits inverted.
TEST(UecpParser, CrcCheckValue)
{
  const std::string digits = "123456789";
  EXPECT_EQ(cUecpParser::Crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()),
            0xD64E);
}

TEST(UecpParser, ProgrammeTypeExampleFrame)
{
  cUecpParser parser;
  // Start 0xFE, address 0x0000, sequence 0, length 4, four message bytes, CRC 0x8491, stop 0xFF.
  const auto frames =
    Parse(parser, {0xFE, 0x00, 0x00, 0x00, 0x04, 0x07, 0x00, 0x01, 0x0A, 0x84, 0x91, 0xFF});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].sequence, 0);
  EXPECT_EQ(frames[0].message, (Bytes{0x07, 0x00, 0x01, 0x0A}));
  EXPECT_EQ(parser.FramesAccepted(), 1u);
}

TEST(UecpParser, StuffedBytesAreRestored)
{
  // PI 0xD3FE, low byte first, and a message holding all three reserved values, a sequence
  // count of 0xFF and whatever the CRC turns out to be.
  const Bytes messages[] = {{0x01, 0x00, 0x01, 0xFE, 0xD3},
                            {0x02, 0x00, 0x01, 0xFD, 0xFE, 0xFF, 0xFD, 0x20, 0x20, 0x20, 0x20}};
  for (const Bytes& message : messages)
  {
    cUecpParser parser;
    const auto frames = Parse(parser, Frame(0xFF, message));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].sequence, 0xFF);
    EXPECT_EQ(frames[0].message, message);
  }
  const Bytes pi = Frame(0, messages[0]);
  // Start byte, four header bytes and 01 00 01 fill offsets 0 to 7, so the PI's low byte 0xFE sits
  // at 8, sent as 0xFD 0x01.
  EXPECT_EQ(Bytes(pi.begin() + 8, pi.begin() + 11), (Bytes{0xFD, 0x01, 0xD3}));
}

TEST(UecpParser, BadFramesAreRejectedAndCounted)
{
  const Bytes good = Frame(1, {0x07, 0x00, 0x01, 0x05});
  const Bytes badCrc = Frame(2, {0x07, 0x00, 0x01, 0x06}, true);
  Bytes wrongLength = Frame(3, {0x05, 0x00, 0x01, 0x01});
  // Offset 4 is the length only because no byte before it needed stuffing.
  wrongLength[4] = 0x05;  // length byte one too large
  const Bytes badEscape = {0xFE, 0x00, 0x00, 0xFD, 0x07, 0xFF};
  const Bytes tooShort = {0xFE, 0x00, 0xFF};
  const Bytes cutShort = {0xFE, 0x00, 0x00, 0x04};  // a new start byte follows
  // Longer than any valid frame, which has at most 4 + 255 + 2 = 261 bytes once unstuffed.
  const Bytes tooLong = Concat({{0xFE}, Bytes(400, 0x20), {0xFF}});

  cUecpParser parser;
  const auto frames = Parse(
    parser, Concat({badCrc, good, wrongLength, badEscape, tooShort, tooLong, cutShort, good}));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].sequence, 1);
  EXPECT_EQ(frames[1].sequence, 1);
  EXPECT_EQ(parser.FramesAccepted(), 2u);
  EXPECT_EQ(parser.CrcErrors(), 1u);
  // wrongLength, badEscape, tooShort, tooLong and cutShort; a wrong length counts here and not as
  // a CRC error.
  EXPECT_EQ(parser.MalformedFrames(), 5u);
}

TEST(UecpParser, FramesSplitAnywhereAcrossReads)
{
  // Noise between frames, a stuffed byte and a frame of the largest size.
  const Bytes stream = Concat({{0x11, 0x22},
                               Frame(7, {0x01, 0x00, 0x01, 0xFE, 0xD3}),
                               {0x33},
                               Frame(8, Concat({{0x0A, 0x00, 0x01, 0x41, 0x01}, Bytes(64, 0xFF)})),
                               Frame(9, Bytes(255, 0xFD))});
  // Pieces of one byte also part 0xFD from the code after it, so the parser must keep its escape
  // state between calls.
  for (size_t piece = 1; piece <= stream.size(); piece += 7)
  {
    cUecpParser parser;
    std::vector<UecpFrame> frames;
    // Feed appends to frames, so the vector gathers the results of all the pieces.
    for (size_t pos = 0; pos < stream.size(); pos += piece)
      parser.Feed(stream.data() + pos, std::min(piece, stream.size() - pos), frames);
    ASSERT_EQ(frames.size(), 3u) << "pieces of " << piece;
    EXPECT_EQ(frames[0].message, (Bytes{0x01, 0x00, 0x01, 0xFE, 0xD3}));
    EXPECT_EQ(frames[1].message.size(), 69u);
    EXPECT_EQ(frames[1].message.back(), 0xFF);
    EXPECT_EQ(frames[2].message, Bytes(255, 0xFD));
    // The noise bytes between frames count as no error.
    EXPECT_EQ(parser.CrcErrors() + parser.MalformedFrames(), 0u);
  }
}
