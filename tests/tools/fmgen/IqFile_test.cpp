// cu8 / cf32 files of the signal generator.
#include <gtest/gtest.h>

#include <cstdio>

#include "fmgen/IqFile.h"

using namespace fmgen;

TEST(FmgenIqFile, Cu8Quantisation)
{
  struct cCase
  {
    float m_X;
    uint8_t m_Byte;
  };
  // The bytes follow x * 127.5 + 127.5, rounded to nearest with halves upwards: 0.5 gives 191.25
  // and so 191, 0 gives 127.5 and so 128. Inputs beyond ±1 are held at 0 or 255.
  const cCase cases[] = {{-1.0f, 0},  {1.0f, 255}, {0.0f, 128}, {-2.0f, 0},
                         {3.0f, 255}, {0.5f, 191}, {-0.5f, 64}, {1.0f / 127.5f, 129}};
  for (const cCase& c : cases)
    EXPECT_EQ(cIqFile::ToCu8(c.m_X), c.m_Byte) << c.m_X;
  // NaN must give the same byte as zero.
  EXPECT_EQ(cIqFile::ToCu8(std::nanf("")), 128);
  EXPECT_FLOAT_EQ(cIqFile::FromCu8(0), -1.0f);
  EXPECT_FLOAT_EQ(cIqFile::FromCu8(255), 1.0f);
  // Decoding and encoding again must return each of the 256 byte values unchanged.
  for (int v = 0; v < 256; v++)
    EXPECT_EQ(cIqFile::ToCu8(cIqFile::FromCu8(static_cast<uint8_t>(v))), v);
}

TEST(FmgenIqFile, FilesRoundTrip)
{
  std::vector<std::complex<float>> x;
  x.reserve(1000);
  // The two parts differ, so exchanged components would fail the comparison.
  for (int i = 0; i < 1000; i++)
    x.emplace_back(std::sin(0.01f * i), std::cos(0.013f * i) * 0.9f);
  const std::string base = std::string(VANTREL_BUILD_DIR) + "/fmgen_iq_test";
  for (eIqFormat format : {IQ_FORMAT_CU8, IQ_FORMAT_CF32})
  {
    const std::string path = base + (format == IQ_FORMAT_CU8 ? ".cu8" : ".cf32");
    ASSERT_TRUE(cIqFile::WriteAll(path, format, x));
    std::vector<std::complex<float>> y;
    ASSERT_TRUE(cIqFile::ReadAll(path, format, y));
    ASSERT_EQ(y.size(), x.size());
    // Rounding to cu8 may move a value by half a step of 1 / 127.5, plus a little float error;
    // cf32 must return the exact values.
    const float tol = format == IQ_FORMAT_CU8 ? 0.5f / 127.5f + 1e-6f : 0.0f;
    for (size_t i = 0; i < x.size(); i++)
    {
      EXPECT_NEAR(y[i].real(), x[i].real(), tol);
      EXPECT_NEAR(y[i].imag(), x[i].imag(), tol);
    }
    std::remove(path.c_str());
  }
  eIqFormat f;
  EXPECT_TRUE(cIqFile::ParseFormat("cf32", f));
  EXPECT_EQ(f, IQ_FORMAT_CF32);
  EXPECT_FALSE(cIqFile::ParseFormat("wav", f));
  cIqWriter w;
  EXPECT_FALSE(w.Open("/nonexistent-dir/x.cu8", IQ_FORMAT_CU8));
  // After a failed Open() the writer must refuse data.
  EXPECT_FALSE(w.Write(x.data(), 1));
}
