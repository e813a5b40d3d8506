#pragma once
// A folder of one run alone (under $TMPDIR, or /tmp), removed with its content when the object
// goes: the settings of an add-on that must not touch the user's channel list.

#include <string>

namespace VantrelFm
{
class cRunFolder
{
public:
  cRunFolder() = default;
  ~cRunFolder();
  cRunFolder(const cRunFolder&) = delete;
  cRunFolder& operator=(const cRunFolder&) = delete;

  // Creates the folder; `purpose` names it ("fmradio-<purpose>-XXXXXX"). False with the reason.
  bool Create(const std::string& purpose, std::string& error);
  const std::string& Path() const { return m_Path; }

private:
  std::string m_Path;
};
}  // namespace VantrelFm
