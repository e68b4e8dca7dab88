// Reading and checking the text table, and writing the language file from it (see text_table.h).
#include "text_table.h"

#include "files/language_file.h"
#include "model/text_codec.h"

#include <map>

namespace zgui {

namespace {

// Turns the tab-separated table into rows, gathers rule breaches as messages instead of stopping
// at the first bad line, and renders rows as INI text. Reading splits the content into lines and
// each line into fields, checks the key and both texts, then compares a few rows with each other.
// Rendering checks nothing, so a caller has to look at the problems before writing the result. The
// language array drives the rendering: its order gives the numeric keys, and its member pointers
// pick the column of each section.
struct Language {
    std::string_view section;   // the section name, also the name the GUI keeps as its language
    std::string_view caption;   // the language's own name, in its own script, for the language menu
    std::string TextRow::*text; // its column of the table
};

// The languages in menu order; key 0 is the default.
const Language LANGUAGES[] = {
    { "English", "English", &TextRow::english },
    { HEX_LANGUAGE, "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87", &TextRow::chinese }, // 简体中文
};

const char* const CRLF = "\r\n";

std::string LineProblem(size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Gives one part more than there are separators, so an empty text yields one empty part. "ID_X", a
// tab, "a" and a final tab give "ID_X", "a" and "": three fields, so the absent text is reported
// as missing and not as a wrong field count. The parts are views into the caller's text and must
// not outlive it.
std::vector<std::string_view> SplitAt(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

bool IsKey(std::string_view key)
{
    // The prefix alone is refused: a key needs at least one character after "ID_", and the prefix
    // itself must be in capitals.
    if (key.size() <= 3 || key.substr(0, 3) != "ID_")
        return false;
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::string UpperCase(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return upper;
}

// What is wrong with one text, or empty when nothing is.
std::string TextFault(std::string_view text)
{
    if (text.empty())
        return "is missing";
    if (!IsValidUtf8(text))
        return "is not valid UTF-8";
    // The limit counts bytes, not characters: a common Chinese character takes three in UTF-8.
    if (text.size() > TRANSLATED_TEXT_MAX)
        return "has " + std::to_string(text.size()) + " bytes, more than the " + std::to_string(TRANSLATED_TEXT_MAX)
            + " the GUI shows";
    // Without the cast, the UTF-8 bytes from 0x80 up would be negative where char is signed, and
    // so pass for control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "holds a control character";
    // front() and back() need a text that is not empty, which the first check ensures.
    for (char end : { text.front(), text.back() })
        if (end == ' ' || end == '\t')
            return "starts or ends with a blank, which the reader drops (use a no-break space)";
    return "";
}

// The rules that keep texts apart which the GUI compares or tests.
void CheckDistinctTexts(const std::vector<TextRow>& rows, std::vector<std::string>* problems)
{
    // Looks keys up by their exact spelling. When a key is repeated, emplace keeps its first row.
    // The pointers stay good because the rows do not change during the checks, and a rule whose
    // key is not in the table is skipped.
    std::map<std::string, const TextRow*> by_key;
    for (const TextRow& row : rows)
        by_key.emplace(row.key, &row);
    auto find = [&](const char* key) {
        auto it = by_key.find(key);
        return it == by_key.end() ? nullptr : it->second;
    };
    auto check_both = [&](const TextRow& row, auto rule, const std::string& what) {
        // An empty text is passed over: the rules call back(), which needs at least one character,
        // and the text has already been reported as missing.
        for (const std::string* text : { &row.english, &row.chinese })
            if (!text->empty() && !rule(*text))
                problems->push_back(LineProblem(row.line, row.key + " " + what + ": \"" + *text + "\""));
    };
    if (const TextRow* s = find("ID_S"))
        check_both(
            *s, [](const std::string& t) { return t.back() == 's'; },
            "must end with 's' (countdowns read with it; English plurals use it)");
    for (const char* key : { "ID_LATCHED", "ID_LOGGED_IN" })
        if (const TextRow* row = find(key))
            check_both(
                *row, [](const std::string& t) { return t.back() != 's'; },
                "must not end with 's' (it would read as a countdown)");
    const TextRow* alive = find("ID_ALIVE");
    const TextRow* lost = find("ID_NOT_ALIVE");
    // Being equal in one language is enough to break the rule.
    if (alive && lost && (alive->english == lost->english || alive->chinese == lost->chinese))
        problems->push_back(LineProblem(lost->line, "ID_NOT_ALIVE must differ from ID_ALIVE in both languages"));
}

} // namespace

TextTable ReadTextTable(std::string_view content)
{
    TextTable table;
    std::map<std::string, size_t> first_line; // by upper-case key
    size_t number = 0;
    for (std::string_view line : SplitAt(content, '\n')) {
        // Counted before any line is skipped, so comments and empty lines count too and the number
        // matches what an editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        std::vector<std::string_view> fields = SplitAt(line, '\t');
        if (fields.size() != 3) {
            table.problems.push_back(
                LineProblem(number, "want a key, the English and the Chinese text, separated by tabs"));
            // No row is made here, so the key of such a line takes no part in the search for
            // repeats.
            continue;
        }
        TextRow row { number, std::string(fields[0]), std::string(fields[1]), std::string(fields[2]) };
        if (!IsKey(row.key))
            table.problems.push_back(
                LineProblem(number, "\"" + row.key + "\" is no key (\"ID_\" and letters, digits or '_')"));
        auto [seen, fresh] = first_line.emplace(UpperCase(row.key), number);
        if (!fresh)
            table.problems.push_back(LineProblem(number,
                                                 row.key + " repeats the key of line " + std::to_string(seen->second)
                                                     + " (keys match whatever their case)"));
        for (auto [language, text] : { std::pair { "English", &row.english }, std::pair { "Chinese", &row.chinese } }) {
            std::string fault = TextFault(*text);
            if (!fault.empty())
                table.problems.push_back(
                    LineProblem(number, std::string(language) + " text of " + row.key + " " + fault));
        }
        // A row with a faulty key or text is kept, so the comparison of rows below still sees it.
        // The move comes last because the checks above point into the row.
        table.rows.push_back(std::move(row));
    }
    CheckDistinctTexts(table.rows, &table.problems);
    return table;
}

std::string HexText(std::string_view bytes)
{
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // The unsigned type keeps the index in range: 0xE7 gives 14 and 7, so "E7", while a negative
    // char would index before the digits.
    for (unsigned char c : bytes) {
        hex += DIGITS[c >> 4];
        hex += DIGITS[c & 15];
    }
    return hex;
}

std::string LanguageFileContent(const std::vector<TextRow>& rows)
{
    std::string file = "; The texts of zerngui, made at build time from gui/lang/zerngui_texts.tsv: change the table,"
                       " not this file.";
    file += CRLF;
    file += "[Language]";
    file += CRLF;
    // The count and the numbered list come from the same array and so agree: two languages give
    // ID_NUMBER=2, then the keys 0 and 1.
    file += "ID_NUMBER=" + std::to_string(std::size(LANGUAGES)) + CRLF;
    for (size_t i = 0; i < std::size(LANGUAGES); ++i)
        file += std::to_string(i) + "=" + std::string(LANGUAGES[i].section) + CRLF;
    file += "DefaultLanguage=0";
    file += CRLF;
    file += "[Language_group]";
    file += CRLF;
    // Every caption is hex-coded here, even the plain ASCII one: "English" becomes 456E676C697368.
    for (size_t i = 0; i < std::size(LANGUAGES); ++i)
        file += std::to_string(i) + "=" + HexText(LANGUAGES[i].caption) + CRLF;
    for (const Language& language : LANGUAGES) {
        // Decided by the section's name, so the texts of every other section are written as they
        // stand.
        bool hex = language.section == HEX_LANGUAGE;
        file += "[" + std::string(language.section) + "]" + CRLF;
        for (const TextRow& row : rows) {
            const std::string& text = row.*language.text;
            file += row.key + "=" + (hex ? HexText(text) : text) + CRLF;
        }
    }
    return file;
}

} // namespace zgui
