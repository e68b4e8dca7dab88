// The shared address parser, its checks and normalised texts (see net_address.h).
#include "net_address.h"

#include "wire_bytes.h"

#include <algorithm>
#include <cstdio>

namespace netaddr {
namespace {

// Turns address text into bytes, and bytes back into one normalised text. parse picks the family
// by looking for a colon; parse_ipv6 splits off the zone, cuts at "::" and has parse_groups read
// each side, which goes back to parse_ipv4 for a dotted tail. The checks on texts run these same
// parsers and drop the result, so a check cannot disagree with a parse. The checks on an Address
// look only at its bytes and family. No state is kept between calls, and the public parsers write
// their outputs only on success.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The explicit ASCII ranges keep the result independent of the locale. An empty zone fails, so
// "fe80::1%" is refused.
bool zone_ok(std::string_view zone)
{
    if (zone.empty() || zone.size() > ZONE_MAX)
        return false;
    for (char c : zone)
        if (!(is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

// Groups of one side of "::" ("" gives none). A dotted tail counts as two groups and is allowed
// only where `tail_allowed` (the text's last part).
bool parse_groups(std::string_view text, bool tail_allowed, uint16_t* groups, int* count)
{
    *count = 0;
    if (text.empty())
        return true;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        std::string_view part
            = text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (colon == std::string_view::npos && tail_allowed && part.find('.') != std::string_view::npos) {
            std::array<uint8_t, 4> v4 {};
            if (*count > 6 || !parse_ipv4(part, &v4))
                return false;
            groups[(*count)++] = uint16_t(v4[0] << 8 | v4[1]);
            groups[(*count)++] = uint16_t(v4[2] << 8 | v4[3]);
            return true;
        }
        // An empty part means a stray single colon, as in "1:" or in the ":1" that is left of
        // ":::1" after the cut at "::". The count is tested before the write, so a ninth group
        // never reaches the array.
        if (part.empty() || part.size() > 4 || *count == 8)
            return false;
        unsigned v = 0;
        for (char c : part) {
            int d = wire::hex_digit(c);
            if (d < 0)
                return false;
            v = v * 16 + unsigned(d);
        }
        groups[(*count)++] = uint16_t(v);
        if (colon == std::string_view::npos)
            return true;
        start = colon + 1;
    }
}

std::string ipv4_text(const uint8_t* b)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

} // namespace

bool parse_ipv4(std::string_view text, std::array<uint8_t, 4>* out)
{
    std::array<uint8_t, 4> v {};
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
        size_t begin = pos;
        unsigned n = 0;
        // Stopping after three digits keeps n at 999 or less. A fourth digit stays unread and
        // fails the following test for a dot or for the end of the text.
        while (pos < text.size() && is_digit(text[pos]) && pos - begin < 3)
            n = n * 10 + unsigned(text[pos++] - '0');
        size_t digits = pos - begin;
        // A lone "0" passes, but "00" and "01" do not.
        if (digits == 0 || n > 255 || (digits > 1 && text[begin] == '0'))
            return false;
        v[size_t(part)] = uint8_t(n);
    }
    if (pos != text.size())
        return false;
    *out = v;
    return true;
}

bool parse_ipv6(std::string_view text, std::array<uint8_t, 16>* out, std::string* zone)
{
    std::string_view zone_text;
    // The cut is at the first '%'; a second one lands in the zone, where zone_ok refuses it.
    if (size_t pct = text.find('%'); pct != std::string_view::npos) {
        zone_text = text.substr(pct + 1);
        text = text.substr(0, pct);
        if (!zone || !zone_ok(zone_text))
            return false;
    }
    uint16_t head[8] {}, tail[8] {};
    int head_n = 0, tail_n = 0;
    size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        if (!parse_groups(text, true, head, &head_n) || head_n != 8)
            return false;
    } else {
        // Either side may be empty, so "::" alone gives no groups and leaves all sixteen bytes
        // zero. The left side may not hold a dotted part, since that may only end the address.
        std::string_view left = text.substr(0, gap), right = text.substr(gap + 2);
        if (right.find("::") != std::string_view::npos)
            return false;
        // "::" stands for at least one zero group.
        if (!parse_groups(left, false, head, &head_n) || !parse_groups(right, true, tail, &tail_n)
            || head_n + tail_n > 7)
            return false;
    }
    std::array<uint8_t, 16> v {};
    for (int i = 0; i < head_n; ++i) {
        v[size_t(2 * i)] = uint8_t(head[i] >> 8);
        v[size_t(2 * i + 1)] = uint8_t(head[i]);
    }
    // Groups after "::" are aligned to the end, and the gap keeps the zeros v started with. For
    // "fe80::1:2" tail_n is 2, so the tail goes to groups 6 and 7, bytes 12 to 15.
    for (int i = 0; i < tail_n; ++i) {
        int g = 8 - tail_n + i;
        v[size_t(2 * g)] = uint8_t(tail[i] >> 8);
        v[size_t(2 * g + 1)] = uint8_t(tail[i]);
    }
    *out = v;
    if (zone)
        zone->assign(zone_text);
    return true;
}

bool parse(std::string_view text, Address* out, Scope scope)
{
    Address a;
    if (text.find(':') != std::string_view::npos) {
        a.family = Family::V6;
        if (!parse_ipv6(text, &a.bytes, scope == Scope::Allowed ? &a.zone : nullptr))
            return false;
    } else {
        std::array<uint8_t, 4> v4 {};
        if (!parse_ipv4(text, &v4))
            return false;
        a.family = Family::V4;
        // The twelve bytes behind an IPv4 address stay zero. The defaulted operator== compares all
        // sixteen, so equal addresses need that.
        std::copy(v4.begin(), v4.end(), a.bytes.begin());
    }
    *out = std::move(a);
    return true;
}

bool is_ipv4(std::string_view text)
{
    std::array<uint8_t, 4> v {};
    return parse_ipv4(text, &v);
}

bool is_ipv6(std::string_view text, Scope scope)
{
    std::array<uint8_t, 16> v {};
    std::string zone;
    return parse_ipv6(text, &v, scope == Scope::Allowed ? &zone : nullptr);
}

// The length limit is stricter than parse, which also takes a 45-character IPv6 text with six full
// groups and a dotted tail.
bool is_box_address(std::string_view text, Scope scope)
{
    Address a;
    return text.size() <= TEXT_MAX && parse(text, &a, scope);
}

bool is_unspecified(const Address& a)
{
    size_t n = a.v6() ? 16 : 4;
    for (size_t i = 0; i < n; ++i)
        if (a.bytes[i] != 0)
            return false;
    return true;
}

bool is_loopback(const Address& a)
{
    if (!a.v6())
        return a.bytes[0] == 127;
    for (size_t i = 0; i < 15; ++i)
        if (a.bytes[i] != 0)
            return false;
    return a.bytes[15] == 1;
}

bool is_multicast(const Address& a) { return a.v6() ? a.bytes[0] == 0xff : (a.bytes[0] & 0xf0) == 0xe0; }

// The /10 prefix covers only the top two bits of the second byte, so febf::1 is link-local and
// fec0::1 is not.
bool is_link_local(const Address& a)
{
    return a.v6() ? a.bytes[0] == 0xfe && (a.bytes[1] & 0xc0) == 0x80 : a.bytes[0] == 169 && a.bytes[1] == 254;
}

bool is_ipv4_reserved(const Address& a) { return !a.v6() && (a.bytes[0] & 0xf0) == 0xf0; }

uint32_t ipv4_value(const Address& a)
{
    if (a.v6())
        return 0;
    return uint32_t(a.bytes[0]) << 24 | uint32_t(a.bytes[1]) << 16 | uint32_t(a.bytes[2]) << 8 | a.bytes[3];
}

Address unmap_ipv4(const Address& a)
{
    static constexpr uint8_t MAPPED_PREFIX[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    if (!a.v6() || !a.zone.empty() || !std::equal(std::begin(MAPPED_PREFIX), std::end(MAPPED_PREFIX), a.bytes.begin()))
        return a;
    Address v4;
    std::copy(a.bytes.begin() + 12, a.bytes.end(), v4.bytes.begin());
    return v4;
}

// The colon test keeps out 169.254.x.x texts, which is_link_local would accept as IPv4.
bool is_link_local_v6(std::string_view text)
{
    Address a;
    return text.find(':') != std::string_view::npos && parse(text, &a, Scope::Allowed) && is_link_local(a);
}

std::string to_text(const Address& a, bool with_zone)
{
    if (!a.v6())
        return ipv4_text(a.bytes.data());
    uint16_t g[8];
    for (int i = 0; i < 8; ++i)
        g[i] = uint16_t(a.bytes[size_t(2 * i)] << 8 | a.bytes[size_t(2 * i + 1)]);
    std::string text;
    bool mapped = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xffff;
    if (mapped) {
        text = "::ffff:" + ipv4_text(a.bytes.data() + 12);
    } else {
        // The longest run of two or more zero groups; the first of equal runs.
        int best = -1, best_len = 1;
        for (int i = 0; i < 8;) {
            if (g[i] != 0) {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && g[j] == 0)
                ++j;
            // Starting best_len at 1 leaves a single zero group written as "0", and the strict
            // comparison keeps the first of equal runs. 2001:db8:0:0:1:0:0:1 has runs at groups 2
            // and 5 and becomes "2001:db8::1:0:0:1".
            if (j - i > best_len) {
                best = i;
                best_len = j - i;
            }
            i = j;
        }
        char part[8];
        for (int i = 0; i < 8; ++i) {
            if (i == best) {
                text += "::";
                i += best_len - 1;
                continue;
            }
            // After "::" the text already ends in a colon, so no separator is added.
            if (!text.empty() && text.back() != ':')
                text += ':';
            std::snprintf(part, sizeof part, "%x", g[i]);
            text += part;
        }
    }
    if (with_zone && !a.zone.empty())
        text += "%" + a.zone;
    return text;
}

std::string normalise_ipv4(std::string_view text)
{
    Address a;
    return text.find(':') == std::string_view::npos && parse(text, &a) ? to_text(a) : std::string();
}

std::string normalise_ipv6(std::string_view text, Scope scope)
{
    Address a;
    return text.find(':') != std::string_view::npos && parse(text, &a, scope) ? to_text(a) : std::string();
}

// "::1" and "0:0:0:0:0:0:0:1" match, but a mapped address and its plain IPv4 form do not, as their
// families differ. If even one text fails to parse, both are compared as text.
bool same_address(std::string_view a, std::string_view b)
{
    Address x, y;
    if (parse(a, &x, Scope::Allowed) && parse(b, &y, Scope::Allowed))
        return x == y;
    return a.substr(0, TEXT_MAX + 1) == b.substr(0, TEXT_MAX + 1);
}

} // namespace netaddr
