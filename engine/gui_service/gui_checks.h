// Checks on what the GUI sends, beyond its addresses (those are netaddr's): MAC texts and texts
// that travel inside the cross-net commands.
#pragma once

#include <string>

namespace gui_checks {

// Six two-digit hexadecimal numbers joined by colons.
bool is_mac(const std::string& text);
// A text that may go into a cross-net command: no ';' (the command's separator) and no
// control characters.
bool is_crossnet_safe(const std::string& text);

} // namespace gui_checks
