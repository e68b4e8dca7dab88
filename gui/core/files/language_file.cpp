// Reading the language file and decoding its texts (see language_file.h).
#include "files/language_file.h"

#include "files/ini_lines.h"
#include "files/safe_file.h"
#include "model/diag.h"
#include "model/text_codec.h"

namespace zgui {

namespace {

// Folds only ASCII letters, whatever the locale, so the bytes of UTF-8 names pass unchanged.
// LoadText and the lookups both send names through it, and that is why their letter case does not
// matter.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

// 0 to 15 for "0"-"9" and "A"-"F", -1 otherwise (lower-case letters are no digits here).
int UpperHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string TranslateText(std::string_view value, std::string_view language)
{
    // One character that is no digit turns decoding off for the whole value: the "r" in
    // MISSING_TEXT lets "Error" through readable in the hex-coded language too.
    bool hex = language == HEX_LANGUAGE;
    for (char c : value)
        hex = hex && UpperHexDigit(c) >= 0;
    if (!hex)
        return CutText(value, TRANSLATED_TEXT_MAX + 1);
    std::string text;
    for (size_t i = 0; i < value.size() && text.size() < TRANSLATED_TEXT_MAX; i += 2) {
        int high = UpperHexDigit(value[i]);
        int low = i + 1 < value.size() ? UpperHexDigit(value[i + 1]) : 0;
        // "41" gives 4 << 4 | 1 = 0x41, the letter A; a lone last "4" gives 0x40.
        char byte = char(high << 4 | low);
        if (byte == '\0')
            break;
        text += byte;
    }
    return text;
}

std::string LanguageFilePath(const std::string& program_path)
{
    size_t slash = program_path.rfind('/');
    size_t dot = program_path.rfind('.');
    // After a slash, a dot counts only past the first character of the name: "/opt/a.b/prog"
    // becomes "/opt/a.b/prog.ini" and "/opt/.prog" becomes "/opt/.prog.ini".
    bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? program_path.substr(0, dot) : program_path) + ".ini";
}

bool LanguageFile::Load(const std::string& path, std::string* error)
{
    std::string content;
    if (!ReadWholeFile(path, &content, nullptr, error)) {
        // Without this, a failed reload would leave the texts of the earlier file in the lookups.
        sections_.clear();
        return false;
    }
    LoadText(content);
    return true;
}

void LanguageFile::LoadText(std::string_view content)
{
    sections_.clear();
    // May be kept from line to line: elements of a std::map stay in place while others are added.
    Section* section = nullptr;
    for (const IniLine& raw : SplitIniLines(content)) {
        if (raw.overlong) {
            DiagLine("language file line " + std::to_string(raw.number) + ": longer than "
                     + std::to_string(INI_LINE_MAX) + " bytes; line dropped");
            continue;
        }
        std::string_view line = TrimBlanks(raw.text);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // A header without "]" leaves no section, so the keys below it are dropped and do not
            // land in the section before. A section that comes twice goes on filling the same map.
            section
                = close == std::string_view::npos ? nullptr : &sections_[Lower(TrimBlanks(line.substr(1, close - 1)))];
            continue;
        }
        std::string_view key, value;
        // Keys before the first header have no section and are skipped. emplace leaves a key that
        // is already there alone, so the first of two counts.
        if (section && SplitKeyValue(line, &key, &value) && !TrimBlanks(key).empty())
            section->emplace(Lower(TrimBlanks(key)), std::string(TrimBlanks(value)));
    }
}

std::string LanguageFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    auto s = sections_.find(Lower(TrimBlanks(section)));
    if (s == sections_.end())
        return std::string(fallback);
    auto k = s->second.find(Lower(TrimBlanks(key)));
    return k == s->second.end() ? std::string(fallback) : k->second;
}

int32_t LanguageFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const
{
    long value = 0;
    std::string text = ReadString(section, key, "");
    return ParseIniNumber(text, INT32_MIN, INT32_MAX, &value) ? int32_t(value) : fallback;
}

} // namespace zgui
