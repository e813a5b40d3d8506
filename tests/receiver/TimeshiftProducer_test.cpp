// The time-shift producer's 16-bit conversion: rounding, saturation and values that are not
// numbers, on the vector path and the tail alike. (The producer thread itself is tested through
// the packet source, PacketSource_test.)

#include "TimeshiftProducer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
TEST(TimeshiftProducer, ToPcm16RoundsAndSaturates)
{
  const float lsb = 1.0f / 32767.0f;
  const struct
  {
    float in;
    int out;
  } cases[] = {
    {0.0f, 0},
    {1.0f, 32767},
    {-1.0f, -32767},
    {2.0f, 32767},
    {-5.0f, -32767},
    {0.49f * lsb, 0},
    {0.51f * lsb, 1},
    {-0.51f * lsb, -1},
    {1e30f, 32767},
    {-1e30f, -32767},
    {0.25f, 8192},
    {-0.25f, -8192},
    {std::numeric_limits<float>::infinity(), 32767},
  };
  // Each case at every position of a run long enough for the vector path and a tail.
  const size_t count = sizeof(cases) / sizeof(cases[0]);
  for (size_t shift = 0; shift < 9; ++shift)
  {
    std::vector<float> in(count + shift, 0.0f);
    for (size_t i = 0; i < count; ++i)
      in[shift + i] = cases[i].in;
    std::vector<int16_t> out(in.size(), 12345);
    cTimeshiftProducer::ToPcm16(in.data(), out.data(), static_cast<unsigned int>(in.size()));
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(cases[i].out, out[shift + i]) << cases[i].in << " at " << shift + i;
  }
  // Not a number: a sample in range, never a wrap (UBSan sees the conversion).
  std::vector<float> nan(11, std::numeric_limits<float>::quiet_NaN());
  std::vector<int16_t> out(nan.size(), 12345);
  cTimeshiftProducer::ToPcm16(nan.data(), out.data(), static_cast<unsigned int>(nan.size()));
  for (int16_t sample : out)
    EXPECT_TRUE(sample == 0 || sample == -32767) << sample;
}
}  // namespace
