#pragma once
// The codec library's look-up: "pcm_f32le" -> audio (type 1), "rds" -> RDS (type 4), any other
// name -> type -1, id 0; every name looked up is recorded, and a test can make a name unknown or
// give it another type and id. Every member is thread-safe.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "OmbixAddonTypes.h"

namespace VantrelHost
{
class cHostCodecs
{
public:
  static constexpr uint32_t CODEC_ID_PCM_F32LE = 0x10017;
  static constexpr uint32_t CODEC_ID_RDS = 0x18003;

  cHostCodecs();
  cHostCodecs(const cHostCodecs&) = delete;
  cHostCodecs& operator=(const cHostCodecs&) = delete;

  // Back to the two known codecs, no look-ups recorded.
  void Reset();

  ombix_codec_t GetCodecByName(const char* name);
  std::vector<std::string> CodecLookups() const;
  // Fault: the name is looked up as unknown (type -1, id 0); or with any type and id.
  void SetCodecUnknown(const std::string& name);
  void SetCodec(const std::string& name, int32_t type, uint32_t id);

private:
  void DefaultCodecsLocked();

  mutable std::mutex m_Lock;
  std::map<std::string, ombix_codec_t> m_Codecs;
  std::vector<std::string> m_CodecLookups;
};
}  // namespace VantrelHost
