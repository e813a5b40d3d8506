/*
 * Zeroes the whole record first, so the name copy, one byte short of the field, stays terminated.
 */
#include "support/ChannelRecord.h"

#include <cstring>

PVR_CHANNEL ChannelRecord(uint32_t uniqueId, const char* name, uint32_t number)
{
  PVR_CHANNEL record;
  memset(&record, 0, sizeof(record));
  record.iUniqueId = uniqueId;
  record.bIsRadio = true;
  record.iChannelNumber = number;
  strncpy(record.strChannelName, name, sizeof(record.strChannelName) - 1);
  return record;
}
