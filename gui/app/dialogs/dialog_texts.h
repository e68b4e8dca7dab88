// Keyboard mnemonics for labels and buttons whose texts come from the language file. (The texts
// themselves come from a LanguageTexts and show through ToQString, qt_text.h.)
#pragma once

#include <QString>

namespace zgui {

// The text with `letter` as its mnemonic: '&' goes before the first occurrence of the letter
// (either case), preferring the start of a word; a text without it gets " (&L)" before a final
// colon, or at its end (as texts in Chinese carry their mnemonics). A '&' of the text stays a
// plain '&'.
QString WithMnemonic(const QString& text, QChar letter);

} // namespace zgui
