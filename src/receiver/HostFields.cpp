/*
 * Moves text between strings and fixed char arrays, never passing the array's size.
 */
#include "HostFields.h"

#include <cstring>

namespace HostFields
{
void CopyToField(char* field, size_t size, const std::string& text)
{
  if (size == 0)
    return;
  size_t length = text.size();
  if (length > size - 1)
  {
    length = size - 1;
    // Tests the first byte cut off: "abé" in size 4 backs from 3 to 2, leaving "ab".
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
      --length;
  }
  memcpy(field, text.data(), length);
  field[length] = '\0';
}

std::string FieldText(const char* field, size_t size)
{
  return std::string(field, strnlen(field, size));
}
}  // namespace HostFields
