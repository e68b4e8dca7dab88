// Numbers in the GUI's texts: the unsigned decimal of a 32-bit value, so -1 reads 4294967295.
#pragma once

#include <cstdint>
#include <string>

namespace zgui {

class numstr : public std::string {
public:
    explicit numstr(int32_t value) : std::string(std::to_string(uint32_t(value))) {}
    explicit numstr(uint32_t value) : std::string(std::to_string(value)) {}
};

} // namespace zgui
