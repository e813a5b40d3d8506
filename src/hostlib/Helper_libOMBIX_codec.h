#pragma once
// Helper for the host's codec service library: registration and codec look-up by name.

#include <cstddef>

#include "HostLibraryBinding.h"
#include "OmbixAddonTypes.h"

class CHelper_libOMBIX_codec
{
public:
  static const size_t ENTRY_COUNT = 3;
  static const char* const ENTRY_NAMES[ENTRY_COUNT];

  CHelper_libOMBIX_codec();
  virtual ~CHelper_libOMBIX_codec();
  CHelper_libOMBIX_codec(const CHelper_libOMBIX_codec&) = delete;
  CHelper_libOMBIX_codec& operator=(const CHelper_libOMBIX_codec&) = delete;

  bool RegisterMe(void* handle);

  // The host's codec record for a name; type -1 and id 0 when the library is not bound.
  ombix_codec_t GetCodecByName(const char* codecName);

private:
  cHostLibraryBinding m_Binding;
};
