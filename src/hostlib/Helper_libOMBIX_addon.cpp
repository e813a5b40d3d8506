/*
 * Turns printf-style messages into finished text and hands them to the host's general library
 * through the binding. AddonLog and Log only collect the variable arguments; both end in LogV,
 * which looks up the host's log function, formats into a stack buffer and makes the call.
 * RegisterMe comes first: while the binding yields no log entry, messages are dropped without an
 * error.
 */
#include "Helper_libOMBIX_addon.h"

#include <cstdarg>
#include <cstdio>

#include "OmbixHostLibraries.h"
#include "HostGlobals.h"

namespace ADDON
{
namespace
{
// Positions in ENTRY_NAMES, counted from 0: OMBIX_log is the third name, so its index is 2.
// Inserting or removing a name ahead of it means changing this number too, as the compiler does
// not check the pair.
enum eEntry
{
  eLog = 2
};
}  // namespace

// A name beyond ENTRY_COUNT fails to compile, but one too few leaves a null pointer in the last
// slot, so count and list have to change together.
const char* const CHelper_libOMBIX_addon::ENTRY_NAMES[ENTRY_COUNT] = {"OMBIX_register_me",
                                                                      "OMBIX_unregister_me",
                                                                      "OMBIX_log",
                                                                      "OMBIX_get_setting",
                                                                      "OMBIX_queue_notification",
                                                                      "OMBIX_wake_on_lan",
                                                                      "OMBIX_unknown_to_utf8",
                                                                      "OMBIX_get_localized_string",
                                                                      "OMBIX_get_dvd_menu_language",
                                                                      "OMBIX_free_string",
                                                                      "OMBIX_open_file",
                                                                      "OMBIX_open_file_for_write",
                                                                      "OMBIX_read_file",
                                                                      "OMBIX_read_file_string",
                                                                      "OMBIX_write_file",
                                                                      "OMBIX_flush_file",
                                                                      "OMBIX_seek_file",
                                                                      "OMBIX_truncate_file",
                                                                      "OMBIX_get_file_position",
                                                                      "OMBIX_get_file_length",
                                                                      "OMBIX_close_file",
                                                                      "OMBIX_get_file_chunk_size",
                                                                      "OMBIX_file_exists",
                                                                      "OMBIX_stat_file",
                                                                      "OMBIX_delete_file",
                                                                      "OMBIX_can_open_directory",
                                                                      "OMBIX_create_directory",
                                                                      "OMBIX_directory_exists",
                                                                      "OMBIX_remove_directory"};

CHelper_libOMBIX_addon::CHelper_libOMBIX_addon()
  : m_Binding(OMBIX_LIB_GENERAL, ENTRY_NAMES, ENTRY_COUNT)
{
}

CHelper_libOMBIX_addon::~CHelper_libOMBIX_addon() = default;

bool CHelper_libOMBIX_addon::RegisterMe(void* handle) { return m_Binding.Register(handle); }

void CHelper_libOMBIX_addon::Log(addon_log level, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  LogV(level, format, args);
  va_end(args);
}

void CHelper_libOMBIX_addon::LogV(addon_log level, const char* format, va_list args)
{
  auto log = m_Binding.Entry<OMBIX_log_t>(eLog);
  // Tested before formatting, so that an unbound library costs no formatting work and a null
  // format never reaches vsnprintf.
  if (!log || !format)
    return;
  char buffer[LOG_BUFFER_SIZE];
  // Only a negative result, an output error, empties the text. A result of LOG_BUFFER_SIZE or more
  // means the text was cut, and it is still sent: a 20000-byte message arrives as its first 16383
  // bytes.
  if (vsnprintf(buffer, sizeof(buffer), format, args) < 0)
    buffer[0] = '\0';
  log(m_Binding.Handle(), m_Binding.Context(), level, buffer);
}
}  // namespace ADDON

void AddonLog(ADDON::addon_log level, const char* format, ...)
{
  if (!OMBIX)
    return;
  va_list args;
  va_start(args, format);
  // LogV rather than Log, because a va_list cannot be passed on as variable arguments.
  OMBIX->LogV(level, format, args);
  va_end(args);
}
