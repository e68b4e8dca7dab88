// Payloads that show where a byte went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testbed {

// A payload whose every byte tells its position, so a lost, doubled or swapped block shows.
inline std::string pattern(size_t n, uint32_t seed = 1)
{
    std::string s(n, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 16);
    }
    return s;
}

} // namespace testbed
