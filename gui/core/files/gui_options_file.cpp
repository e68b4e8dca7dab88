// Reading and writing GUI.ini (see gui_options_file.h).
#include "files/gui_options_file.h"

#include "files/ini_lines.h"
#include "files/safe_file.h"
#include "model/diag.h"

#include <cerrno>

namespace zgui {

// Each field is widened to 32 bits before its shift, so the three bytes cannot overlap:
// StartMinimized 1, RunOnStartup 0 and DefaultLanguage 2 give 0x020001.
uint32_t GuiOptions::Packed() const
{
    return uint32_t(StartMinimized) | uint32_t(RunOnStartup) << 8 | uint32_t(DefaultLanguage) << 16;
}

GuiOptions GuiOptions::FromPacked(uint32_t packed)
{
    // The casts keep the low byte of each shifted value, and bits 24 to 31 are ignored. The values
    // stand in the order in which the struct declares its fields.
    return { uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16) };
}

// `options` is a copy that the lines change one after the other, so when a key is repeated the
// last usable line wins.
GuiOptions ParseGuiOptions(std::string_view content, GuiOptions options, std::string_view file_name)
{
    for (const IniLine& line : SplitIniLines(content)) {
        std::string where = std::string(file_name) + " line " + std::to_string(line.number) + ": ";
        if (line.overlong) {
            DiagLine(where + "longer than " + std::to_string(INI_LINE_MAX) + " bytes; line dropped");
            continue;
        }
        std::string_view key, value;
        // The comment is cut before the split, so an '=' behind a ';' does not make a key. Keys
        // are compared untrimmed: "StartMinimized =1" changes nothing.
        if (!SplitKeyValue(CutComment(line.text), &key, &value))
            continue;
        if (key == "StartMinimized") {
            options.StartMinimized = IniFlag(value) ? 1 : 0;
        } else if (key == "RunOnStartup") {
            options.RunOnStartup = IniFlag(value) ? 1 : 0;
        } else if (key == "DefaultLanguage") {
            // The index is one byte: its number's low byte, as the file has always been read.
            long index = 0;
            // A number beyond the low byte wraps instead of failing: 258 & 0xff is 2, and -1 gives
            // 255.
            if (LeadingIniNumber(value, &index))
                options.DefaultLanguage = uint8_t(index & 0xff);
            else
                DiagLine(where + "language index is not a number; line dropped");
        }
    }
    return options;
}

bool LoadGuiOptions(const std::string& path, GuiOptions* options, int* error_number)
{
    std::string content, reason;
    int number = 0;
    // The present options are replaced only after the whole file was read; they also serve as the
    // defaults for keys the file lacks.
    if (!ReadWholeFile(path, &content, &number, &reason)) {
        // GUI.ini is first written when an option changes: until then it is missing, and rightly.
        if (number != ENOENT)
            DiagReadFailed(number, reason);
        if (error_number)
            *error_number = number;
        return false;
    }
    *options = ParseGuiOptions(content, *options, path);
    return true;
}

std::string FormatGuiOptions(uint32_t packed)
{
    GuiOptions o = GuiOptions::FromPacked(packed);
    // std::to_string takes the bytes as integers, so they are written as decimal digits and not as
    // characters.
    return "StartMinimized=" + std::to_string(o.StartMinimized) + "\r\n" + "RunOnStartup="
        + std::to_string(o.RunOnStartup) + "\r\n" + "DefaultLanguage=" + std::to_string(o.DefaultLanguage) + "\r\n";
}

bool SaveGuiOptions(const std::string& path, uint32_t packed, std::string* error)
{
    return WriteFileSafely(path, FormatGuiOptions(packed), error);
}

} // namespace zgui
