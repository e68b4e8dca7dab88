// Message texts of the dialogs (see dialog_answer.h).
#include "dialog_answer.h"

namespace zgui {

std::string MessageText(const LanguageFile& texts, std::string_view language, const std::string& key)
{
    std::string text = texts.Text(language, key);
    if (key == "ID_DUPLICATE_IP")
        text += "\n" + texts.Text(language, "ID_UNIQUE_IP");
    return text;
}

} // namespace zgui
