#pragma once
// The add-on's own classes linked into the test program (not the built .so), created through
// ADDON_Create with the stand-in service libraries and a fresh client folder, so that unit
// tests reach the receiver directly (Receiver()) while logging and host calls work and are
// recorded (Host()). Destroyed with ADDON_Destroy.

#include <string>

#include "HostRecorder.h"
#include "OmbixAddonTypes.h"
#include "OmbixPvrTypes.h"
#include "support/TempFolder.h"

class cRadioReceiver;

class cInProcessAddon
{
public:
  // Creates the add-on; `settings`, when not empty, is written as the settings file first.
  explicit cInProcessAddon(const std::string& settings = std::string());
  ~cInProcessAddon();
  cInProcessAddon(const cInProcessAddon&) = delete;
  cInProcessAddon& operator=(const cInProcessAddon&) = delete;

  ADDON_STATUS Status() const { return m_Status; }
  cRadioReceiver& Receiver();
  const cTempFolder& Folder() const { return m_Folder; }
  VantrelHost::cHostRecorder& Host() { return VantrelHost::cHostRecorder::Instance(); }

private:
  cTempFolder m_Folder;
  std::string m_HostLibs;
  OMBIX_ADDON_CALLBACKS m_Callbacks;
  PVR_PROPERTIES m_Properties;
  ADDON_STATUS m_Status;
};
