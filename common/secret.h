// Wiping secrets (passwords) from memory before it is let go. The writes go through
// explicit_bzero, which the compiler may not drop as dead stores.
#pragma once

#include <cstddef>
#include <string>

namespace secret {

void wipe(void* data, size_t size);
// Overwrites every byte the string holds, its spare capacity included, and leaves it empty.
void wipe(std::string* text);
// A fixed buffer of chars or bytes.
template <typename Byte, size_t N>
requires(sizeof(Byte) == 1) void wipe(Byte (&buffer)[N]) { wipe(buffer, N); }

} // namespace secret
