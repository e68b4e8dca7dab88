// The PC's own IPv4 addresses and the same-net rule: a box whose address is IPv6, or whose first
// three dotted parts equal those of one of the PC's IPv4 addresses, is on the PC's own net and
// is served through a device manager; any other box through discovery's cross-net commands.
#pragma once

#include <string>
#include <vector>

constexpr int GUI_LOCAL_IPV4_MAX = 10;  // addresses kept
constexpr int GUI_LOCAL_IPV4_TEXT = 19; // characters kept of each

// Keeps at most GUI_LOCAL_IPV4_MAX of `addresses`, each cut to GUI_LOCAL_IPV4_TEXT characters.
std::vector<std::string> get_PCLocal_ipv4(const std::vector<std::string>& addresses);

// 1 when the box at `address` counts as on the same net, else 0.
int same_net_check(const std::string& address, const std::vector<std::string>& local);
