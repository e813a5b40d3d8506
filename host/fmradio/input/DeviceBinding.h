#pragma once
// Which librtlsdr the add-on talks to. By default the real library, found by the dynamic
// linker when the add-on is loaded. With a scene, the replay device (the stand-in librtlsdr.so.0
// beside this program) is loaded first with RTLD_GLOBAL, so that the add-on's need for the soname
// librtlsdr.so.0 is met by the library already in the process; the scene is then loaded into
// it. CheckAddonBinding, called once the add-on is loaded, makes sure that exactly one librtlsdr
// is in the process and, with a scene, that it is the replay. (A replay device that comes in
// through LD_LIBRARY_PATH without a scene is accepted: it plays the scene named by VANTREL_SCENE.)

#include <string>

namespace VantrelFm
{
class cDeviceBinding
{
public:
  cDeviceBinding() = default;
  ~cDeviceBinding();  // releases the replay library (after the add-on has gone)
  cDeviceBinding(const cDeviceBinding&) = delete;
  cDeviceBinding& operator=(const cDeviceBinding&) = delete;

  // The replay library beside this program (InstallLayout.h); VANTREL_REPLAY_LIBRARY in the
  // environment overrides it.
  static std::string ReplayLibraryPath();

  // Loads the replay device and the scene; `speed` < 0 keeps the scene's own pacing. Must run
  // before the add-on is loaded. False with the reason in `error`.
  bool UseReplay(const std::string& sceneFile, double speed, std::string& error);
  bool UsesReplay() const { return m_Replay != nullptr; }

  // After loading the add-on: true when the librtlsdr in the process is the chosen one.
  bool CheckAddonBinding(std::string& error) const;

private:
  void* m_Replay = nullptr;
  std::string m_ReplayPath;
};
}  // namespace VantrelFm
