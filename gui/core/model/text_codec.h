// Byte texts of the GUI: cutting a text to its field, telling how a text is shown (UTF-8 when it
// is valid UTF-8, else Latin-1, one character per byte), comparing texts as they are shown, and
// numbers in texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zgui {

// Numbers in the GUI's texts: the unsigned decimal of a 32-bit value, so -1 reads 4294967295.
class numstr : public std::string {
public:
    explicit numstr(int32_t value) : std::string(std::to_string(uint32_t(value))) {}
    explicit numstr(uint32_t value) : std::string(std::to_string(value)) {}
};

// The text as a fixed field of `field_size` bytes holds it: up to its first zero byte, at most
// field_size - 1 bytes, never ending inside a UTF-8 character (for texts from outside that may
// not fit; what the user types is refused instead, see FitsField).
std::string CutText(std::string_view text, size_t field_size);

// Whether the text fits a fixed field of `field_size` bytes with its terminating zero: at most
// field_size - 1 bytes and no zero byte (which would end it early).
bool FitsField(std::string_view text, size_t field_size);

bool IsValidUtf8(std::string_view text);

// Whether the text, as it is shown, holds a control character: C0 (a line break, a tab, an
// escape), DEL or C1 (U+0080 to U+009F).
bool HasControlCharacter(std::string_view text);

// The characters a user sees for a byte text: UTF-8 when the whole text is valid UTF-8, else
// Latin-1.
std::u32string ShownText(std::string_view text);

// Whether two byte texts show the same characters (case counts; two empty texts are equal).
bool SameWideText(std::string_view a, std::string_view b);

// The text with every carriage return, line feed and zero byte turned into a blank, so that it
// stays one value on one line of a text file.
std::string OneLineText(std::string_view text);

} // namespace zgui
