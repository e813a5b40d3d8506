#pragma once
// The add-on's global state and the host library helpers every part of the add-on uses.
// The globals and the C entry points (client.cpp) are the only names the library exports.

#include <string>

#include "Helper_libOMBIX_addon.h"
#include "Helper_libOMBIX_codec.h"
#include "Helper_libOMBIX_guilib.h"
#include "Helper_libOMBIX_pvr.h"
#include "OmbixAddonTypes.h"
#include "OmbixPvrTypes.h"

#define VANTREL_EXPORT __attribute__((visibility("default")))

class cRadioReceiver;

extern "C" {
extern VANTREL_EXPORT int32_t m_CurStatus;                   // ADDON_STATUS value
extern VANTREL_EXPORT ADDON::CHelper_libOMBIX_addon* OMBIX;  // logging, general services
extern VANTREL_EXPORT CHelper_libOMBIX_guilib* GUI;          // windows
extern VANTREL_EXPORT CHelper_libOMBIX_codec* CODEC;         // codec look-up
extern VANTREL_EXPORT CHelper_libOMBIX_pvr* PVR;             // channel transfer, packets
extern VANTREL_EXPORT std::string g_strUserPath;             // host's user data folder
extern VANTREL_EXPORT std::string g_strClientPath;           // folder of the settings file
extern VANTREL_EXPORT cRadioReceiver* m_dataProc;            // the one receiver
extern VANTREL_EXPORT bool m_bCreated;
}
