// Arbitrary groups into the RDS group decoder with a real receiver. Whatever the groups, the
// decoder must not crash or touch memory out of bounds, and every byte it queues must belong to
// a well-formed UECP frame with a correct CRC, consecutive sequence counts and an element the
// host-side parser knows. The first input byte chooses whether block A is taken from the input
// or held at one PI (so that names and texts get completed).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzReceiver.h"
#include "RDSGroupDecoder.h"
#include "UecpParser.h"
#include "UecpStationInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  cRadioReceiver& receiver = cFuzzReceiver::Get();
  cFuzzReceiver::Take();  // nothing left over from an earlier input
  const bool fixedPi = data[0] & 1;
  ++data;
  --size;

  cRDSGroupDecoder decoder(receiver.Link());
  decoder.Reset();
  cUecpParser parser;
  cUecpStationInfo info;
  std::vector<UecpFrame> frames;
  int nextSequence = -1;
  for (size_t pos = 0; pos + 8 <= size; pos += 8)
  {
    unsigned short group[4];
    for (int i = 0; i < 4; ++i)
      group[i] = static_cast<unsigned short>(data[pos + 2 * i] << 8 | data[pos + 2 * i + 1]);
    if (fixedPi)
      group[0] = 0x1234;
    decoder.DecodeRDS(group);

    const std::vector<uint8_t> bytes = cFuzzReceiver::Take();
    frames.clear();
    parser.Feed(bytes.data(), bytes.size(), frames);
    FuzzCheck(parser.CrcErrors() == 0 && parser.MalformedFrames() == 0);
    FuzzCheck(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), 0xFE)) == frames.size());
    FuzzCheck(bytes.empty() || (bytes.front() == 0xFE && bytes.back() == 0xFF));
    for (const UecpFrame& frame : frames)
    {
      FuzzCheck(frame.site == 0 && frame.encoder == 0);
      FuzzCheck(nextSequence < 0 || frame.sequence == nextSequence);
      nextSequence = (frame.sequence + 1) & 0xFF;
      FuzzCheck(info.Apply(frame) != 0);
    }
  }
  return 0;
}
