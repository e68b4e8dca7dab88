// Texts on the dialogs' widgets: language texts (UTF-8) and box texts (UTF-8 when valid, else
// Latin-1) as QStrings, what the user typed as bytes, and keyboard mnemonics for labels and
// buttons whose texts come from the language file.
#pragma once

#include "language_file.h"

#include <QString>

#include <string>

namespace zgui {

// The shown text of `key` in `language`.
QString LanguageText(const LanguageFile& texts, const std::string& language, const char* key);

// A text of a box (or one that joins language texts with box texts) as the user sees it.
QString ShownQString(const std::string& bytes);

// What the user typed, as the bytes the GUI sends and keeps (UTF-8).
std::string TypedBytes(const QString& text);

// The text with `letter` as its mnemonic: '&' goes before the first occurrence of the letter
// (either case), preferring the start of a word; a text without it gets " (&L)" before a final
// colon, or at its end (as texts in Chinese carry their mnemonics). A '&' of the text stays a
// plain '&'.
QString WithMnemonic(const QString& text, QChar letter);

} // namespace zgui
