#pragma once
// Helper for the host's general service library: registration and logging.

#include <cstdarg>
#include <cstddef>

#include "HostLibraryBinding.h"
#include "OmbixAddonTypes.h"

namespace ADDON
{
class CHelper_libOMBIX_addon
{
public:
  static const size_t ENTRY_COUNT = 29;
  static const char* const ENTRY_NAMES[ENTRY_COUNT];
  // Size of the buffer a log message is formatted into, terminating zero included.
  static const size_t LOG_BUFFER_SIZE = 16384;

  CHelper_libOMBIX_addon();
  virtual ~CHelper_libOMBIX_addon();
  CHelper_libOMBIX_addon(const CHelper_libOMBIX_addon&) = delete;
  CHelper_libOMBIX_addon& operator=(const CHelper_libOMBIX_addon&) = delete;

  // Loads the library below the base folder named by the host's callback record, binds every
  // entry point and registers; true when the host handed back a callback context.
  bool RegisterMe(void* handle);

  // Formats printf-style (cut to LOG_BUFFER_SIZE - 1 bytes) and hands the text to the host.
  // Text that is not ours (names, paths, RDS) goes in as an argument of "%s", never as format.
  void Log(addon_log level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void LogV(addon_log level, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

private:
  cHostLibraryBinding m_Binding;
};
}  // namespace ADDON

// Logs through the general library when the add-on has bound it (OMBIX), and does nothing
// otherwise: the add-on's classes also run without a host, in unit tests and tools.
void AddonLog(ADDON::addon_log level, const char* format, ...)
  __attribute__((format(printf, 2, 3)));
