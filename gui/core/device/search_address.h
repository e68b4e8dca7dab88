// The address the search-by-address dialog takes: one box's IPv4 or IPv6 address, checked and
// normalised before the engine is asked to search for it.
#pragma once

#include "device/search_session.h"

#include <string>

namespace zgui {

struct SearchAddressChoice {
    std::string refusal; // the language key of the refusal; "" when the address is taken
    SearchKind kind = SearchKind::Broadcast;
    std::string address; // normalised
};

// A text with ':' is an IPv6 address (ID_INVALID_IP6 unless IsValidIPv6 takes it), one with '.'
// an IPv4 address (ID_INVALID_IP unless IsValidIPv4Host takes it); any other text, the empty one
// included, is refused with ID_INVALID_IP.
SearchAddressChoice ParseSearchAddress(const std::string& text);

} // namespace zgui
