#pragma once
// Complex baseband files: cu8 (unsigned 8-bit I/Q interleaved, as a dongle delivers them:
// byte = round(127.5 + 127.5·x) clamped to 0..255, read back as (byte − 127.5) / 127.5) and
// cf32 (32-bit float I/Q interleaved, native little-endian).

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fmgen
{

enum eIqFormat
{
  IQ_FORMAT_CU8 = 0,
  IQ_FORMAT_CF32 = 1
};

class cIqFile
{
public:
  // "cu8" / "cf32" (also "u8", "f32"); false for anything else.
  static bool ParseFormat(const std::string& name, eIqFormat& format);
  static uint8_t ToCu8(float x);
  static float FromCu8(uint8_t v);
  // Converts n samples to the file's byte layout (2 bytes or 8 bytes per sample).
  static void Encode(const std::complex<float>* in, size_t n, eIqFormat format,
                     std::vector<uint8_t>& bytes);
  // Reads a whole file into samples; false if it cannot be read.
  static bool ReadAll(const std::string& path, eIqFormat format,
                      std::vector<std::complex<float>>& out);
  static bool WriteAll(const std::string& path, eIqFormat format,
                       const std::vector<std::complex<float>>& samples);
};

// Streaming writer: to a file, or to standard output for the path "-".
class cIqWriter
{
public:
  cIqWriter() = default;
  ~cIqWriter();
  cIqWriter(const cIqWriter&) = delete;
  cIqWriter& operator=(const cIqWriter&) = delete;

  bool Open(const std::string& path, eIqFormat format);
  bool Write(const std::complex<float>* in, size_t n);  // false on a write error
  bool Close();                                         // false on a write/close error
  uint64_t SamplesWritten() const { return m_Samples; }

private:
  FILE* m_File = nullptr;
  bool m_OwnsFile = false;
  eIqFormat m_Format = IQ_FORMAT_CU8;
  std::vector<uint8_t> m_Bytes;
  uint64_t m_Samples = 0;
};

}  // namespace fmgen
