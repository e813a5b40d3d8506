#pragma once
// The host side of the add-on, as a small library for tests, the demo and the command-line
// host: loads the add-on library, takes its PVR function table, builds the records the host
// hands to ADDON_Create (callback record whose first field is the service-library folder,
// and the properties record with user and client path), creates and destroys the add-on, and
// gives access to what the stand-in service libraries recorded (cHostRecorder).
//
//   VantrelHost::cAddonLoader addon;                 // dlopen()s the built pvr.vantrel.so
//   addon.Create("/tmp/client");                      // status 0 on success
//   std::vector<PVR_CHANNEL> list = addon.ListChannels();
//   addon.Pvr().DeleteChannel(list[0]);               // any entry of the function table
//   addon.Host().HasLog(0, "Creating Vantrel PVR-Addon");
//   addon.Host().SetCodecUnknown("rds");              // fault switches, see cHostRecorder
//   addon.RunChannelDialog(channel, true, {sWindowStep::Click(34), sWindowStep::Click(5)});
//   addon.Host().Label(33);                           // "87.6 MHz"
//
// Fault folders: SetHostLibsFolder(LackingFolder(eLibraryPvr)) before Create makes the PVR
// library lack one entry point; MissingFolder(...) leaves one library out.

#include <functional>
#include <string>
#include <vector>

#include "HostRecorder.h"
#include "OmbixAddonTypes.h"
#include "OmbixPvrTypes.h"

namespace VantrelHost
{
class cAddonLoader
{
public:
  // The add-on and the folders of the stand-in service libraries, where the running program
  // finds them (InstallLayout.h).
  static std::string DefaultAddonPath();
  static std::string HostLibsFolder();
  static std::string LackingFolder(eLibrary library);
  static std::string MissingFolder(eLibrary library);
  // The entry point the library in LackingFolder(library) does not have.
  static const char* LackingEntry(eLibrary library);

  // Loads the add-on (RTLD_NOW | RTLD_LOCAL) and fills the function table from get_addon.
  // Clears the host recorder, so each loader starts with an empty record.
  explicit cAddonLoader(const std::string& addonPath = DefaultAddonPath());
  // Destroys the add-on when this loader created it, then unloads it.
  ~cAddonLoader();
  cAddonLoader(const cAddonLoader&) = delete;
  cAddonLoader& operator=(const cAddonLoader&) = delete;

  bool IsLoaded() const { return m_Library != nullptr; }
  const std::string& LoadError() const { return m_LoadError; }

  // Service-library folder put into the callback record (default HostLibsFolder()).
  void SetHostLibsFolder(const std::string& folder);

  // ADDON_Create with the loader's callback record and a properties record holding the paths.
  ADDON_STATUS Create(const std::string& clientPath, const std::string& userPath = "");
  // ADDON_Create with records of the caller's choice (null pointers included).
  ADDON_STATUS CreateWith(void* handle, void* properties);
  void Destroy();
  ADDON_STATUS Status() const;
  // ADDON_SetSetting with a number, as a media center hands over a numeric setting.
  ADDON_STATUS SetSetting(const char* name, int value);
  bool IsCreated() const { return m_Created; }

  OMBIX_ADDON_CALLBACKS& Callbacks() { return m_Callbacks; }
  PVR_PROPERTIES& Properties() { return m_Properties; }

  // The function table the add-on filled (all slots null when loading failed).
  const PVRClient& Pvr() const { return m_Table; }
  // Any exported name of the add-on, or null.
  void* Symbol(const char* name) const;
  template <typename T>
  T Function(const char* name) const
  {
    return reinterpret_cast<T>(Symbol(name));
  }
  template <typename T>
  T* Global(const char* name) const
  {
    return static_cast<T*>(Symbol(name));
  }

  // GetChannels(handle, radio) through the table; returns the entries the add-on transferred
  // with this call's handle, in order. `result` receives the add-on's result code.
  std::vector<PVR_CHANNEL> ListChannels(PVR_ERROR* result = nullptr, bool radio = true);
  // The same, each entry handed to `visit` as it is transferred and kept nowhere else.
  PVR_ERROR VisitChannels(const std::function<void(const PVR_CHANNEL&)>& visit, bool radio = true);

  // The add-on's channel dialog (OpenDialogChannelAdd, or OpenDialogChannelSettings for
  // `addMode` false) with the window playing `script`; returns the add-on's result. The
  // window's labels and events are then in Host() (Label, LabelHistory, WindowEvents).
  PVR_ERROR RunChannelDialog(const PVR_CHANNEL& channel, bool addMode,
                             std::vector<sWindowStep> script);

  cHostRecorder& Host() { return cHostRecorder::Instance(); }

private:
  void* m_Library = nullptr;
  std::string m_LoadError;
  PVRClient m_Table;
  std::string m_HostLibsFolder;
  std::string m_ClientPath;
  std::string m_UserPath;
  OMBIX_ADDON_CALLBACKS m_Callbacks;
  PVR_PROPERTIES m_Properties;
  ADDON_HANDLE_STRUCT m_TransferHandle;
  bool m_Created = false;
};
}  // namespace VantrelHost
