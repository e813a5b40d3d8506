#pragma once
// One stored channel of the channel list.

#include <cstdint>
#include <string>

struct FMRadioChannel
{
  int32_t iUniqueId = 0;    // identity towards the host; never 0 for a stored channel
  float fFrequency = 0.0f;  // carrier frequency in Hz
  std::string strName;      // display name; empty or "-" means a generated name is shown
  std::string strIconPath;  // icon path or URL handed to the host; may be empty
};
