#pragma once
// The add-on's global state, beside the host library helpers and paths that every part of the
// add-on uses (HostGlobals.h). The globals and the C entry points (client.cpp) are the only
// names the library exports.

#include "HostGlobals.h"
#include "OmbixAddonTypes.h"
#include "OmbixPvrTypes.h"

class cRadioReceiver;

extern "C" {
extern VANTREL_EXPORT int32_t m_CurStatus;         // ADDON_STATUS value
extern VANTREL_EXPORT cRadioReceiver* m_dataProc;  // the one receiver
extern VANTREL_EXPORT bool m_bCreated;
}
