// Arbitrary bytes as dongle samples, through the byte conversion and the decoder in blocks of
// arbitrary lengths, with the reception values of a live channel. Whatever the samples, the
// decoder must not crash or touch memory out of bounds (the output buffer is exactly as large
// as the decoder asks for), every output sample must be finite, and the number of floats must
// stay within the decoder's bound for the block.
//
// Input: byte 0 gives the number n (1 to 8) of the block-length bytes that follow; the blocks
// cycle through those lengths over the samples after them. A length byte b gives b * b / 8 + 1
// samples, 0 gives an empty block, 255 a block longer than the decoder takes in one piece
// (filled by repeating the input's samples).

#include <cmath>
#include <cstdint>
#include <vector>

#include "FmDecode.h"
#include "FuzzReceiver.h"
#include "RtlSdrSource.h"

namespace
{
// The reception values of a live channel: 1 MS/s, the station a quarter of the rate below the
// dongle, 48 kHz audio with 15 kHz bandwidth, decimation by 4, 50 µs de-emphasis.
const double DEVICE_RATE = 1000000.0;
const double AUDIO_RATE = 48000.0;
const double OFFSET = -250000.0;
const double BANDWIDTH = 15000.0;
const uint32_t DOWNSAMPLE = 4;
const size_t LONG_BLOCK = cFmDecoder::MAX_BLOCK + 1000;

size_t BlockLength(uint8_t code)
{
  if (code == 0)
    return 0;
  if (code == 255)
    return LONG_BLOCK;
  return static_cast<size_t>(code) * code / 8 + 1;
}

// Floats the decoder may write for a block: 2 * (count * fsPcm / fsIf + 2).
size_t OutputBound(size_t count)
{
  return 2 * static_cast<size_t>(static_cast<double>(count) * AUDIO_RATE / DEVICE_RATE + 2.0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  const size_t lengthCount = data[0] % 8 + 1;
  if (size < 1 + lengthCount)
    return 0;
  const uint8_t* lengths = data + 1;
  const uint8_t* bytes = data + 1 + lengthCount;
  const size_t sampleCount = (size - 1 - lengthCount) / 2;

  std::vector<ComplexType> samples(sampleCount);
  if (sampleCount > 0)
    cRtlSdrSource::ConvertSamples(bytes, samples.data(), static_cast<uint32_t>(sampleCount));
  for (const ComplexType& sample : samples)
    FuzzCheck(sample.re >= -1.0f && sample.re <= 1.0f && sample.im >= -1.0f && sample.im <= 1.0f);

  // One decoder for the run (building one designs every filter, which would take most of the
  // time); each input starts from a reset, as after a channel switch.
  static cFmDecoder* const decoder = new cFmDecoder(
    cFuzzReceiver::Get().Link(), DEVICE_RATE, OFFSET, AUDIO_RATE, BANDWIDTH, DOWNSAMPLE, false);
  decoder->Reset();

  std::vector<ComplexType> block;
  size_t position = 0;
  size_t next = 0;
  // Every sample is fed once; a long block repeats samples, so it counts only as far as it
  // reached into fresh ones.
  while (position < sampleCount)
  {
    const size_t length = BlockLength(lengths[next++ % lengthCount]);
    block.resize(length);
    for (size_t i = 0; i < length; ++i)
      block[i] = samples[(position + i) % sampleCount];
    position += length;
    if (length == 0 && next > 64 * lengthCount)
      break;  // nothing but empty blocks

    // Exactly the size the decoder asks for, so that a write beyond it is caught.
    std::vector<float> out(OutputBound(length));
    const unsigned int floats =
      decoder->ProcessStream(block.data(), static_cast<unsigned int>(length), out.data());
    FuzzCheck(floats <= out.size());
    FuzzCheck(floats % 2 == 0);
    for (unsigned int i = 0; i < floats; ++i)
      FuzzCheck(std::isfinite(out[i]));
  }
  cFuzzReceiver::Take();  // the RDS output of this input
  return 0;
}
