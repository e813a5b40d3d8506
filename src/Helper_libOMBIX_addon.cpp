/*
 * Binds the host's general library by entry name and forwards formatted log lines to it.
 * RegisterMe comes first: it stores the handle and passes the entry table, library and context to
 * HostLibraryBinding, and Log and the destructor then work from those same members.
 */
#include "Helper_libOMBIX_addon.h"

#include <cstdarg>
#include <cstdio>

#include "HostLibraryBinding.h"
#include "OmbixHostLibraries.h"

namespace ADDON
{
namespace
{
// Positions in ENTRY_NAMES and equally in m_Entries, so reordering the names means renumbering
// these.
enum eEntry
{
  eRegisterMe = 0,
  eUnregisterMe = 1,
  eLog = 2
};
}  // namespace

const char* const CHelper_libOMBIX_addon::ENTRY_NAMES[ENTRY_COUNT] = {
  "OMBIX_register_me", "OMBIX_unregister_me", "OMBIX_log", "OMBIX_get_setting",
  "OMBIX_queue_notification", "OMBIX_wake_on_lan", "OMBIX_unknown_to_utf8",
  "OMBIX_get_localized_string", "OMBIX_get_dvd_menu_language", "OMBIX_free_string",
  "OMBIX_open_file", "OMBIX_open_file_for_write", "OMBIX_read_file", "OMBIX_read_file_string",
  "OMBIX_write_file", "OMBIX_flush_file", "OMBIX_seek_file", "OMBIX_truncate_file",
  "OMBIX_get_file_position", "OMBIX_get_file_length", "OMBIX_close_file",
  "OMBIX_get_file_chunk_size", "OMBIX_file_exists", "OMBIX_stat_file", "OMBIX_delete_file",
  "OMBIX_can_open_directory", "OMBIX_create_directory", "OMBIX_directory_exists",
  "OMBIX_remove_directory"};

CHelper_libOMBIX_addon::~CHelper_libOMBIX_addon()
{
  HostLibraryBinding::Release(m_Library, m_Entries[eUnregisterMe], m_Handle, m_Context);
}

bool CHelper_libOMBIX_addon::RegisterMe(void* handle)
{
  m_Handle = handle;
  return HostLibraryBinding::Register(handle, OMBIX_LIB_GENERAL, ENTRY_NAMES, m_Entries, ENTRY_COUNT,
                                      m_Library, m_Context);
}

void CHelper_libOMBIX_addon::Log(addon_log level, const char* format, ...)
{
  // Without a bound log entry the message is dropped silently.
  if (!m_Entries[eLog] || !format)
    return;
  char buffer[LOG_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  // Text beyond LOG_BUFFER_SIZE - 1 characters is cut but still terminated; only a negative result
  // means formatting failed, and then an empty line is sent.
  int written = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (written < 0)
    buffer[0] = '\0';
  HostLibraryBinding::Entry<OMBIX_log_t>(m_Entries[eLog])(m_Handle, m_Context, level, buffer);
}
}  // namespace ADDON
