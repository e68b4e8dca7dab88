// The line level of the GUI's INI-style text files: cutting a file into lines (CRLF and LF line
// ends both read, 8-bit bytes kept), comments, "key=value" and numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zgui {

// The longest line a file may hold, line end not counted.
constexpr size_t INI_LINE_MAX = 4095;

struct IniLine {
    size_t number = 0; // from 1
    std::string text;
    bool overlong = false; // longer than INI_LINE_MAX: `text` is empty, the line is to be dropped
};

// The lines of a file: a line feed ends a line and one carriage return before it is dropped; a
// line's text ends at its first zero byte; the last line needs no line feed.
std::vector<IniLine> SplitIniLines(std::string_view content);

// The line up to its first ';' (the rest is a comment).
std::string_view CutComment(std::string_view line);

// Splits at the first '=': the key before it and the value after it, both as they stand (no
// blanks trimmed). False for a line without '='.
bool SplitKeyValue(std::string_view line, std::string_view* key, std::string_view* value);

// A decimal number from `min` to `max`: blanks around it and a sign allowed, nothing else.
bool ParseIniNumber(std::string_view text, long min, long max, long* out);

// The number a text starts with, as the C library's decimal conversion reads it: blanks and a
// sign allowed before the digits, reading stops at the first other character ("5abc" is 5).
// False when there are no digits or the number is outside the 32-bit signed range.
bool LeadingIniNumber(std::string_view text, long* out);

// A flag as the files have always read it: the leading number of the text (blanks and a sign
// allowed before it) is not 0; a text without digits reads as 0.
bool IniFlag(std::string_view text);

// A text with its blanks (spaces and tabs) at both ends removed.
std::string_view TrimBlanks(std::string_view text);

} // namespace zgui
