/*
 * Looks up codecs by name through the host's codec library, using the entry table, handle and
 * context set up by RegisterMe and handed back to HostLibraryBinding on destruction.
 */
#include "Helper_libOMBIX_codec.h"

#include "HostLibraryBinding.h"
#include "OmbixHostLibraries.h"

namespace
{
// These values must follow the order of ENTRY_NAMES, because they index m_Entries.
enum eEntry
{
  eRegisterMe = 0,
  eUnregisterMe = 1,
  eGetCodecByName = 2
};
}  // namespace

const char* const CHelper_libOMBIX_codec::ENTRY_NAMES[ENTRY_COUNT] = {
  "CODEC_register_me", "CODEC_unregister_me", "CODEC_get_codec_by_name"};

CHelper_libOMBIX_codec::~CHelper_libOMBIX_codec()
{
  HostLibraryBinding::Release(m_Library, m_Entries[eUnregisterMe], m_Handle, m_Context);
}

bool CHelper_libOMBIX_codec::RegisterMe(void* handle)
{
  m_Handle = handle;
  return HostLibraryBinding::Register(handle, OMBIX_LIB_CODEC, ENTRY_NAMES, m_Entries, ENTRY_COUNT,
                                      m_Library, m_Context);
}

ombix_codec_t CHelper_libOMBIX_codec::GetCodecByName(const char* codecName)
{
  // An unbound entry gives the unknown type with id 0 instead of a call through null.
  if (!m_Entries[eGetCodecByName])
    return ombix_codec_t{OMBIX_CODEC_TYPE_UNKNOWN, 0};
  return HostLibraryBinding::Entry<CODEC_get_codec_by_name_t>(m_Entries[eGetCodecByName])(
    m_Handle, m_Context, codecName);
}
