#pragma once
// The demo's scene: three generated stations for the replay device, kept in a cache folder and
// made again only when missing or incomplete.
//   - a stereo station with RDS (PS, PTY, RadioText, clock), 1 kHz on the left, 2.5 kHz on the
//     right;
//   - a mono station with RDS, 440 Hz on both channels;
//   - a weak stereo station with RDS at a low carrier-to-noise ratio.
// Each recording lasts a few seconds; the replay loops it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VantrelFm
{
struct sDemoStation
{
  std::string key;  // file name stem ("stereo")
  std::string title;
  uint32_t frequencyHz = 0;
  bool stereo = true;
  double leftToneHz = 0.0;
  double rightToneHz = 0.0;  // equal to the left tone for a mono station
  double toneAmplitude = 0.0;
  uint16_t pi = 0;
  std::string ps;  // 8 characters as sent
  int pty = 0;
  std::string radioText;
  bool clock = false;
  double cnrDb = 0.0;        // +inf: no noise added
  double seconds = 0.0;      // length of the recording
  double playSeconds = 0.0;  // how long the demo plays it
};

class cDemoScene
{
public:
  static const std::vector<sDemoStation>& Stations();
  // ~/.cache/vantrel-fm/demo ($XDG_CACHE_HOME/vantrel-fm/demo); empty without a home.
  static std::string DefaultFolder();

  explicit cDemoScene(const std::string& folder);

  const std::string& Folder() const { return m_Folder; }
  std::string SceneFile() const;
  std::string RecordingFile(const sDemoStation& station) const;

  // The scene file and every recording of the full length are there.
  bool IsComplete() const;
  // Generates the recordings (in parallel) and writes the scene file last, so that an
  // interrupted run leaves no scene behind. `progress` gets the fraction done (0..1) from the
  // calling thread; `stop` is asked now and then and ends the work early (false, no scene).
  bool Generate(const std::function<void(double)>& progress, const std::function<bool()>& stop,
                std::string& error);

private:
  std::string m_Folder;
};
}  // namespace VantrelFm
