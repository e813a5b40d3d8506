#pragma once
// A group decoder feeding a real receiver (settings file in a fresh temporary client folder),
// with the receiver's pending UECP bytes taken and parsed back into frames.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RDSGroupDecoder.h"
#include "RadioReceiver.h"
#include "UecpParser.h"
#include "support/TempFolder.h"

class cRdsDecoderHarness
{
public:
  cRdsDecoderHarness();
  virtual ~cRdsDecoderHarness();

  // Block B of a group: type code 0-15, version 'A' or 'B', TP, PTY and the five type bits.
  static uint16_t BlockB(int type, char version, int pty, int bits, bool tp = false);

  void Group(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  // All pending UECP bytes, removed from the receiver.
  std::vector<uint8_t> TakeBytes();
  // The pending bytes as frames. Fails the test when the bytes are not an exact sequence of
  // frames with valid length bytes and CRCs.
  std::vector<UecpFrame> TakeFrames();
  // Just the messages (element code and data) of TakeFrames.
  std::vector<std::vector<uint8_t>> TakeMessages();

  cRadioReceiver& Receiver() { return *m_Receiver; }
  cRDSGroupDecoder& Decoder() { return *m_Decoder; }

private:
  cTempFolder m_Folder;
  std::unique_ptr<cRadioReceiver> m_Receiver;
  std::unique_ptr<cRDSGroupDecoder> m_Decoder;
};
