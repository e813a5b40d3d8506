// The host service library helpers and the host paths; null and empty until the add-on is
// created.

#include "HostGlobals.h"

extern "C" {
ADDON::CHelper_libOMBIX_addon* OMBIX = nullptr;
CHelper_libOMBIX_guilib* GUI = nullptr;
CHelper_libOMBIX_codec* CODEC = nullptr;
CHelper_libOMBIX_pvr* PVR = nullptr;
std::string g_strUserPath;
std::string g_strClientPath;
}
