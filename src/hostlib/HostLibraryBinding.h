#pragma once
// Loading and binding of one host service library, shared by the four library helpers: each
// helper holds one binding made from its table of entry-point names.
//
// Binding opens "<base folder><library path>" with lazy symbol binding and resolves every name
// in the order of the table; the first failure is written to standard error with the dynamic
// loader's own text. The first two names are the library's register and unregister entries.

#include <cstddef>
#include <vector>

class cHostLibraryBinding
{
public:
  cHostLibraryBinding(const char* libraryPath, const char* const* names, size_t count);
  // Unregisters (when the unregister entry was bound) and closes the library.
  virtual ~cHostLibraryBinding();
  cHostLibraryBinding(const cHostLibraryBinding&) = delete;
  cHostLibraryBinding& operator=(const cHostLibraryBinding&) = delete;

  // Stores the host's handle, opens the library, binds every entry point and calls the
  // register entry with the handle: true when everything bound and the host returned a
  // callback context. A library that was opened stays open until the binding goes.
  bool Register(void* hostHandle);

  // The entry point at `index` of the name table as a function pointer; null when unbound.
  template <typename T>
  T Entry(size_t index) const
  {
    return reinterpret_cast<T>(m_Entries[index]);
  }
  void* Handle() const { return m_Handle; }
  void* Context() const { return m_Context; }

  // The base folder that the host's callback record carries as its first field ("" if none).
  static const char* BaseFolder(void* hostHandle);

private:
  bool Bind();

  const char* m_LibraryPath;
  const char* const* m_Names;
  std::vector<void*> m_Entries;  // in the order of m_Names
  void* m_Library = nullptr;
  void* m_Handle = nullptr;
  void* m_Context = nullptr;
};
