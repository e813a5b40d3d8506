#include "AddonLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "InstallLayout.h"

namespace VantrelHost
{
std::string cAddonLoader::DefaultAddonPath() { return cInstallLayout::AddonFile(); }

std::string cAddonLoader::HostLibsFolder() { return cInstallLayout::HostLibsFolder(); }

std::string cAddonLoader::LackingFolder(eLibrary library)
{
  // The suffix goes straight onto the path with no slash added, so each library gets a folder name
  // of its own.
  return HostLibsFolder() + "-lacking-" + LibraryName(library);
}

std::string cAddonLoader::MissingFolder(eLibrary library)
{
  return HostLibsFolder() + "-missing-" + LibraryName(library);
}

const char* cAddonLoader::LackingEntry(eLibrary library)
{
  switch (library)
  {
    case eLibraryGeneral:
      return "OMBIX_get_setting";
    case eLibraryGui:
      return "GUI_dialog_select";
    case eLibraryCodec:
      return "CODEC_get_codec_by_name";
    case eLibraryPvr:
      return "PVR_transfer_epg_entry";
    default:
      return "";
  }
}

cAddonLoader::cAddonLoader(const std::string& addonPath)
  : m_HostLibsFolder(HostLibsFolder())
{
  // The zeroed table matters after a failed load: VisitChannels and RunChannelDialog find null
  // entries and return PVR_ERROR_FAILED instead of calling through them.
  memset(&m_Table, 0, sizeof(m_Table));
  memset(&m_Callbacks, 0, sizeof(m_Callbacks));
  memset(&m_Properties, 0, sizeof(m_Properties));
  memset(&m_TransferHandle, 0, sizeof(m_TransferHandle));
  m_TransferHandle.callerAddress = this;
  Host().Reset();
  // The host takes the add-on's resources (its window file) from the add-on's folder.
  const size_t slash = addonPath.find_last_of('/');
  // "/opt/x/addon.so" gives "/opt/x"; a bare file name gives the current folder.
  Host().SetAddonFolder(slash == std::string::npos ? "." : addonPath.substr(0, slash));

  // RTLD_NOW resolves the functions the library needs at once, so a lacking one fails here with a
  // message and not at its first call. RTLD_LOCAL keeps its symbols from libraries loaded later.
  m_Library = dlopen(addonPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_Library)
  {
    const char* error = dlerror();
    m_LoadError = error ? error : "cannot load the add-on";
    return;
  }
  get_addon_t getAddon = Function<get_addon_t>("get_addon");
  if (!getAddon)
  {
    m_LoadError = "the add-on has no get_addon";
    return;
  }
  getAddon(&m_Table);
}

cAddonLoader::~cAddonLoader()
{
  // Must come before dlclose, since the code of ADDON_Destroy is in the library.
  if (m_Created)
    Destroy();
  if (m_Library)
    dlclose(m_Library);
}

// Call this before Create, which hands the add-on a pointer into this string.
void cAddonLoader::SetHostLibsFolder(const std::string& folder) { m_HostLibsFolder = folder; }

ADDON_STATUS cAddonLoader::Create(const std::string& clientPath, const std::string& userPath)
{
  // Kept in members because the structures below hold only c_str() pointers, which must stay valid
  // after this call returns.
  m_ClientPath = clientPath;
  m_UserPath = userPath;
  m_Callbacks.libBasePath = m_HostLibsFolder.c_str();
  m_Callbacks.hostData = this;
  m_Properties.strUserPath = m_UserPath.c_str();
  m_Properties.strClientPath = m_ClientPath.c_str();
  m_Properties.iEpgMaxDays = 0;
  return CreateWith(&m_Callbacks, &m_Properties);
}

ADDON_STATUS cAddonLoader::CreateWith(void* handle, void* properties)
{
  ADDON_Create_t create = Function<ADDON_Create_t>("ADDON_Create");
  if (!create)
    return ADDON_STATUS_UNKNOWN;
  ADDON_STATUS status = create(handle, properties);
  // With any other status the destructor does not call ADDON_Destroy.
  m_Created = status == ADDON_STATUS_OK;
  return status;
}

void cAddonLoader::Destroy()
{
  ADDON_Destroy_t destroy = Function<ADDON_Destroy_t>("ADDON_Destroy");
  if (destroy)
    destroy();
  m_Created = false;
}

ADDON_STATUS cAddonLoader::Status() const
{
  ADDON_GetStatus_t status = Function<ADDON_GetStatus_t>("ADDON_GetStatus");
  return status ? status() : ADDON_STATUS_UNKNOWN;
}

ADDON_STATUS cAddonLoader::SetSetting(const char* name, int value)
{
  auto set = Function<ADDON_STATUS (*)(const char*, const void*)>("ADDON_SetSetting");
  return set ? set(name, &value) : ADDON_STATUS_UNKNOWN;
}

void* cAddonLoader::Symbol(const char* name) const
{
  if (!m_Library)
    return nullptr;
  return dlsym(m_Library, name);
}

std::vector<PVR_CHANNEL> cAddonLoader::ListChannels(PVR_ERROR* result, bool radio)
{
  std::vector<PVR_CHANNEL> channels;
  if (m_Table.GetChannelsAmount)
    channels.reserve(static_cast<size_t>(std::max(0, m_Table.GetChannelsAmount())));
  const PVR_ERROR error =
    VisitChannels([&](const PVR_CHANNEL& channel) { channels.push_back(channel); }, radio);
  if (result)
    *result = error;
  return channels;
}

PVR_ERROR cAddonLoader::VisitChannels(const std::function<void(const PVR_CHANNEL&)>& visit,
                                      bool radio)
{
  if (!m_Table.GetChannels)
    return PVR_ERROR_FAILED;
  Host().SetChannelSink([&](const ADDON_HANDLE_STRUCT* handle, const PVR_CHANNEL& channel) {
    // A channel sent with a handle other than the one passed to GetChannels is refused and never
    // reaches the visitor.
    if (handle != &m_TransferHandle)
      return false;
    visit(channel);
    return true;
  });
  const PVR_ERROR error = m_Table.GetChannels(&m_TransferHandle, radio);
  // The sink refers to this call's local arguments, so it must be gone before the function
  // returns.
  Host().SetChannelSink(nullptr);
  return error;
}

PVR_ERROR cAddonLoader::RunChannelDialog(const PVR_CHANNEL& channel, bool addMode,
                                         std::vector<sWindowStep> script)
{
  auto open = addMode ? m_Table.OpenDialogChannelAdd : m_Table.OpenDialogChannelSettings;
  if (!open)
    return PVR_ERROR_FAILED;
  // Put in place before the dialog opens, so that the steps are there for its window; a dialog the
  // add-on does not offer leaves the host's script untouched.
  Host().SetWindowScript(std::move(script));
  return open(channel);
}
}  // namespace VantrelHost
