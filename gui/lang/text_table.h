// The table of the GUI's texts (one row per "ID_" key: the English and the simplified Chinese
// text, UTF-8) and the language file zerngui.ini made from it.
//
// Table format: one row a line, the key, the English text and the Chinese text separated by tabs;
// empty lines and lines starting with '#' are comments; a carriage return before the line feed is
// dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zgui {

struct TextRow {
    size_t line = 0; // in the table, from 1
    std::string key;
    std::string english;
    std::string chinese;
};

struct TextTable {
    std::vector<TextRow> rows;
    // Each a line "line <n>: <what is wrong>"; a table with problems must not be shipped.
    std::vector<std::string> problems;
};

// Reads the table and checks every rule the shipped texts must keep:
// - a key is "ID_" and letters, digits or '_', given once (the reader ignores the case of keys,
//   so keys differing only in case count as the same key);
// - each text is there, valid UTF-8, at most TRANSLATED_TEXT_MAX bytes (the longest text the GUI
//   shows), free of control characters, and neither starts nor ends with a space or tab (the
//   reader drops those; a text that joins a value with a blank uses a no-break space, U+00A0);
// - the texts a user tells apart stay apart: "ID_S" ends with 's' (a countdown in a device row's
//   "Info" reads with its final 's' in every language, and "ID_S" makes English plurals),
//   "ID_LATCHED" and "ID_LOGGED_IN" do not (a login text never reads as a countdown), "ID_ALIVE"
//   differs from "ID_NOT_ALIVE".
TextTable ReadTextTable(std::string_view content);

// The upper-case hexadecimal digits of the bytes, two a byte, high digit first.
std::string HexText(std::string_view bytes);

// The language file for the rows: sections "Language" (the language list), "Language_group"
// (each language's name in its own script, hex-coded), "English" (plain) and "ChineseS"
// (hex-coded UTF-8), every line ending in CR LF.
std::string LanguageFileContent(const std::vector<TextRow>& rows);

} // namespace zgui
