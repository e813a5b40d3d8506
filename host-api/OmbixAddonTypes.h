#pragma once
// The host's add-on interface: records, result and status codes, and log levels shared by the
// host and every add-on. Records are packed; their layout is fixed by the host.

#include <cstddef>
#include <cstdint>

// Add-on status codes returned by ADDON_Create and ADDON_GetStatus.
enum ADDON_STATUS : int32_t
{
  ADDON_STATUS_OK = 0,
  ADDON_STATUS_LOST_CONNECTION = 1,
  ADDON_STATUS_NEED_RESTART = 2,
  ADDON_STATUS_NEED_SETTINGS = 3,
  ADDON_STATUS_UNKNOWN = 4,
  ADDON_STATUS_NEED_SAVEDSETTINGS = 5,
  ADDON_STATUS_PERMANENT_FAILURE = 6
};

// PVR result codes.
enum PVR_ERROR : int32_t
{
  PVR_ERROR_NO_ERROR = 0,
  PVR_ERROR_UNKNOWN = -1,
  PVR_ERROR_NOT_IMPLEMENTED = -2,
  PVR_ERROR_SERVER_ERROR = -3,
  PVR_ERROR_SERVER_TIMEOUT = -4,
  PVR_ERROR_REJECTED = -5,
  PVR_ERROR_ALREADY_PRESENT = -6,
  PVR_ERROR_INVALID_PARAMETERS = -7,
  PVR_ERROR_RECORDING_RUNNING = -8,
  PVR_ERROR_FAILED = -9
};

namespace ADDON
{
// Log levels of the host's log call. Level 2 exists in the host but is not used here.
enum addon_log : int32_t
{
  LOG_DEBUG = 0,
  LOG_INFO = 1,
  LOG_NOTICE = 2,
  LOG_ERROR = 3
};
}  // namespace ADDON

// Opaque handle that the host passes to GetChannels and gets back with each channel entry.
struct ADDON_HANDLE_STRUCT
{
  void* callerAddress;
  void* dataAddress;
  int32_t dataIdentifier;
};
typedef ADDON_HANDLE_STRUCT* ADDON_HANDLE;

// The callback handle given to ADDON_Create and handed on to each service library's register
// entry point. Its first field is the folder under which the service libraries live.
struct OMBIX_ADDON_CALLBACKS
{
  const char* libBasePath;
  void* hostData;
};

// Properties record given to ADDON_Create (only the first two fields are read by the add-on).
struct PVR_PROPERTIES
{
  const char* strUserPath;
  const char* strClientPath;
  int32_t iEpgMaxDays;
};

// Codec record returned by value by the codec library.
enum OMBIX_CODEC_TYPE : int32_t
{
  OMBIX_CODEC_TYPE_UNKNOWN = -1,
  OMBIX_CODEC_TYPE_VIDEO = 0,
  OMBIX_CODEC_TYPE_AUDIO = 1,
  OMBIX_CODEC_TYPE_DATA = 2,
  OMBIX_CODEC_TYPE_SUBTITLE = 3,
  OMBIX_CODEC_TYPE_RDS = 4
};
typedef uint32_t ombix_codec_id_t;
struct ombix_codec_t
{
  int32_t codec_type;
  ombix_codec_id_t codec_id;
};
static_assert(sizeof(ombix_codec_t) == 8, "codec record is two 32-bit fields");

// Lifecycle entry points every add-on exports (unmangled).
extern "C" {
typedef ADDON_STATUS (*ADDON_Create_t)(void* handle, void* properties);
typedef ADDON_STATUS (*ADDON_GetStatus_t)(void);
typedef void (*ADDON_Destroy_t)(void);
typedef bool (*ADDON_HasSettings_t)(void);
typedef unsigned int (*ADDON_GetSettings_t)(void*** settings);
typedef ADDON_STATUS (*ADDON_SetSetting_t)(const char* name, const void* value);
typedef void (*ADDON_FreeSettings_t)(void);
typedef void (*ADDON_Stop_t)(void);
typedef void (*ADDON_Announce_t)(const char* flag, const char* sender, const char* message,
                                 const void* data);
}
