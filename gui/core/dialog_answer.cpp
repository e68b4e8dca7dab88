// Message texts of the dialogs (see dialog_answer.h).
#include "dialog_answer.h"

namespace zgui {

// Puts together dialog messages that draw on more than one text of the language file; a duplicate
// address gets a second line.
std::string MessageText(const LanguageFile& texts, std::string_view language, const std::string& key)
{
    std::string text = texts.Text(language, key);
    if (key == "ID_DUPLICATE_IP")
        text += "\n" + texts.Text(language, "ID_UNIQUE_IP");
    return text;
}

std::string TooLongText(const LanguageFile& texts, std::string_view language, const std::string& name,
                        size_t field_size)
{
    // The limit shown is one below the field size: 32 gives "31".
    return name + texts.Text(language, "ID_TEXT_TOO_LONG") + std::to_string(field_size - 1)
        + texts.Text(language, "ID_TEXT_BYTES");
}

} // namespace zgui
