// The audio files of the command-line host as other programs read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AudioWriter.h"
#include "support/TempFolder.h"

using VantrelFm::cAudioWriter;

namespace
{
uint16_t Word(const std::string& bytes, size_t at)
{
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}
}  // namespace

// A float WAV file carries the extended format part: format tag WAVE_FORMAT_EXTENSIBLE, the
// two front channels in the mask, and IEEE float as the sub-format (what sox insists on).
TEST(AudioWriter, FloatWavHasTheExtensibleFormat)
{
  cTempFolder folder;
  cAudioWriter writer;
  std::string error;
  ASSERT_TRUE(writer.OpenFile(folder.File("a.wav"), error)) << error;
  const std::vector<float> samples = {0.5f, -0.5f, 0.25f, -0.25f};
  ASSERT_TRUE(writer.Write(samples.data(), 2));
  ASSERT_TRUE(writer.Close());
  const std::string bytes = folder.Read("a.wav");
  ASSERT_GE(bytes.size(), 60u);
  ASSERT_EQ(bytes.compare(12, 4, "fmt "), 0);
  EXPECT_GE(Word(bytes, 16), 40);      // the fmt part's length
  EXPECT_EQ(Word(bytes, 20), 0xFFFE);  // WAVE_FORMAT_EXTENSIBLE
  EXPECT_EQ(Word(bytes, 22), 2);       // channels
  EXPECT_EQ(Word(bytes, 34), 32);      // bits per sample
  EXPECT_EQ(Word(bytes, 36), 22);      // size of the extension
  EXPECT_EQ(Word(bytes, 40), 3);       // front left and right
  EXPECT_EQ(Word(bytes, 44), 3);       // sub-format: IEEE float
  float first = 0.0f;
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  memcpy(&first, bytes.data() + data + 8, sizeof(first));
  EXPECT_EQ(first, 0.5f);
}
