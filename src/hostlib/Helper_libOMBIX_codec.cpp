/*
 * Looks up codecs by name through the host's codec library, with a fixed "unknown" record as the
 * answer while the entry is not bound.
 */
#include "Helper_libOMBIX_codec.h"

#include "OmbixHostLibraries.h"

namespace
{
enum eEntry
{
  // Index into ENTRY_NAMES from 0, after the register and unregister names; it has to move with
  // its name.
  eGetCodecByName = 2
};
}  // namespace

const char* const CHelper_libOMBIX_codec::ENTRY_NAMES[ENTRY_COUNT] = {
  "CODEC_register_me", "CODEC_unregister_me", "CODEC_get_codec_by_name"};

CHelper_libOMBIX_codec::CHelper_libOMBIX_codec()
  : m_Binding(OMBIX_LIB_CODEC, ENTRY_NAMES, ENTRY_COUNT)
{
}

CHelper_libOMBIX_codec::~CHelper_libOMBIX_codec() = default;

bool CHelper_libOMBIX_codec::RegisterMe(void* handle) { return m_Binding.Register(handle); }

ombix_codec_t CHelper_libOMBIX_codec::GetCodecByName(const char* codecName)
{
  auto entry = m_Binding.Entry<CODEC_get_codec_by_name_t>(eGetCodecByName);
  if (!entry)
    return ombix_codec_t{OMBIX_CODEC_TYPE_UNKNOWN, 0};
  return entry(m_Binding.Handle(), m_Binding.Context(), codecName);
}
