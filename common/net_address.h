// The one parser of box addresses that the engine and the GUI share: a text becomes a family,
// its bytes in network order and, for IPv6, an optional scope; named checks and the normalised
// texts build on it. Strict on purpose: no blanks, no trailing text, no shorthand.
//
// IPv4: exactly four decimal parts 0 to 255, no leading zeros (so "010.0.0.1" is refused rather
// than read as octal by one side and as decimal by the other). IPv6: one to eight groups of one to
// four hexadecimal digits with at most one "::", the last two groups may be a dotted IPv4 address;
// where allowed, "%<zone>" follows: an interface index or name of 1 to 15 letters, digits, '.',
// '_' or '-'. No I/O and no system calls here: the zone stays text, its owner resolves it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netaddr {

enum class Family : uint8_t { V4, V6 };

// Whether an IPv6 text may carry "%<zone>".
enum class Scope : uint8_t { Refused, Allowed };

// The longest address text of a device key, a box record or a GUI request: 39 characters (the
// longest plain IPv6 text) in a 40-byte field.
constexpr size_t TEXT_MAX = 39;
// The longest zone after '%' (an interface name holds at most 15 characters).
constexpr size_t ZONE_MAX = 15;

struct Address {
    Family family = Family::V4;
    std::array<uint8_t, 16> bytes {}; // network order; IPv4 uses the first four
    std::string zone;                 // IPv6 only: the text after '%', "" when none

    bool v6() const { return family == Family::V6; }
    bool operator==(const Address&) const = default;
};

bool parse_ipv4(std::string_view text, std::array<uint8_t, 4>* out);
// `zone` null: a "%<zone>" is refused; otherwise it receives the zone ("" when none).
bool parse_ipv6(std::string_view text, std::array<uint8_t, 16>* out, std::string* zone = nullptr);
// IPv4 or IPv6 by the text's form (an IPv6 text holds ':').
bool parse(std::string_view text, Address* out, Scope scope = Scope::Refused);

// ---- Named checks on texts -------------------------------------------------------------------

bool is_ipv4(std::string_view text);
bool is_ipv6(std::string_view text, Scope scope = Scope::Refused);
// What a box may be addressed by: either of the above, at most TEXT_MAX characters (zone included).
bool is_box_address(std::string_view text, Scope scope = Scope::Refused);

// ---- Named checks on parsed addresses --------------------------------------------------------

bool is_unspecified(const Address& a);   // 0.0.0.0, ::
bool is_loopback(const Address& a);      // 127.0.0.0/8, ::1
bool is_multicast(const Address& a);     // 224.0.0.0/4, ff00::/8
bool is_link_local(const Address& a);    // 169.254.0.0/16, fe80::/10
bool is_ipv4_reserved(const Address& a); // 240.0.0.0/4, 255.255.255.255 included
// The IPv4 address as one number in host order (0 for IPv6).
uint32_t ipv4_value(const Address& a);
// A text that parses as an IPv6 address in fe80::/10, however it is written.
bool is_link_local_v6(std::string_view text);

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d, without a zone) as the IPv4 address it maps; any
// other address as it is. Both forms reach the same host, so a box is known by the IPv4 one.
Address unmap_ipv4(const Address& a);

// ---- Texts -----------------------------------------------------------------------------------

// Dotted decimal, or the RFC 5952 form (lower case, leading zeros dropped, the longest run of two
// or more zero groups as "::", the first of equal runs; "::ffff:" addresses with a dotted tail);
// "%<zone>" appended when `with_zone` and there is one.
std::string to_text(const Address& a, bool with_zone = true);
// The normalised text of an address text, "" when it does not parse. IPv6 keeps its zone.
std::string normalise_ipv4(std::string_view text);
std::string normalise_ipv6(std::string_view text, Scope scope = Scope::Allowed);

// Two texts name the same address: when both parse, same family, bytes and zone; otherwise the
// texts are compared as they are (over at most TEXT_MAX + 1 characters).
bool same_address(std::string_view a, std::string_view b);

} // namespace netaddr
