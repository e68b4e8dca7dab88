// The GUI options file GUI.ini: three lines, no section, CRLF line ends:
//     StartMinimized=<0 or 1>
//     RunOnStartup=<0 or 1>
//     DefaultLanguage=<language index 0 to 255>
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zgui {

struct GuiOptions {
    uint8_t StartMinimized = 0;
    uint8_t RunOnStartup = 0;
    uint8_t DefaultLanguage = 0;

    // Bits 0-7 StartMinimized, 8-15 RunOnStartup, 16-23 DefaultLanguage.
    uint32_t Packed() const;
    static GuiOptions FromPacked(uint32_t packed);

    bool operator==(const GuiOptions&) const = default;
};

// The options of a file's content, starting from `options`: each key present changes its option;
// lines without '=' and other keys change nothing. The language index is the low byte of the
// number its value starts with ("258" is 2, "1abc" is 1); a value that does not start with a
// number (LeadingIniNumber) is dropped with a line on standard error.
GuiOptions ParseGuiOptions(std::string_view content, GuiOptions options, std::string_view file_name);

// Reads the file into `options`. When it cannot be read: the errno in `error_number` when given,
// `options` unchanged, false; and unless the file does not exist (no option was ever saved),
// "fopen Error: <errno> (<why, naming the file>)" on standard error.
bool LoadGuiOptions(const std::string& path, GuiOptions* options, int* error_number = nullptr);

std::string FormatGuiOptions(uint32_t packed);

// Writes the options safely (safe_file.h); false with the reason in `error`, the old file kept.
bool SaveGuiOptions(const std::string& path, uint32_t packed, std::string* error = nullptr);

} // namespace zgui
