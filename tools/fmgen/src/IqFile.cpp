/*
 * Converts complex samples to and from two raw layouts, interleaved unsigned bytes or interleaved
 * floats, and moves them through stdio. Encode is the single conversion used for output:
 * cIqWriter::Write calls it on each block, and WriteAll is a writer opened, used once and closed.
 * ReadAll does the reverse with the whole file in memory. The byte layout has no header, so the
 * reader must be told the format.
 */
#include "fmgen/IqFile.h"

#include <cmath>
#include <cstring>

namespace fmgen
{

bool cIqFile::ParseFormat(const std::string& name, eIqFormat& format)
{
  if (name == "cu8" || name == "u8")
    format = IQ_FORMAT_CU8;
  else if (name == "cf32" || name == "f32")
    format = IQ_FORMAT_CF32;
  else
    return false;
  return true;
}

// Maps −1 to 0 and +1 to 255, clamping beyond. Zero falls on 127.5 and rounds to 128, which
// FromCu8 turns back into about 0.004.
uint8_t cIqFile::ToCu8(float x)
{
  // NaN would pass both range checks below, and converting it to an integer is undefined.
  if (std::isnan(x))
    return 128;
  const double v = std::round(127.5 + 127.5 * static_cast<double>(x));
  if (v <= 0.0)
    return 0;
  if (v >= 255.0)
    return 255;
  return static_cast<uint8_t>(v);
}

float cIqFile::FromCu8(uint8_t v) { return (static_cast<float>(v) - 127.5f) / 127.5f; }

void cIqFile::Encode(const std::complex<float>* in, size_t n, eIqFormat format,
                     std::vector<uint8_t>& bytes)
{
  if (format == IQ_FORMAT_CU8)
  {
    bytes.resize(2 * n);
    for (size_t i = 0; i < n; i++)
    {
      bytes[2 * i] = ToCu8(in[i].real());
      bytes[2 * i + 1] = ToCu8(in[i].imag());
    }
  }
  else
  {
    bytes.resize(8 * n);
    for (size_t i = 0; i < n; i++)
    {
      const float iq[2] = {in[i].real(), in[i].imag()};
      // Floats are stored in the byte order of the host.
      std::memcpy(&bytes[8 * i], iq, 8);
    }
  }
}

bool cIqFile::ReadAll(const std::string& path, eIqFormat format,
                      std::vector<std::complex<float>>& out)
{
  // Cleared first, so a failed read leaves no old samples behind.
  out.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof(buf), f)) > 0)
    bytes.insert(bytes.end(), buf, buf + got);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok)
    return false;
  if (format == IQ_FORMAT_CU8)
  {
    // An incomplete last sample is dropped: 5 bytes give 2 samples.
    out.resize(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
      out[i] = {FromCu8(bytes[2 * i]), FromCu8(bytes[2 * i + 1])};
  }
  else
  {
    out.resize(bytes.size() / 8);
    for (size_t i = 0; i < out.size(); i++)
    {
      float iq[2];
      std::memcpy(iq, &bytes[8 * i], 8);
      out[i] = {iq[0], iq[1]};
    }
  }
  return true;
}

bool cIqFile::WriteAll(const std::string& path, eIqFormat format,
                       const std::vector<std::complex<float>>& samples)
{
  cIqWriter w;
  if (!w.Open(path, format))
    return false;
  const bool ok = w.Write(samples.data(), samples.size());
  // Close comes first so that it runs even after a failed write, and its own errors count too.
  return w.Close() && ok;
}

cIqWriter::~cIqWriter() { Close(); }

bool cIqWriter::Open(const std::string& path, eIqFormat format)
{
  Close();
  m_Format = format;
  m_Samples = 0;
  if (path == "-")
  {
    // Standard output belongs to the process, so Close flushes it but leaves it open.
    m_File = stdout;
    m_OwnsFile = false;
  }
  else
  {
    m_File = std::fopen(path.c_str(), "wb");
    m_OwnsFile = true;
  }
  return m_File != nullptr;
}

bool cIqWriter::Write(const std::complex<float>* in, size_t n)
{
  if (!m_File)
    return false;
  cIqFile::Encode(in, n, m_Format, m_Bytes);
  if (std::fwrite(m_Bytes.data(), 1, m_Bytes.size(), m_File) != m_Bytes.size())
    return false;
  // Counts only blocks written in full.
  m_Samples += n;
  return true;
}

bool cIqWriter::Close()
{
  // Closing twice is harmless, which lets the destructor call Close unconditionally.
  if (!m_File)
    return true;
  bool ok = std::fflush(m_File) == 0 && !std::ferror(m_File);
  // fclose stands on the left of && so that the file is released even when the flush failed.
  if (m_OwnsFile)
    ok = std::fclose(m_File) == 0 && ok;
  m_File = nullptr;
  return ok;
}

}  // namespace fmgen
