#pragma once
// The host service library helpers and the two host paths, as globals that every layer of the
// add-on reads: the classes log, look up codecs, hand over packets and open windows through
// them. The add-on's entry points (client.cpp) create and release them; the library exports
// them under the host API's names.

#include <string>

#include "Helper_libOMBIX_addon.h"
#include "Helper_libOMBIX_codec.h"
#include "Helper_libOMBIX_guilib.h"
#include "Helper_libOMBIX_pvr.h"

#define VANTREL_EXPORT __attribute__((visibility("default")))

extern "C" {
extern VANTREL_EXPORT ADDON::CHelper_libOMBIX_addon* OMBIX;  // logging, general services
extern VANTREL_EXPORT CHelper_libOMBIX_guilib* GUI;          // windows
extern VANTREL_EXPORT CHelper_libOMBIX_codec* CODEC;         // codec look-up
extern VANTREL_EXPORT CHelper_libOMBIX_pvr* PVR;             // channel transfer, packets
extern VANTREL_EXPORT std::string g_strUserPath;             // host's user data folder
extern VANTREL_EXPORT std::string g_strClientPath;           // folder of the settings file
}
