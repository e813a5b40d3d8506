#pragma once
// A real receiver (its settings file in a fresh temporary folder) whose UECP buffer is drained
// through the host-side parser into station information: what the host's RDS consumer would
// see of the frames the add-on produced.

#include <memory>
#include <string>
#include <vector>

#include "UecpParser.h"
#include "UecpStationInfo.h"

class cRadioReceiver;
class cReceiverLink;

class cUecpCapture
{
public:
  cUecpCapture();
  ~cUecpCapture();

  cRadioReceiver* Receiver() { return m_Receiver.get(); }
  // The receiver's calls, for the decoder or RDS chain under test.
  cReceiverLink* Link();
  // Moves the receiver's pending UECP bytes through the parser; returns the frames taken.
  size_t Drain();

  const RdsStationInfo& Info() const { return m_Info.Info(); }
  const std::vector<UecpFrame>& Frames() const { return m_Frames; }
  const cUecpParser& Parser() const { return m_Parser; }
  // Element codes of every frame so far, in order.
  std::vector<uint8_t> ElementCodes() const;

private:
  std::string m_Folder;
  std::unique_ptr<cRadioReceiver> m_Receiver;
  cUecpParser m_Parser;
  cUecpStationInfo m_Info;
  std::vector<UecpFrame> m_Frames;
};
