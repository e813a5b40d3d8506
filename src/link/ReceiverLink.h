#pragma once
// The calls that the device source, the FM decoder and the RDS classes make back into the
// receiver, as a table of C callbacks with the receiver as their context. The receiver fills
// one at construction with static functions of its own and hands its address to those classes
// in place of itself, so that they reach it without knowing it: the lower layers build without
// the receiver's library, and the dependency runs one way.
//
// The member functions carry the names and arguments of the receiver's own operations, so the
// callers read as if they held the receiver. A caller that is given no link (nullptr) has no
// receiver to call.

#include <string>
#include <utility>
#include <vector>

#include "ComplexType.h"

class cReceiverLink
{
public:
  using WriteDataBufferFn = void (*)(void* context, std::vector<ComplexType>& block);
  using EndDataBufferFn = void (*)(void* context);
  using AddUECPDataFrameFn = bool (*)(void* context, unsigned char* frame, unsigned int length);
  using SetChannelNameFn = bool (*)(void* context, std::string name);
  using IsDialogRegisteredFn = bool (*)(const void* context);

  cReceiverLink(void* context, WriteDataBufferFn writeDataBuffer, EndDataBufferFn endDataBuffer,
                AddUECPDataFrameFn addUecpDataFrame, SetChannelNameFn setChannelName,
                IsDialogRegisteredFn isDialogRegistered)
    : m_Context(context),
      m_WriteDataBuffer(writeDataBuffer),
      m_EndDataBuffer(endDataBuffer),
      m_AddUECPDataFrame(addUecpDataFrame),
      m_SetChannelName(setChannelName),
      m_IsDialogRegistered(isDialogRegistered)
  {
  }

  // A block of samples for the sample queue (device thread); the block is moved out.
  void WriteDataBuffer(std::vector<ComplexType>& block) { m_WriteDataBuffer(m_Context, block); }
  // The input has ended (device thread).
  void EndDataBuffer() { m_EndDataBuffer(m_Context); }
  // One UECP frame body for the UECP buffer; false when it is refused.
  bool AddUECPDataFrame(unsigned char* frame, unsigned int length)
  {
    return m_AddUECPDataFrame(m_Context, frame, length);
  }
  // Station name received over RDS (UTF-8); false when the open dialog took it.
  bool SetChannelName(std::string name) { return m_SetChannelName(m_Context, std::move(name)); }
  // Whether the channel dialog is open over the live channel (read without a lock).
  bool IsDialogRegistered() const { return m_IsDialogRegistered(m_Context); }

private:
  void* m_Context;
  WriteDataBufferFn m_WriteDataBuffer;
  EndDataBufferFn m_EndDataBuffer;
  AddUECPDataFrameFn m_AddUECPDataFrame;
  SetChannelNameFn m_SetChannelName;
  IsDialogRegisteredFn m_IsDialogRegistered;
};
