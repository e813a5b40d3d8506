#pragma once
// The result of one codec look-up through the host's codec library.

#include <cstdint>
#include <string>

#include "OmbixAddonTypes.h"

class CodecDescriptor
{
public:
  CodecDescriptor() = default;
  CodecDescriptor(ombix_codec_t codec, const char* name);
  virtual ~CodecDescriptor() = default;

  int32_t Type() const { return m_Codec.codec_type; }
  uint32_t Id() const { return m_Codec.codec_id; }
  const std::string& Name() const { return m_Name; }

private:
  ombix_codec_t m_Codec = {OMBIX_CODEC_TYPE_UNKNOWN, 0};
  std::string m_Name;
};
