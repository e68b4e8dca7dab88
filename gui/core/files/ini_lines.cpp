// Lines, comments, keys and numbers of the GUI's text files (see ini_lines.h).
#include "files/ini_lines.h"

#include <cstdint>

namespace zgui {

namespace {

// Plain comparisons give the same answer for 8-bit bytes in any locale, whether char is signed or
// not.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::vector<IniLine> SplitIniLines(std::string_view content)
{
    std::vector<IniLine> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        size_t next = end == std::string_view::npos ? content.size() : end + 1;
        std::string_view line = content.substr(pos, (end == std::string_view::npos ? content.size() : end) - pos);
        // Only a carriage return followed by a line feed is part of the line end; one at the very
        // end of the content stays in the text.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        IniLine out;
        // Empty and overlong lines are stored too, so the count stays equal to the line's number
        // in the file.
        out.number = lines.size() + 1;
        // The length is checked before the cut at a zero byte, so a line of 5000 bytes is overlong
        // even when its text would end early.
        if (line.size() > INI_LINE_MAX)
            out.overlong = true;
        else
            out.text.assign(line.substr(0, line.find('\0')));
        lines.push_back(std::move(out));
        pos = next;
    }
    return lines;
}

// Without a ';' find gives npos, and substr then returns the whole line. The result is a view into
// the caller's text, which must outlive it.
std::string_view CutComment(std::string_view line) { return line.substr(0, line.find(';')); }

bool SplitKeyValue(std::string_view line, std::string_view* key, std::string_view* value)
{
    // Later '=' signs stay in the value: "a=b=c" splits into "a" and "b=c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    *key = line.substr(0, eq);
    *value = line.substr(eq + 1);
    return true;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool ParseIniNumber(std::string_view text, long min, long max, long* out)
{
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The limit counts characters after the sign, leading zeros included, so "0000000005" is
    // refused although its value is small.
    if (text.empty() || text.size() > 9) // nine digits keep the value far inside a long
        return false;
    long value = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    if (value < min || value > max)
        return false;
    *out = value;
    return true;
}

bool LeadingIniNumber(std::string_view text, long* out)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long value = 0;
    size_t digits = 0;
    for (; digits < text.size() && IsDigit(text[digits]); ++digits) {
        value = value * 10 + (text[digits] - '0');
        // Checked after each digit, so the value stays small enough for the next step. One above
        // INT32_MAX must pass here because "-2147483648" is in range; without the minus sign the
        // check below refuses it.
        if (value > long(INT32_MAX) + 1)
            return false;
    }
    if (digits == 0)
        return false;
    value = negative ? -value : value;
    if (value > INT32_MAX)
        return false;
    *out = value;
    return true;
}

bool IniFlag(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    // Looks at the digits without computing a number, so no length can overflow: "007" is true at
    // the 7, while "0x1" stops at the x and is false.
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        if (c != '0')
            return true;
    }
    return false;
}

} // namespace zgui
