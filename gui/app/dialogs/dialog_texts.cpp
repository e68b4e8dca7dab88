// Keyboard mnemonics (see dialog_texts.h).
#include "dialog_texts.h"

namespace zgui {

// Doubles each '&' first, then marks the first match that starts a word, else the first match
// anywhere, else adds the letter in brackets.
QString WithMnemonic(const QString& text, QChar letter)
{
    QString escaped = text;
    escaped.replace('&', "&&");
    const QChar lower = letter.toLower();
    qsizetype at = -1;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i].toLower() != lower)
            continue;
        const bool word_start = i == 0 || !escaped[i - 1].isLetterOrNumber();
        if (word_start) {
            at = i;
            break;
        }
        // Keeps the first match inside a word while the search goes on for a word start: 'I' in
        // "Main Input" gives "Main &Input".
        if (at < 0)
            at = i;
    }
    if (at >= 0)
        return escaped.insert(at, '&');
    QString mark = QStringLiteral(" (&") + letter.toUpper() + ')';
    const qsizetype end = escaped.size();
    if (end > 0 && (escaped[end - 1] == ':' || escaped[end - 1] == QChar(0xFF1A))) // ':' or fullwidth
        return escaped.insert(end - 1, mark);
    return escaped + mark;
}

} // namespace zgui
