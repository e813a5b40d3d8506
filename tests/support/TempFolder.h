#pragma once
// A fresh folder under /tmp, removed with its content when the object goes.

#include <string>
#include <vector>

class cTempFolder
{
public:
  cTempFolder();
  ~cTempFolder();
  cTempFolder(const cTempFolder&) = delete;
  cTempFolder& operator=(const cTempFolder&) = delete;

  const std::string& Path() const { return m_Path; }
  // Path of a file in the folder.
  std::string File(const std::string& name) const { return m_Path + "/" + name; }

  void Write(const std::string& name, const std::string& content) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Names in the folder (or in one of its subfolders), sorted.
  std::vector<std::string> List(const std::string& subfolder = "") const;

private:
  std::string m_Path;
};
