// Message texts of the dialogs (see dialog_answer.h).
#include "window/dialog_answer.h"

namespace zgui {

// Builds message texts from language texts: one looked up by key, with a second line for an
// address clash, and one put together around a byte limit.
std::string MessageText(const LanguageTexts& texts, const std::string& key)
{
    std::string text = texts(key);
    if (key == "ID_DUPLICATE_IP")
        text += "\n" + texts("ID_UNIQUE_IP");
    return text;
}

std::string TooLongText(const LanguageTexts& texts, const std::string& name, size_t field_size)
{
    // The terminating zero takes one byte: a field of 40 is reported as 39.
    return name + texts("ID_TEXT_TOO_LONG") + std::to_string(field_size - 1)
        + texts("ID_TEXT_BYTES");
}

} // namespace zgui
