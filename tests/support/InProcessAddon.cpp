/*
 * Runs the add-on's C entry points over the lifetime of one object. The host recorder is shared
 * between instances, so it is reset, and settings are written, before ADDON_Create.
 */
#include "support/InProcessAddon.h"

#include <stdexcept>

#include "AddonLoader.h"
#include "RadioReceiver.h"
#include "client.h"

extern "C" ADDON_STATUS ADDON_Create(void* hdl, void* props);
extern "C" void ADDON_Destroy();

cInProcessAddon::cInProcessAddon(const std::string& settings)
  : m_HostLibs(VantrelHost::cAddonLoader::HostLibsFolder())
{
  Host().Reset();
  if (!settings.empty())
    m_Folder.Write(cRadioReceiver::SETTINGS_FILE_NAME, settings);
  m_Callbacks = OMBIX_ADDON_CALLBACKS{m_HostLibs.c_str(), nullptr};
  m_Properties = PVR_PROPERTIES{"", m_Folder.Path().c_str(), 0};
  m_Status = ADDON_Create(&m_Callbacks, &m_Properties);
}

cInProcessAddon::~cInProcessAddon() { ADDON_Destroy(); }

cRadioReceiver& cInProcessAddon::Receiver()
{
  // The constructor only stores the creation status, so a missing receiver first raises an error
  // here.
  if (!m_dataProc)
    throw std::runtime_error("the add-on was not created");
  return *m_dataProc;
}
