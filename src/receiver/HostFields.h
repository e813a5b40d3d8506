#pragma once
// Text in the host's fixed-size record fields.

#include <cstddef>
#include <string>

namespace HostFields
{
// Copies text into a fixed host field, cut to at most size - 1 bytes and zero-terminated. A
// cut never splits a UTF-8 sequence.
void CopyToField(char* field, size_t size, const std::string& text);
// The text of a host field that may lack its terminating zero.
std::string FieldText(const char* field, size_t size);
}  // namespace HostFields
