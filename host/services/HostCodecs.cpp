/*
 * Answers codec look-ups from a map by name and keeps the requested names in order, repeats
 * included. SetCodec and SetCodecUnknown change the map for later look-ups, until Reset restores
 * the two default entries.
 */
#include "HostCodecs.h"

namespace VantrelHost
{
cHostCodecs::cHostCodecs() { DefaultCodecsLocked(); }

// Needs m_Lock held, except in the constructor, where no other thread can have the object yet.
void cHostCodecs::DefaultCodecsLocked()
{
  m_Codecs.clear();
  m_Codecs["pcm_f32le"] = ombix_codec_t{OMBIX_CODEC_TYPE_AUDIO, CODEC_ID_PCM_F32LE};
  m_Codecs["rds"] = ombix_codec_t{OMBIX_CODEC_TYPE_RDS, CODEC_ID_RDS};
}

void cHostCodecs::Reset()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  DefaultCodecsLocked();
  m_CodecLookups.clear();
}

ombix_codec_t cHostCodecs::GetCodecByName(const char* name)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  std::string key = name ? name : "";
  m_CodecLookups.push_back(key);
  // find leaves the map as it is, where operator[] would add an entry for each unknown name.
  auto it = m_Codecs.find(key);
  if (it == m_Codecs.end())
    return ombix_codec_t{OMBIX_CODEC_TYPE_UNKNOWN, 0};
  return it->second;
}

std::vector<std::string> cHostCodecs::CodecLookups() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_CodecLookups;
}

void cHostCodecs::SetCodecUnknown(const std::string& name)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Codecs.erase(name);
}

void cHostCodecs::SetCodec(const std::string& name, int32_t type, uint32_t id)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Codecs[name] = ombix_codec_t{type, id};
}
}  // namespace VantrelHost
