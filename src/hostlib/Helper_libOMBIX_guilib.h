#pragma once
// Helper for the host's GUI service library: registration and the host's window objects.

#include <cstddef>

#include "HostLibraryBinding.h"
#include "OmbixHostLibraries.h"

class CHelper_libOMBIX_guilib
{
public:
  static const size_t ENTRY_COUNT = 49;
  static const char* const ENTRY_NAMES[ENTRY_COUNT];

  CHelper_libOMBIX_guilib();
  virtual ~CHelper_libOMBIX_guilib();
  CHelper_libOMBIX_guilib(const CHelper_libOMBIX_guilib&) = delete;
  CHelper_libOMBIX_guilib& operator=(const CHelper_libOMBIX_guilib&) = delete;

  bool RegisterMe(void* handle);

  // A host window built from a window file; null when the host has none.
  ADDON::CAddonGUIWindow* Window_create(const char* xmlFilename, const char* defaultSkin,
                                        bool forceFallback, bool asDialog);
  // Gives a window back to the host (the one call without handle and context).
  void Window_destroy(ADDON::CAddonGUIWindow* window);

private:
  cHostLibraryBinding m_Binding;
};
