#pragma once
// The host's record of a radio channel as the add-on receives it: all zero but the unique id,
// the channel number and the name (cut to the field, always terminated).

#include <cstdint>

#include "OmbixPvrTypes.h"

PVR_CHANNEL ChannelRecord(uint32_t uniqueId, const char* name = "", uint32_t number = 0);
