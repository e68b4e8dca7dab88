// The language file beside the program (zerngui.ini) and the texts read from it. One section per
// language holds the shown texts by "ID_" key; section "Language" lists the languages
// ("ID_NUMBER", "0", "1", ..., "DefaultLanguage") and "Language_group" their menu captions. The
// values of section "ChineseS" and of "Language_group" are the upper-case hexadecimal digits of
// their UTF-8 bytes; every other value is plain text.
//
// Read only. Section and key names match whatever their letter case; blanks around names and
// values are dropped; a line whose first character is ';' is a comment; of a key given twice the
// first counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zgui {

// The language whose values are hex-coded.
constexpr std::string_view HEX_LANGUAGE = "ChineseS";
// The longest text TranslateText gives, in bytes.
constexpr size_t TRANSLATED_TEXT_MAX = 99;
// The value of a missing key.
constexpr std::string_view MISSING_TEXT = "Error";

// The shown form of a value read from the language file. For `language` exactly "ChineseS" a
// value made only of the digits 0-9 and A-F is decoded, two digits a byte, high digit first (an
// odd last digit gives a byte whose low four bits are 0; a zero byte ends the text); any other
// value, or any other language, is taken as it stands. At most TRANSLATED_TEXT_MAX bytes.
std::string TranslateText(std::string_view value, std::string_view language);

// The language file of a program: its path with the extension replaced by (or, without one,
// followed by) ".ini".
std::string LanguageFilePath(const std::string& program_path);

class LanguageFile {
public:
    // Reads the file. False when it cannot be read; the lookups then give their defaults.
    bool Load(const std::string& path, std::string* error = nullptr);
    // Takes the content of a language file (in place of what was loaded before).
    void LoadText(std::string_view content);

    // The value of `key` in `section`, or `fallback` when either is missing.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // The value read as a decimal number, or `fallback` when it is missing or not a number.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;

private:
    using Section = std::map<std::string, std::string>; // by lower-case key
    std::map<std::string, Section> sections_;           // by lower-case name
};

} // namespace zgui
