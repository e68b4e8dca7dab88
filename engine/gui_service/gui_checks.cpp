// MAC and cross-net text checks of the GUI request service (see gui_checks.h).
#include "gui_checks.h"

#include <cctype>

namespace gui_checks {

bool is_mac(const std::string& text)
{
    if (text.size() != 17)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool colon_place = i % 3 == 2;
        if (colon_place ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool is_crossnet_safe(const std::string& text)
{
    for (unsigned char c : text)
        if (c == ';' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace gui_checks
