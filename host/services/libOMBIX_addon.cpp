// Stand-in for the host's general service library: registration and the log.

#include "StandInEntry.h"

using VantrelHost::cHostRecorder;

// The variant built with VANTREL_LACKING_ENTRY lacks "OMBIX_get_setting".

STANDIN_EXPORT void* OMBIX_register_me(void* handle)
{
  // The tag tells the recorder which of the four libraries is meant; the other three make the same
  // call with their own tag.
  return cHostRecorder::Instance().Register(VantrelHost::eLibraryGeneral, handle);
}

// Both the handle and the context that registration returned are passed on unchanged.
STANDIN_EXPORT void OMBIX_unregister_me(void* handle, void* context)
{
  cHostRecorder::Instance().Unregister(VantrelHost::eLibraryGeneral, handle, context);
}

// Handle and context are ignored, so a line is logged whether or not the add-on has registered.
// The text arrives already formatted, without further arguments.
STANDIN_EXPORT void OMBIX_log(void* /*handle*/, void* /*context*/, ADDON::addon_log level,
                              const char* text)
{
  cHostRecorder::Instance().Log(level, text);
}

#ifndef VANTREL_LACKING_ENTRY
// The macro's extern "C" linkage exports the plain name, which is all a look-up by name needs. Its
// body takes no arguments and returns nothing, so an entry whose result the add-on starts to read
// needs a real definition instead.
STANDIN_UNUSED_ENTRY(OMBIX_get_setting)
#endif
STANDIN_UNUSED_ENTRY(OMBIX_queue_notification)
STANDIN_UNUSED_ENTRY(OMBIX_wake_on_lan)
STANDIN_UNUSED_ENTRY(OMBIX_unknown_to_utf8)
STANDIN_UNUSED_ENTRY(OMBIX_get_localized_string)
STANDIN_UNUSED_ENTRY(OMBIX_get_dvd_menu_language)
STANDIN_UNUSED_ENTRY(OMBIX_free_string)
STANDIN_UNUSED_ENTRY(OMBIX_open_file)
STANDIN_UNUSED_ENTRY(OMBIX_open_file_for_write)
STANDIN_UNUSED_ENTRY(OMBIX_read_file)
STANDIN_UNUSED_ENTRY(OMBIX_read_file_string)
STANDIN_UNUSED_ENTRY(OMBIX_write_file)
STANDIN_UNUSED_ENTRY(OMBIX_flush_file)
STANDIN_UNUSED_ENTRY(OMBIX_seek_file)
STANDIN_UNUSED_ENTRY(OMBIX_truncate_file)
STANDIN_UNUSED_ENTRY(OMBIX_get_file_position)
STANDIN_UNUSED_ENTRY(OMBIX_get_file_length)
STANDIN_UNUSED_ENTRY(OMBIX_close_file)
STANDIN_UNUSED_ENTRY(OMBIX_get_file_chunk_size)
STANDIN_UNUSED_ENTRY(OMBIX_file_exists)
STANDIN_UNUSED_ENTRY(OMBIX_stat_file)
STANDIN_UNUSED_ENTRY(OMBIX_delete_file)
STANDIN_UNUSED_ENTRY(OMBIX_can_open_directory)
STANDIN_UNUSED_ENTRY(OMBIX_create_directory)
STANDIN_UNUSED_ENTRY(OMBIX_directory_exists)
STANDIN_UNUSED_ENTRY(OMBIX_remove_directory)
