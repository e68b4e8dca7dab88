// Diagnostics the user does not see: one line on standard error each.
#pragma once

#include <string_view>

namespace zgui {

// Writes the text and a line feed (unless the text ends with one) in one write.
void DiagLine(std::string_view text);

} // namespace zgui
