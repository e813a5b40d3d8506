#pragma once
// Which of the four service libraries the add-on registered with and unregistered from, the
// handle it passed last, and the fault that makes a library refuse the registration. Every
// member is thread-safe.

#include <mutex>

namespace VantrelHost
{
// The four service libraries.
enum eLibrary
{
  eLibraryGeneral = 0,
  eLibraryGui = 1,
  eLibraryCodec = 2,
  eLibraryPvr = 3,
  eLibraryCount = 4
};
const char* LibraryName(eLibrary library);  // "addon", "guilib", "codec", "pvr"

class cHostRegistry
{
public:
  cHostRegistry() = default;
  cHostRegistry(const cHostRegistry&) = delete;
  cHostRegistry& operator=(const cHostRegistry&) = delete;

  // Forgets the counts and handles and turns the faults off.
  void Reset();

  // The library's callback context (distinct per library); null when the fault switch is set.
  void* Register(eLibrary library, void* handle);
  void Unregister(eLibrary library, void* handle, void* context);
  int Registrations(eLibrary library) const;
  int Unregistrations(eLibrary library) const;
  // Number of libraries registered and not yet unregistered.
  int RegisteredNow() const;
  void* LastHandle(eLibrary library) const;
  // Fault: the library's register entry returns null.
  void SetRegisterFails(eLibrary library, bool fails);

private:
  mutable std::mutex m_Lock;
  int m_Registrations[eLibraryCount] = {};
  int m_Unregistrations[eLibraryCount] = {};
  bool m_RegisterFails[eLibraryCount] = {};
  void* m_LastHandle[eLibraryCount] = {};
};
}  // namespace VantrelHost
