// Address checks and normalised texts (see address_checks.h).
#include "model/address_checks.h"

#include "net_address.h"

#include <algorithm>

namespace zgui {

namespace {

// The colon test splits the two families between ParseV4 and ParseV6, so no text passes both.
bool ParseV4(std::string_view text, netaddr::Address* a)
{
    return text.find(':') == std::string_view::npos && netaddr::parse(text, a);
}

bool ParseV6(std::string_view text, netaddr::Address* a)
{
    return text.find(':') != std::string_view::npos && netaddr::parse(text, a, netaddr::Scope::Allowed);
}

} // namespace

int IsValidIPv4Host(std::string_view text)
{
    netaddr::Address a;
    if (text.find('.') == std::string_view::npos || !ParseV4(text, &a))
        return 0;
    uint32_t v = netaddr::ipv4_value(a);
    if (v == 0 || v == 0x7f000001 || v == 0xffffffff || netaddr::is_multicast(a))
        return 0;
    uint8_t last = a.bytes[3];
    return last != 0 && last != 255 ? 1 : 0;
}

bool IsValidNetmask(std::string_view text)
{
    netaddr::Address a;
    if (text.find('.') == std::string_view::npos || !ParseV4(text, &a))
        return false;
    uint32_t v = netaddr::ipv4_value(a);
    // Ones contiguous from the top: the zeros below them, inverted, are a run of ones from bit 0.
    uint32_t low = ~v;
    return v != 0xffffffff && (low & (low + 1)) == 0;
}

int IsValidIPv6(std::string_view text)
{
    netaddr::Address a;
    if (!ParseV6(text, &a))
        return 0;
    return netaddr::is_unspecified(a) || netaddr::is_loopback(a) ? 0 : 1;
}

bool IsValidPrefixLength(int32_t n) { return n >= 1 && n <= 128; }

int32_t PrefixLengthOfText(std::string_view text)
{
    int32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // Capping at every digit keeps the next n * 10 + 9 at 10000009 or less, so a long digit
        // string cannot overflow int32_t.
        n = std::min(n * 10 + (c - '0'), 1000000);
    }
    return n;
}

std::string NormaliseIPv4Text(std::string_view text)
{
    netaddr::Address a;
    return ParseV4(text, &a) ? netaddr::to_text(a) : std::string();
}

std::string NormaliseIPv6Text(std::string_view text)
{
    netaddr::Address a;
    return ParseV6(text, &a) ? netaddr::to_text(a, false) : std::string();
}

std::string BoxAddressText(std::string_view text)
{
    netaddr::Address a;
    if (!ParseV4(text, &a) && !ParseV6(text, &a))
        return std::string();
    // Cleared before the text is made, so "fe80::1%eth0" and "fe80::1" compare equal.
    a.zone.clear();
    return netaddr::to_text(netaddr::unmap_ipv4(a));
}

bool SameAddressText(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    std::string na = BoxAddressText(a);
    // Two different texts that are not addresses both normalise to ""; without the empty test they
    // would count as the same box.
    return !na.empty() && na == BoxAddressText(b);
}

} // namespace zgui
