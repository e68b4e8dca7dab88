// Diagnostics the user does not see: one line on standard error each.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zgui {

// Writes the text and a line feed (unless the text ends with one) in one write.
inline void DiagLine(std::string_view text)
{
    std::string line(text);
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// A file that could not be read: "fopen Error: <errno>", and the reason the read gave, which
// names the file and the failing call ("open /home/ann/.config/ZERN/GUI.ini: Permission denied").
inline void DiagReadFailed(int error_number, std::string_view reason)
{
    DiagLine("fopen Error: " + std::to_string(error_number) + " (" + std::string(reason) + ")");
}

} // namespace zgui
