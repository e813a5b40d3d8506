#pragma once
// A folder of this run alone under $TMPDIR (or /tmp), removed with its content when the object
// goes: the settings folder of a decode, the channel a scan listens from.

#include <string>

namespace VantrelFm
{
class cRunFolder
{
public:
  cRunFolder() = default;
  ~cRunFolder();  // removes the folder and its content
  cRunFolder(const cRunFolder&) = delete;
  cRunFolder& operator=(const cRunFolder&) = delete;

  // Makes the folder, named "<prefix>-" and a random part; false with the reason.
  bool Create(const std::string& prefix, std::string& error);
  const std::string& Path() const { return m_Path; }

private:
  std::string m_Path;
};
}  // namespace VantrelFm
