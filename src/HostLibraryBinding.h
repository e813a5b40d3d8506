#pragma once
// Loading and binding of one host service library, shared by the four library helpers.
//
// A helper keeps one slot per entry point of its library, in the order of its name list.
// Binding opens "<base folder><library path>" with lazy symbol binding and resolves every name;
// the first failure is written to standard error with the dynamic loader's own text.

#include <cstddef>

namespace HostLibraryBinding
{
// The base folder that the host's callback record carries as its first field ("" if none).
const char* BaseFolder(void* hostHandle);

// Opens the library and fills slots[i] with the address of names[i]. On failure writes
// "Unable to load %s" or "Unable to assign function %s" to standard error and returns false;
// a library that was opened stays open in `library` (the caller releases it).
bool Bind(void* hostHandle, const char* libraryPath, const char* const* names, void** slots,
          size_t count, void*& library);

// Bind() followed by the register entry point (slot 0, called with the handle): true when
// everything bound and the host returned a callback context, which is stored in `context`.
bool Register(void* hostHandle, const char* libraryPath, const char* const* names, void** slots,
              size_t count, void*& library, void*& context);

// Calls the unregister entry point (when bound) with the handle and context, then closes the
// library. Safe when nothing was opened.
void Release(void*& library, void* unregisterSlot, void* hostHandle, void* context);

// Function pointer of the given type held in a slot.
template <typename T>
inline T Entry(void* slot)
{
  return reinterpret_cast<T>(slot);
}
}  // namespace HostLibraryBinding
