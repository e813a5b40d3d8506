// Arbitrary bit streams into the RDS block synchroniser. The input is a list of operations:
// raw bits, single blocks with a chosen offset word and an optional error burst, whole groups
// with correct offset words (so that synchronisation and group decoding are reached deeply),
// and resets. The synchroniser's state must stay in range, and every UECP frame the group
// decoder produces from the groups must reach the host-side parser with a correct CRC.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RDSRxSignalProcessor.h"
#include "RadioReceiver.h"
#include "UecpParser.h"
#include "client.h"

namespace
{
void Check(bool condition)
{
  if (!condition)
    abort();
}

constexpr uint16_t OFFSET_WORD[5] = {0x0FC, 0x198, 0x168, 0x350, 0x1B4};  // A B C C' D

uint32_t Block(uint16_t info, int offset)
{
  uint32_t r = static_cast<uint32_t>(info) << 10;
  for (int bit = 25; bit >= 10; --bit)
    if (r & (1u << bit))
      r ^= 0x5B9u << (bit - 10);
  return (static_cast<uint32_t>(info) << 10) | ((r & 0x3FF) ^ OFFSET_WORD[offset]);
}

void FeedBlock(cRDSRxSignalProcessor& rds, uint32_t block)
{
  for (int bit = 25; bit >= 0; --bit)
    rds.GetSync().ProcessBit(static_cast<int>((block >> bit) & 1u));
}

cRadioReceiver* Receiver()
{
  static std::unique_ptr<cRadioReceiver> receiver;
  if (!receiver)
  {
    std::string folder =
      (std::filesystem::temp_directory_path() / "vantrel-rdsfuzz-XXXXXX").string();
    if (mkdtemp(folder.data()))
      g_strClientPath = folder;
    receiver = std::make_unique<cRadioReceiver>();
  }
  return receiver.get();
}

class cReader
{
public:
  cReader(const uint8_t* data, size_t size)
    : m_Data(data),
      m_Size(size)
  {
  }
  bool More() const { return m_Pos < m_Size; }
  uint8_t Byte() { return m_Pos < m_Size ? m_Data[m_Pos++] : 0; }
  uint16_t Word()
  {
    const uint16_t hi = Byte();
    return static_cast<uint16_t>((hi << 8) | Byte());
  }

private:
  const uint8_t* m_Data;
  size_t m_Size;
  size_t m_Pos = 0;
};

// A burst of up to five bits at a position of the block, or nothing.
uint32_t Errors(cReader& in)
{
  const uint8_t pattern = in.Byte() & 0x1F;
  const int position = in.Byte() % 22;
  return static_cast<uint32_t>(pattern) << position;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // One processor for all inputs (a new one per input would spend the time on its buffers).
  // Reset, then 52 zero bits leave the synchroniser searching with an all-zero register, as
  // after construction: any window matching A in the first 26 bits fails its B check on zeros.
  cRadioReceiver* receiver = Receiver();
  static cRDSRxSignalProcessor* rds = new cRDSRxSignalProcessor(receiver->Link(), 250000.0f);
  rds->Reset();
  for (int k = 0; k < 52; ++k)
    rds->GetSync().ProcessBit(0);
  Check(rds->GetSync().GetSyncState() == 0 && rds->GetSync().GetShiftReg() == 0);
  receiver->Packets().TakeUECPData([](const std::vector<uint8_t>&) { return true; });
  cReader in(data, size);
  while (in.More())
  {
    const uint8_t op = in.Byte();
    switch (op >> 6)
    {
      case 0:  // raw bits
      {
        const uint8_t bits = in.Byte();
        for (int k = 0; k <= (op & 7); ++k)
          rds->GetSync().ProcessBit((bits >> k) & 1);
        break;
      }
      case 1:  // one block with any offset word, maybe damaged
      {
        const uint16_t info = in.Word();
        const uint32_t errors = (op & 8) ? Errors(in) : 0;
        FeedBlock(*rds, Block(info, (op & 7) % 5) ^ errors);
        break;
      }
      case 2:  // a whole group with the right offset words, maybe one block damaged
      {
        uint16_t words[4];
        for (uint16_t& w : words)
          w = in.Word();
        const int damaged = (op & 4) ? (op & 3) : -1;
        const uint32_t errors = damaged >= 0 ? Errors(in) : 0;
        const int offsets[4] = {0, 1, (words[1] & 0x0800) ? 3 : 2, 4};
        for (int i = 0; i < 4; ++i)
          FeedBlock(*rds, Block(words[i], offsets[i]) ^ (i == damaged ? errors : 0));
        break;
      }
      default:
        rds->Reset();
        break;
    }
    Check(rds->GetSync().GetSyncState() >= 0 && rds->GetSync().GetSyncState() <= 2);
    Check(rds->GetSync().GetBlockIndex() >= 0 && rds->GetSync().GetBlockIndex() <= 3);
    Check(rds->GetSync().GetOffsetSel() == 0 || rds->GetSync().GetOffsetSel() == 4);
  }

  cUecpParser parser;
  std::vector<UecpFrame> frames;
  receiver->Packets().TakeUECPData([&](const std::vector<uint8_t>& bytes) {
    parser.Feed(bytes.data(), bytes.size(), frames);
    return true;
  });
  Check(parser.CrcErrors() == 0);
  Check(parser.MalformedFrames() == 0);
  return 0;
}
