/*
 * Opens a host library, looks up its functions by name and ties registration to the library's
 * lifetime. Register runs Bind and then calls slot 0 for a context; Release undoes both in the
 * opposite order. No state is kept here: the library handle, slots and context belong to the
 * caller.
 */
#include "HostLibraryBinding.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "OmbixAddonTypes.h"
#include "OmbixHostLibraries.h"

namespace HostLibraryBinding
{
const char* BaseFolder(void* hostHandle)
{
  const OMBIX_ADDON_CALLBACKS* callbacks = static_cast<const OMBIX_ADDON_CALLBACKS*>(hostHandle);
  if (!callbacks || !callbacks->libBasePath)
    return "";
  return callbacks->libBasePath;
}

static const char* LoaderError()
{
  // dlerror clears the message as it returns it, so it is read once and kept.
  const char* text = dlerror();
  return text ? text : "unknown dynamic loader error";
}

bool Bind(void* hostHandle, const char* libraryPath, const char* const* names, void** slots,
          size_t count, void*& library)
{
  // The two parts are joined without adding a separator, so one of them must bring the slash.
  std::string path = BaseFolder(hostHandle);
  path += libraryPath;

  library = dlopen(path.c_str(), RTLD_LAZY);
  if (!library)
  {
    fprintf(stderr, "Unable to load %s\n", LoaderError());
    return false;
  }

  for (size_t i = 0; i < count; ++i)
  {
    dlerror();  // clear any earlier text so that the message below belongs to this name
    slots[i] = dlsym(library, names[i]);
    if (!slots[i])
    {
      fprintf(stderr, "Unable to assign function %s\n", LoaderError());
      // Slots after the failing one are left as they were.
      return false;
    }
  }
  return true;
}

bool Register(void* hostHandle, const char* libraryPath, const char* const* names, void** slots,
              size_t count, void*& library, void*& context)
{
  if (!Bind(hostHandle, libraryPath, names, slots, count, library))
    return false;
  context = Entry<OMBIX_register_me_t>(slots[0])(hostHandle);
  return context != nullptr;
}

void Release(void*& library, void* unregisterSlot, void* hostHandle, void* context)
{
  if (!library)
    return;
  // The unregister code lives inside the library, so it has to run before dlclose.
  if (unregisterSlot)
    Entry<OMBIX_unregister_me_t>(unregisterSlot)(hostHandle, context);
  dlclose(library);
  // Makes a second Release return at once.
  library = nullptr;
}
}  // namespace HostLibraryBinding
