// PLACEHOLDER until the device source lands: only what the receiver needs to embed a
// cRtlSdrSource by value (construction, destruction, the thread body). The device source
// task replaces this file with the real implementation.

#include "RtlSdrSource.h"

cRtlSdrSource::cRtlSdrSource(cRadioReceiver* receiver) : m_Receiver(receiver)
{
}

cRtlSdrSource::~cRtlSdrSource()
{
}

void* cRtlSdrSource::Process()
{
  return nullptr;
}
