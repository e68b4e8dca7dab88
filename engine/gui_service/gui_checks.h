// Checks on what the GUI sends before any of it is used: box addresses, MAC texts and texts that
// travel inside the cross-net commands; and address comparisons that ignore spelling.
#pragma once

#include <string>

namespace gui_checks {

// A plain numeric IPv4 address (inet_pton: no blanks, no trailing text).
bool is_ipv4(const std::string& text);
// A plain numeric IPv6 address (no "%scope", no blanks).
bool is_ipv6(const std::string& text);
// What a DeviceKey may carry as a box address: one of the two above.
bool is_box_address(const std::string& text);
// An IPv6 address in fe80::/10, however it is written.
bool is_link_local_v6(const std::string& text);
// Six two-digit hexadecimal numbers joined by colons.
bool is_mac(const std::string& text);
// A text that may go into a cross-net command: no ';' (the command's separator) and no
// control characters.
bool is_crossnet_safe(const std::string& text);
// Two address texts name the same address (binary compare when both parse, else the texts).
bool same_address(const std::string& a, const std::string& b);

} // namespace gui_checks
