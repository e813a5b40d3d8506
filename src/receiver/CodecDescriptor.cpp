/*
 * Stores a look-up result; a null name becomes empty text.
 */
#include "CodecDescriptor.h"

CodecDescriptor::CodecDescriptor(ombix_codec_t codec, const char* name)
  : m_Codec(codec),
    m_Name(name ? name : "")
{
}
