// The PC's own network interfaces: local IPv4 addresses and the interfaces through which an
// IPv6 link-local address can be reached. Read from the kernel, never from tool output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// The PC's IPv4 addresses as dotted texts, loopback excluded. $ZERN_LOCAL_IPV4 (comma separated)
// replaces the list; entries that are not IPv4 addresses are skipped.
std::vector<std::string> local_ipv4_addresses();

// Indexes of the interfaces that are up, not loopback and carry an fe80:: address, ascending.
std::vector<unsigned> link_local_interfaces();

// Index of the interface named `name`, 0 when there is none.
unsigned interface_index(const std::string& name);

// Interface on which the kernel's neighbour table knows `addr`, 0 when it knows none.
unsigned neighbour_interface(const std::array<uint8_t, 16>& addr);

} // namespace plat
