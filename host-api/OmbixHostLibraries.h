#pragma once
// Entry points of the host's four service libraries (general, GUI, codec, PVR) and the host
// window object. The add-on loads each library from
//   <base folder>/library.ombix.addon/libOMBIX_addon-arm.so
//   <base folder>/library.ombix.guilib/libOMBIX_guilib-arm.so
//   <base folder>/library.ombix.codec/libOMBIX_codec-arm.so
//   <base folder>/library.ombix.pvr/libOMBIX_pvr-arm.so
// and binds every entry point listed below by name.
//
// Every call passes the host handle (the callback record given to ADDON_Create) and the
// callback context returned by the library's register entry point first; GUI_Window_destroy
// is the one exception.

#include "OmbixAddonTypes.h"
#include "OmbixPvrTypes.h"

#define OMBIX_LIB_GENERAL "/library.ombix.addon/libOMBIX_addon-arm.so"
#define OMBIX_LIB_GUI "/library.ombix.guilib/libOMBIX_guilib-arm.so"
#define OMBIX_LIB_CODEC "/library.ombix.codec/libOMBIX_codec-arm.so"
#define OMBIX_LIB_PVR "/library.ombix.pvr/libOMBIX_pvr-arm.so"

namespace ADDON
{
// The host's window object. The add-on uses the operations at table positions 3 (Close),
// 4 (RunModal) and 26 (SetControlLabel) and fills the callback fields. With the Itanium C++
// ABI the virtual destructor occupies positions 0 and 1.
class CAddonGUIWindow
{
public:
  virtual ~CAddonGUIWindow() {}                                          // 0, 1
  virtual bool Show() = 0;                                               // 2
  virtual bool Close() = 0;                                              // 3
  virtual bool RunModal() = 0;                                           // 4
  virtual bool SetFocusId(int controlId) = 0;                            // 5
  virtual int GetFocusId() = 0;                                          // 6
  virtual bool SetCoordinateResolution(int resolution) = 0;              // 7
  virtual void SetProperty(const char* key, const char* value) = 0;      // 8
  virtual void SetPropertyInt(const char* key, int value) = 0;           // 9
  virtual void SetPropertyBool(const char* key, bool value) = 0;         // 10
  virtual void SetPropertyDouble(const char* key, double value) = 0;     // 11
  virtual const char* GetProperty(const char* key) const = 0;            // 12
  virtual int GetPropertyInt(const char* key) const = 0;                 // 13
  virtual bool GetPropertyBool(const char* key) const = 0;               // 14
  virtual double GetPropertyDouble(const char* key) const = 0;           // 15
  virtual void ClearProperties() = 0;                                    // 16
  virtual int GetListSize() = 0;                                         // 17
  virtual void ClearList() = 0;                                          // 18
  virtual void* AddStringItem(const char* name, int position) = 0;       // 19
  virtual void AddItem(void* item, int position) = 0;                    // 20
  virtual void RemoveItem(int position) = 0;                             // 21
  virtual void* GetListItem(int position) = 0;                           // 22
  virtual void SetCurrentListPosition(int position) = 0;                 // 23
  virtual int GetCurrentListPosition() = 0;                              // 24
  virtual void MarkDirtyRegion() = 0;                                    // 25
  virtual void SetControlLabel(int controlId, const char* label) = 0;    // 26

  // Callback fields, filled by the add-on after creation.
  void* m_cbhdl = nullptr;
  bool (*CBOnInit)(void* cbhdl) = nullptr;
  bool (*CBOnFocus)(void* cbhdl, int controlId) = nullptr;
  bool (*CBOnClick)(void* cbhdl, int controlId) = nullptr;
  bool (*CBOnAction)(void* cbhdl, int actionId) = nullptr;
};
}  // namespace ADDON

extern "C" {
// Entry points that the add-on binds but never calls share this type.
typedef void (*OMBIX_unused_entry_t)(void);

// Register and unregister, the same shape in all four libraries.
typedef void* (*OMBIX_register_me_t)(void* handle);
typedef void (*OMBIX_unregister_me_t)(void* handle, void* context);

// General library.
typedef void (*OMBIX_log_t)(void* handle, void* context, ADDON::addon_log level, const char* text);

// GUI library.
typedef ADDON::CAddonGUIWindow* (*GUI_Window_create_t)(void* handle, void* context,
                                                        const char* xmlFilename,
                                                        const char* defaultSkin,
                                                        bool forceFallback, bool asDialog);
typedef void (*GUI_Window_destroy_t)(ADDON::CAddonGUIWindow* window);

// Codec library.
typedef ombix_codec_t (*CODEC_get_codec_by_name_t)(void* handle, void* context,
                                                   const char* codecName);

// PVR library.
typedef void (*PVR_transfer_channel_entry_t)(void* handle, void* context,
                                             const ADDON_HANDLE transferHandle,
                                             const PVR_CHANNEL* channel);
typedef void (*PVR_trigger_channel_update_t)(void* handle, void* context);
typedef DemuxPacket* (*PVR_allocate_demux_packet_t)(void* handle, void* context, int payloadSize);
typedef void (*PVR_free_demux_packet_t)(void* handle, void* context, DemuxPacket* packet);
}
