#pragma once
// Shared by the fuzz targets: one receiver for the whole run, with its settings file in a
// folder of its own (removed at exit), and a check that stops the run on a broken invariant.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RadioReceiver.h"
#include "client.h"

inline void FuzzCheck(bool condition)
{
  if (!condition)
    abort();
}

class cFuzzReceiver
{
public:
  static cRadioReceiver& Get()
  {
    static cFuzzReceiver instance;
    return *instance.m_Receiver;
  }

  // All pending UECP bytes, removed from the receiver.
  static std::vector<uint8_t> Take()
  {
    std::vector<uint8_t> bytes;
    Get().Packets().TakeUECPData([&](const std::vector<uint8_t>& pending) {
      bytes = pending;
      return true;
    });
    return bytes;
  }

private:
  cFuzzReceiver()
  {
    char name[] = "/tmp/vantrel-fuzz-XXXXXX";
    FuzzCheck(mkdtemp(name) != nullptr);
    m_Folder = name;
    g_strClientPath = m_Folder;
    m_Receiver = std::make_unique<cRadioReceiver>();
  }
  ~cFuzzReceiver()
  {
    m_Receiver.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
  }

  std::string m_Folder;
  std::unique_ptr<cRadioReceiver> m_Receiver;
};
