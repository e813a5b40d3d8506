// Feeds arbitrary bytes to the receiver as its settings file: loading must never crash, hang
// or read out of bounds, whatever the file holds.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RadioReceiver.h"
#include "client.h"

namespace
{
void RemoveFolder()
{
  unlink((g_strClientPath + "/" + cRadioReceiver::SETTINGS_FILE_NAME).c_str());
  rmdir(g_strClientPath.c_str());
}

cRadioReceiver* Receiver()
{
  static cRadioReceiver* receiver = [] {
    char folder[] = "/tmp/vantrel-fuzz-XXXXXX";
    if (!mkdtemp(folder))
      abort();
    g_strClientPath = folder;
    atexit(RemoveFolder);
    return new cRadioReceiver;  // writes the initial file once
  }();
  return receiver;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  cRadioReceiver* receiver = Receiver();
  const std::string path = receiver->GetSettingsFile();
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    return 0;
  fwrite(data, 1, size, file);
  fclose(file);
  // Without creation nothing is written or moved: only reading is exercised.
  receiver->LoadChannelData(false);
  receiver->GetChannelsAmount();
  return 0;
}
