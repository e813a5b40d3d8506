/*
 * Counts registrations and unregistrations per library in arrays indexed by eLibrary, and hands
 * out the address of a library's own counter as its context. One mutex guards the arrays. The
 * index is not checked, so callers must pass a value below eLibraryCount.
 */
#include "HostRegistry.h"

namespace VantrelHost
{
const char* LibraryName(eLibrary library)
{
  switch (library)
  {
    case eLibraryGeneral:
      return "addon";
    case eLibraryGui:
      return "guilib";
    case eLibraryCodec:
      return "codec";
    case eLibraryPvr:
      return "pvr";
    default:
      return "?";
  }
}

void cHostRegistry::Reset()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  for (int i = 0; i < eLibraryCount; ++i)
  {
    m_Registrations[i] = 0;
    m_Unregistrations[i] = 0;
    m_RegisterFails[i] = false;
    m_LastHandle[i] = nullptr;
  }
}

void* cHostRegistry::Register(eLibrary library, void* handle)
{
  // Each library's callback context is an address inside the record, distinct per library.
  std::lock_guard<std::mutex> lock(m_Lock);
  // Counted and remembered before the fault is looked at, so a refused registration appears in
  // Registrations and LastHandle too.
  ++m_Registrations[library];
  m_LastHandle[library] = handle;
  if (m_RegisterFails[library])
    return nullptr;
  // The address stays the same as long as the record lives, so registering again gives the same
  // context.
  return &m_Registrations[library];
}

// Handle and context are ignored: the call is counted even if it matches no registration.
void cHostRegistry::Unregister(eLibrary library, void* /*handle*/, void* /*context*/)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ++m_Unregistrations[library];
}

int cHostRegistry::Registrations(eLibrary library) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Registrations[library];
}

int cHostRegistry::Unregistrations(eLibrary library) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Unregistrations[library];
}

// Sums registrations minus unregistrations over the libraries: 2 and 1 for one library and 1 and 0
// for another give 2. Surplus unregistrations lower the sum and can hide an open registration
// elsewhere.
int cHostRegistry::RegisteredNow() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  int count = 0;
  for (int i = 0; i < eLibraryCount; ++i)
    count += m_Registrations[i] - m_Unregistrations[i];
  return count;
}

void* cHostRegistry::LastHandle(eLibrary library) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_LastHandle[library];
}

void cHostRegistry::SetRegisterFails(eLibrary library, bool fails)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_RegisterFails[library] = fails;
}
}  // namespace VantrelHost
