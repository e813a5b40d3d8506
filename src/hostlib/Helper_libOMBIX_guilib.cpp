/*
 * Creates and destroys the host's window objects through function pointers that the binding finds
 * by name. RegisterMe has to run first; until then creation yields null and destruction does
 * nothing. Although the name table covers the host's whole list of dialogs and controls given
 * here, only the two window entries are called.
 */
#include "Helper_libOMBIX_guilib.h"

namespace
{
// Positions in ENTRY_NAMES, counted from 0. Seven names, from GUI_register_me to
// GUI_get_video_resolution, stand before GUI_Window_create, which gives 7, and GUI_Window_destroy
// follows with 8. A name added ahead of them shifts both, and a stale number would call a
// different host function through the wrong pointer type.
enum eEntry
{
  eWindowCreate = 7,
  eWindowDestroy = 8
};
}  // namespace

// The order matters only in that the indices above have to match it. The array has static storage,
// so the pointer given to m_Binding stays valid for the helper's whole life.
const char* const CHelper_libOMBIX_guilib::ENTRY_NAMES[ENTRY_COUNT] = {
  "GUI_register_me",
  "GUI_unregister_me",
  "GUI_lock",
  "GUI_unlock",
  "GUI_get_screen_height",
  "GUI_get_screen_width",
  "GUI_get_video_resolution",
  "GUI_Window_create",
  "GUI_Window_destroy",
  "GUI_control_get_spin",
  "GUI_control_release_spin",
  "GUI_control_get_radiobutton",
  "GUI_control_release_radiobutton",
  "GUI_control_get_progress",
  "GUI_control_release_progress",
  "GUI_ListItem_create",
  "GUI_ListItem_destroy",
  "GUI_control_get_rendering",
  "GUI_control_release_rendering",
  "GUI_control_get_slider",
  "GUI_control_release_slider",
  "GUI_control_get_settings_slider",
  "GUI_control_release_settings_slider",
  "GUI_dialog_keyboard_show_and_get_input_with_head",
  "GUI_dialog_keyboard_show_and_get_input",
  "GUI_dialog_keyboard_show_and_get_new_password_with_head",
  "GUI_dialog_keyboard_show_and_get_new_password",
  "GUI_dialog_keyboard_show_and_verify_new_password_with_head",
  "GUI_dialog_keyboard_show_and_verify_new_password",
  "GUI_dialog_keyboard_show_and_verify_password",
  "GUI_dialog_keyboard_show_and_get_filter",
  "GUI_dialog_keyboard_send_text_to_active_keyboard",
  "GUI_dialog_keyboard_is_activated",
  "GUI_dialog_numeric_show_and_verify_new_password",
  "GUI_dialog_numeric_show_and_verify_password",
  "GUI_dialog_numeric_show_and_verify_input",
  "GUI_dialog_numeric_show_and_get_time",
  "GUI_dialog_numeric_show_and_get_date",
  "GUI_dialog_numeric_show_and_get_ipaddress",
  "GUI_dialog_numeric_show_and_get_number",
  "GUI_dialog_numeric_show_and_get_seconds",
  "GUI_dialog_filebrowser_show_and_get_file",
  "GUI_dialog_ok_show_and_get_input_single_text",
  "GUI_dialog_ok_show_and_get_input_line_text",
  "GUI_dialog_yesno_show_and_get_input_singletext",
  "GUI_dialog_yesno_show_and_get_input_linetext",
  "GUI_dialog_yesno_show_and_get_input_linebuttontext",
  "GUI_dialog_text_viewer",
  "GUI_dialog_select"};

CHelper_libOMBIX_guilib::CHelper_libOMBIX_guilib()
  : m_Binding(OMBIX_LIB_GUI, ENTRY_NAMES, ENTRY_COUNT)
{
}

CHelper_libOMBIX_guilib::~CHelper_libOMBIX_guilib() = default;

bool CHelper_libOMBIX_guilib::RegisterMe(void* handle) { return m_Binding.Register(handle); }

ADDON::CAddonGUIWindow* CHelper_libOMBIX_guilib::Window_create(const char* xmlFilename,
                                                               const char* defaultSkin,
                                                               bool forceFallback, bool asDialog)
{
  auto entry = m_Binding.Entry<GUI_Window_create_t>(eWindowCreate);
  // The caller has to test for null, which stands both for an unbound entry and for a host that
  // returned no window.
  if (!entry)
    return nullptr;
  return entry(m_Binding.Handle(), m_Binding.Context(), xmlFilename, defaultSkin, forceFallback,
               asDialog);
}

void CHelper_libOMBIX_guilib::Window_destroy(ADDON::CAddonGUIWindow* window)
{
  // With no entry bound the window is left as it is.
  if (auto entry = m_Binding.Entry<GUI_Window_destroy_t>(eWindowDestroy))
    entry(window);
}
