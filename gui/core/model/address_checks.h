// The checks a dialog applies to an address a user typed before it goes to a box, and the
// normalised texts that make address texts comparable. Built on the shared strict parser
// (net_address.h): IPv4 is four decimal parts, nothing else (no shorthand, no octal or
// hexadecimal parts, no trailing text); IPv6 may carry "%<scope>", which the normalised text
// drops. Addresses are sent, compared and stored in normalised form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zgui {

// 1 for an IPv4 address a box may take: not 0.0.0.0, 127.0.0.1 or 255.255.255.255, not
// multicast (224.0.0.0 to 239.255.255.255), last part neither 0 nor 255; else 0.
int IsValidIPv4Host(std::string_view text);

// Whether the text is an IPv4 netmask: its one bits contiguous from the top, 0.0.0.0 included,
// 255.255.255.255 excluded.
bool IsValidNetmask(std::string_view text);

// 1 for an IPv6 address a box may take: it parses (with or without a scope) and is neither "::"
// nor "::1"; else 0.
int IsValidIPv6(std::string_view text);

// Whether n is an IPv6 prefix length from 1 to 128.
bool IsValidPrefixLength(int32_t n);

// The prefix length a typed text gives: the number of its leading decimal digits ("64x" gives
// 64; a text that starts with no digit gives 0; large numbers stop at 1000000). The settings
// dialog's check and the writer read the prefix through this one function.
int32_t PrefixLengthOfText(std::string_view text);

// Dotted decimal of an IPv4 text, "" when the text is not an IPv4 address (an empty text stays
// empty).
std::string NormaliseIPv4Text(std::string_view text);

// The canonical IPv6 text (lower case, leading zeros dropped, the longest zero run as "::", no
// scope; at most 39 characters), "" when the text is not an IPv6 address.
std::string NormaliseIPv6Text(std::string_view text);

// The text a box is known by in the COM mappings: an IPv4-mapped IPv6 address
// (::ffff:10.0.0.1) as the IPv4 address it maps, any other address normalised (IPv6 without its
// scope); "" when the text is not an address.
std::string BoxAddressText(std::string_view text);

// Whether two address texts name the same box address: addresses are compared as BoxAddressText
// gives them (so ::ffff:10.0.0.1 is 10.0.0.1), every other text byte for byte.
bool SameAddressText(std::string_view a, std::string_view b);

} // namespace zgui
