// Stand-in for the host's GUI service library: registration and window creation.

#include "StandInEntry.h"

using VantrelHost::cHostRecorder;

// The variant built with VANTREL_LACKING_ENTRY lacks "GUI_dialog_select".

STANDIN_EXPORT void* GUI_register_me(void* handle)
{
  // A null result stands for a refused registration and is handed to the add-on as it is.
  return cHostRecorder::Instance().Register(VantrelHost::eLibraryGui, handle);
}

// Takes the context given out by GUI_register_me, together with the same handle, so the recorder
// receives both halves of the pair.
STANDIN_EXPORT void GUI_unregister_me(void* handle, void* context)
{
  cHostRecorder::Instance().Unregister(VantrelHost::eLibraryGui, handle, context);
}

// The add-on gets a pointer to the abstract window type and works through its virtual functions
// and callback fields, so it never needs the concrete class. Handle and context are not looked at,
// which means a refused registration does not by itself stop a window from being created here.
STANDIN_EXPORT ADDON::CAddonGUIWindow* GUI_Window_create(void* /*handle*/, void* /*context*/,
                                                         const char* xmlFilename,
                                                         const char* defaultSkin,
                                                         bool forceFallback, bool asDialog)
{
  // All four creation arguments are forwarded unchanged, so any decision based on the file name,
  // skin or flags is left to the recorder.
  return cHostRecorder::Instance().WindowCreate(xmlFilename, defaultSkin, forceFallback, asDialog);
}

// Unlike the other working entries of this library, this one receives neither handle nor context:
// the window pointer alone has to identify what is destroyed.
STANDIN_EXPORT void GUI_Window_destroy(ADDON::CAddonGUIWindow* window)
{
  // The window goes back to the recorder that handed it out; the add-on does not delete it itself.
  // It must not be used after this call.
  cHostRecorder::Instance().WindowDestroy(window);
}

// These two are as empty as the rest of the list: GUI_lock takes no lock, so code between it and
// GUI_unlock gets no exclusion from other threads.
STANDIN_UNUSED_ENTRY(GUI_lock)
STANDIN_UNUSED_ENTRY(GUI_unlock)
STANDIN_UNUSED_ENTRY(GUI_get_screen_height)
STANDIN_UNUSED_ENTRY(GUI_get_screen_width)
STANDIN_UNUSED_ENTRY(GUI_get_video_resolution)
STANDIN_UNUSED_ENTRY(GUI_control_get_spin)
STANDIN_UNUSED_ENTRY(GUI_control_release_spin)
STANDIN_UNUSED_ENTRY(GUI_control_get_radiobutton)
STANDIN_UNUSED_ENTRY(GUI_control_release_radiobutton)
STANDIN_UNUSED_ENTRY(GUI_control_get_progress)
STANDIN_UNUSED_ENTRY(GUI_control_release_progress)
STANDIN_UNUSED_ENTRY(GUI_ListItem_create)
STANDIN_UNUSED_ENTRY(GUI_ListItem_destroy)
STANDIN_UNUSED_ENTRY(GUI_control_get_rendering)
STANDIN_UNUSED_ENTRY(GUI_control_release_rendering)
STANDIN_UNUSED_ENTRY(GUI_control_get_slider)
STANDIN_UNUSED_ENTRY(GUI_control_release_slider)
STANDIN_UNUSED_ENTRY(GUI_control_get_settings_slider)
STANDIN_UNUSED_ENTRY(GUI_control_release_settings_slider)
STANDIN_UNUSED_ENTRY(GUI_dialog_keyboard_show_and_get_input_with_head)
STANDIN_UNUSED_ENTRY(GUI_dialog_keyboard_show_and_get_input)
STANDIN_UNUSED_ENTRY(GUI_dialog_keyboard_show_and_get_new_password_with_head)
STANDIN_UNUSED_ENTRY(GUI_dialog_keyboard_show_and_get_new_password)
STANDIN_UNUSED_ENTRY(GUI_dialog_keyboard_show_and_verify_new_password_with_head)
STANDIN_UNUSED_ENTRY(GUI_dialog_keyboard_show_and_verify_new_password)
STANDIN_UNUSED_ENTRY(GUI_dialog_keyboard_show_and_verify_password)
STANDIN_UNUSED_ENTRY(GUI_dialog_keyboard_show_and_get_filter)
STANDIN_UNUSED_ENTRY(GUI_dialog_keyboard_send_text_to_active_keyboard)
STANDIN_UNUSED_ENTRY(GUI_dialog_keyboard_is_activated)
STANDIN_UNUSED_ENTRY(GUI_dialog_numeric_show_and_verify_new_password)
STANDIN_UNUSED_ENTRY(GUI_dialog_numeric_show_and_verify_password)
STANDIN_UNUSED_ENTRY(GUI_dialog_numeric_show_and_verify_input)
STANDIN_UNUSED_ENTRY(GUI_dialog_numeric_show_and_get_time)
STANDIN_UNUSED_ENTRY(GUI_dialog_numeric_show_and_get_date)
STANDIN_UNUSED_ENTRY(GUI_dialog_numeric_show_and_get_ipaddress)
STANDIN_UNUSED_ENTRY(GUI_dialog_numeric_show_and_get_number)
STANDIN_UNUSED_ENTRY(GUI_dialog_numeric_show_and_get_seconds)
STANDIN_UNUSED_ENTRY(GUI_dialog_filebrowser_show_and_get_file)
STANDIN_UNUSED_ENTRY(GUI_dialog_ok_show_and_get_input_single_text)
STANDIN_UNUSED_ENTRY(GUI_dialog_ok_show_and_get_input_line_text)
STANDIN_UNUSED_ENTRY(GUI_dialog_yesno_show_and_get_input_singletext)
STANDIN_UNUSED_ENTRY(GUI_dialog_yesno_show_and_get_input_linetext)
STANDIN_UNUSED_ENTRY(GUI_dialog_yesno_show_and_get_input_linebuttontext)
STANDIN_UNUSED_ENTRY(GUI_dialog_text_viewer)
#ifndef VANTREL_LACKING_ENTRY
STANDIN_UNUSED_ENTRY(GUI_dialog_select)
#endif
