// Byte texts of the core shown in widgets, and typed texts taken back: language texts and texts
// from boxes show as UTF-8 when they are valid UTF-8, else as Latin-1 (one character a byte).
#pragma once

#include "model/text_codec.h"

#include <QString>

#include <string>
#include <string_view>

namespace zgui {

inline QString ToQString(std::string_view text)
{
    const std::u32string shown = ShownText(text);
    return QString::fromUcs4(shown.data(), qsizetype(shown.size()));
}

inline std::string FromQString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace zgui
