// Texts on the dialogs' widgets (see dialog_texts.h).
#include "dialog_texts.h"

#include "text_codec.h"

namespace zgui {

QString LanguageText(const LanguageFile& texts, const std::string& language, const char* key)
{
    return QString::fromUtf8(texts.Text(language, key));
}

QString ShownQString(const std::string& bytes)
{
    const std::u32string shown = ShownText(bytes);
    return QString::fromUcs4(shown.data(), qsizetype(shown.size()));
}

std::string TypedBytes(const QString& text) { return text.toUtf8().toStdString(); }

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
