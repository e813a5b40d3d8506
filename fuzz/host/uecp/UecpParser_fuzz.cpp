// Arbitrary input must never crash the UECP parser or the station information built from its
// frames. The first byte chooses the piece size the stream is fed in (so every split position
// is tried) and whether the rest is taken as raw stream bytes or as messages that get a correct
// CRC and are framed and stuffed by the receiver's UECP buffer (so that the element decoding is
// reached deeply); framed messages must all come out again, unchanged.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzReceiver.h"
#include "UecpParser.h"
#include "UecpStationInfo.h"

namespace
{
// Messages taken from the input: a length byte, then up to that many bytes.
std::vector<uint8_t> FrameMessages(const uint8_t* data, size_t size,
                                   std::vector<std::vector<uint8_t>>& messages)
{
  std::vector<uint8_t> stream;
  size_t pos = 0;
  while (pos < size)
  {
    const size_t length = data[pos++];
    const size_t n = size - pos < length ? size - pos : length;
    messages.emplace_back(data + pos, data + pos + n);
    pos += n;

    std::vector<uint8_t> body = {0x00, 0x00, static_cast<uint8_t>(messages.size()),
                                 static_cast<uint8_t>(n)};
    body.insert(body.end(), messages.back().begin(), messages.back().end());
    const uint16_t crc = cUecpParser::Crc16(body.data(), body.size());
    body.push_back(static_cast<uint8_t>(crc >> 8));
    body.push_back(static_cast<uint8_t>(crc & 0xFF));
    FuzzCheck(cFuzzReceiver::Get().Packets().AddUECPDataFrame(
      body.data(), static_cast<unsigned int>(body.size())));
    const std::vector<uint8_t> framed = cFuzzReceiver::Take();
    stream.insert(stream.end(), framed.begin(), framed.end());
  }
  return stream;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const size_t piece = 1 + (data[0] & 0x3F);
  const bool framed = (data[0] & 0x80) != 0;

  std::vector<std::vector<uint8_t>> messages;
  const std::vector<uint8_t> stream = framed ? FrameMessages(data + 1, size - 1, messages)
                                             : std::vector<uint8_t>(data + 1, data + size);

  cUecpParser parser;
  cUecpStationInfo info;
  std::vector<UecpFrame> frames;
  size_t received = 0;
  for (size_t pos = 0; pos < stream.size(); pos += piece)
  {
    const size_t n = stream.size() - pos < piece ? stream.size() - pos : piece;
    parser.Feed(stream.data() + pos, n, frames);
    for (const UecpFrame& frame : frames)
    {
      FuzzCheck(frame.message.size() <= 255);
      if (framed)
        FuzzCheck(received < messages.size() && frame.message == messages[received]);
      ++received;
      info.Apply(frame);
      for (const RtPlusTag& tag : info.Info().rtPlusTags)
        info.TagText(tag);
    }
    frames.clear();
  }
  if (framed)
    FuzzCheck(received == messages.size() && parser.CrcErrors() == 0 &&
              parser.MalformedFrames() == 0);
  const RdsStationInfo& station = info.Info();
  FuzzCheck(station.radioTextRaw.size() <= 64 && station.pty <= 31 &&
            station.odaConfigs.size() <= 32);
  return 0;
}
