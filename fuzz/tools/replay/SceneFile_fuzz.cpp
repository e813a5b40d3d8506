// Feeds arbitrary bytes to the replay device as a scene: the bytes up to the first zero byte are
// the scene file (JSON), the rest is the content of the recordings it may name ("a.cu8" and
// "b.cf32" beside it, or any other name, which does not exist). Loading must never crash, hang
// or read out of bounds; a scene that loads is mixed at a few tunings, and its output must be
// whole bytes whatever the recordings hold.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ReplayScene.h"
#include "SceneMixer.h"

namespace
{
std::string s_Folder;

void RemoveFolder()
{
  for (const char* name : {"scene.json", "a.cu8", "b.cf32"})
    unlink((s_Folder + "/" + name).c_str());
  rmdir(s_Folder.c_str());
}

const std::string& Folder()
{
  if (s_Folder.empty())
  {
    char folder[] = "/tmp/vantrel-scene-fuzz-XXXXXX";
    if (!mkdtemp(folder))
      abort();
    s_Folder = folder;
    atexit(RemoveFolder);
  }
  return s_Folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    abort();
  if (size > 0 && fwrite(data, 1, size, file) != size)
    abort();
  fclose(file);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string& folder = Folder();
  size_t split = 0;
  while (split < size && data[split] != 0)
    ++split;
  const size_t rest = split < size ? split + 1 : size;
  WriteFile(folder + "/scene.json", data, split);
  WriteFile(folder + "/a.cu8", data + rest, size - rest);
  WriteFile(folder + "/b.cf32", data + rest, size - rest);

  std::string error;
  const std::shared_ptr<const cReplayScene> scene =
    cReplayScene::Load(folder + "/scene.json", error);
  if (!scene)
  {
    if (error.empty())
      abort();  // a refused scene always says why
    return 0;
  }
  cSceneMixer mixer(scene);
  std::vector<uint8_t> out(2 * 4096);
  for (const double centre :
       {0.0, 1e8, scene->m_Stations.empty() ? 1e8 : scene->m_Stations[0].frequency})
    for (const double rate : {1000000.0, 2400000.0})
      mixer.Generate(out.data(), out.size() / 2, centre, rate);
  return 0;
}
