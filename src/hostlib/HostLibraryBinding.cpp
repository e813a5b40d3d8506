/*
 * Resolves a table of names in a shared library into function pointers and signs on with the host
 * through the first of them. Register runs Bind and keeps the returned context, which the
 * destructor passes back before closing the library.
 */
#include "HostLibraryBinding.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "OmbixAddonTypes.h"
#include "OmbixHostLibraries.h"

namespace
{
enum eEntry
{
  eRegisterMe = 0,
  eUnregisterMe = 1
};

const char* LoaderError()
{
  // dlerror clears its text when read, so it is called once and its result kept.
  const char* text = dlerror();
  return text ? text : "unknown dynamic loader error";
}
}  // namespace

cHostLibraryBinding::cHostLibraryBinding(const char* libraryPath, const char* const* names,
                                         size_t count)
  : m_LibraryPath(libraryPath),
    m_Names(names),
    m_Entries(count, nullptr)
{
}

cHostLibraryBinding::~cHostLibraryBinding()
{
  if (!m_Library)
    return;
  if (auto unregisterMe = Entry<OMBIX_unregister_me_t>(eUnregisterMe))
    unregisterMe(m_Handle, m_Context);
  // Closing comes last because the bound entries point into the library.
  dlclose(m_Library);
}

const char* cHostLibraryBinding::BaseFolder(void* hostHandle)
{
  const OMBIX_ADDON_CALLBACKS* callbacks = static_cast<const OMBIX_ADDON_CALLBACKS*>(hostHandle);
  if (!callbacks || !callbacks->libBasePath)
    return "";
  return callbacks->libBasePath;
}

bool cHostLibraryBinding::Register(void* hostHandle)
{
  m_Handle = hostHandle;
  if (!Bind())
    return false;
  // Bind has succeeded here, so the entry cannot be null.
  m_Context = Entry<OMBIX_register_me_t>(eRegisterMe)(m_Handle);
  return m_Context != nullptr;
}

bool cHostLibraryBinding::Bind()
{
  std::string path = BaseFolder(m_Handle);
  // No separator is added: "/opt" and "/x.so" give "/opt/x.so".
  path += m_LibraryPath;

  m_Library = dlopen(path.c_str(), RTLD_LAZY);
  if (!m_Library)
  {
    fprintf(stderr, "Unable to load %s\n", LoaderError());
    return false;
  }

  for (size_t i = 0; i < m_Entries.size(); ++i)
  {
    dlerror();  // clear any earlier text so that the message below belongs to this name
    m_Entries[i] = dlsym(m_Library, m_Names[i]);
    if (!m_Entries[i])
    {
      fprintf(stderr, "Unable to assign function %s\n", LoaderError());
      // m_Library stays set, leaving the close to the destructor.
      return false;
    }
  }
  return true;
}
