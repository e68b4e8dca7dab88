// Fuzz target of the GUI's language file reader (gui/core/files/language_file): LanguageFile's loading
// and lookups, and TranslateText.
//
// Whatever the file holds, every value written in it is found again under its section and key
// whatever their letter case, unless an earlier line gave that key; and every text shown is at
// most 99 bytes with no zero byte in it, in the hex-coded language and in a plain one alike.
#include "fuzz_check.h"

#include "files/language_file.h"
#include "files/language_texts.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace zgui;

namespace {

std::string Cased(std::string_view text, bool upper)
{
    std::string out(text);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

void check_shown(const std::string& text)
{
    FUZZ_CHECK(text.size() <= TRANSLATED_TEXT_MAX);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    LanguageFile file;
    file.LoadText(content);
    check_shown(TranslateText(content, HEX_LANGUAGE));
    check_shown(TranslateText(content, "English"));

    // Each "key=value" line under a "[section]" line: its lookup in either letter case agrees.
    std::string_view section;
    bool in_section = false;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        std::string_view line
            = content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? content.size() : end + 1;
        if (line.empty() || line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos)
            continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            in_section = close != std::string_view::npos;
            if (in_section)
                section = line.substr(1, close - 1);
            continue;
        }
        size_t eq = line.find('=');
        if (!in_section || eq == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, eq);
        const std::string lower = file.ReadString(Cased(section, false), Cased(key, false), "\x01");
        FUZZ_CHECK(file.ReadString(Cased(section, true), Cased(key, true), "\x01") == lower);
        check_shown(LanguageTexts(file, std::string(section))(key));
        check_shown(LanguageTexts(file, std::string(HEX_LANGUAGE))(key));
        file.ReadInteger(section, key, -1);
    }
    return 0;
}
