// The one way the GUI fetches what it shows: the texts of one language of the language file, by
// key. The core and the widgets alike hold a LanguageTexts and call it with a key; the widgets
// show the UTF-8 it gives through ToQString.
#pragma once

#include "files/language_file.h"

#include <string>
#include <string_view>
#include <utility>

namespace zgui {

class LanguageTexts {
public:
    LanguageTexts(const LanguageFile& file, std::string language) : file_(&file), language_(std::move(language)) {}

    // The text a user sees for `key`: the value of the language's section (MISSING_TEXT when the
    // key or the language is missing) through TranslateText.
    std::string operator()(std::string_view key) const
    {
        return TranslateText(file_->ReadString(language_, key, MISSING_TEXT), language_);
    }

    // The language's section name ("English", "ChineseS", ...).
    const std::string& Language() const { return language_; }

private:
    const LanguageFile* file_;
    std::string language_;
};

} // namespace zgui
