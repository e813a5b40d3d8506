// Stand-in for the host's codec service library: registration and codec look-up.

#include "StandInEntry.h"

using VantrelHost::cHostRecorder;

// The variant built with VANTREL_LACKING_ENTRY lacks "CODEC_get_codec_by_name".

STANDIN_EXPORT void* CODEC_register_me(void* handle)
{
  return cHostRecorder::Instance().Register(VantrelHost::eLibraryCodec, handle);
}

STANDIN_EXPORT void CODEC_unregister_me(void* handle, void* context)
{
  cHostRecorder::Instance().Unregister(VantrelHost::eLibraryCodec, handle, context);
}

#ifndef VANTREL_LACKING_ENTRY
STANDIN_EXPORT ombix_codec_t CODEC_get_codec_by_name(void* /*handle*/, void* /*context*/,
                                                     const char* codecName)
{
  return cHostRecorder::Instance().GetCodecByName(codecName);
}
#endif
