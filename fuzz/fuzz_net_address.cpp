// Fuzz target of the shared address parser (common/net_address): whatever text it gets, an address
// it accepts prints as a canonical text that parses back to the same address, and it agrees with
// the C library's inet_pton on every text without a zone.
#include "fuzz_check.h"
#include "net_address.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void check_accepted(std::string_view text, const netaddr::Address& a, netaddr::Scope scope)
{
    using namespace netaddr;
    if (scope == Scope::Refused)
        FUZZ_CHECK(a.zone.empty());
    const std::string canonical = to_text(a);
    Address again;
    FUZZ_CHECK(parse(canonical, &again, Scope::Allowed));
    FUZZ_CHECK(again == a);
    FUZZ_CHECK(to_text(again) == canonical);
    FUZZ_CHECK(same_address(text, canonical));
    FUZZ_CHECK(is_box_address(text, scope) == (text.size() <= TEXT_MAX));
    if (a.v6()) {
        FUZZ_CHECK(is_ipv6(text, scope));
        FUZZ_CHECK(normalise_ipv6(text, Scope::Allowed) == canonical);
        FUZZ_CHECK(is_link_local_v6(text) == is_link_local(a));
    } else {
        FUZZ_CHECK(is_ipv4(text));
        FUZZ_CHECK(normalise_ipv4(text) == canonical);
    }
}

// The C library's verdict on a text without a zone: the parser is exactly as strict.
void check_against_inet_pton(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos || text.find('%') != std::string_view::npos)
        return;
    const std::string c_text(text);
    uint8_t v4[4], v6[16];
    const bool libc_v4 = inet_pton(AF_INET, c_text.c_str(), v4) == 1;
    const bool libc_v6 = inet_pton(AF_INET6, c_text.c_str(), v6) == 1;
    netaddr::Address a;
    const bool ours = netaddr::parse(text, &a, netaddr::Scope::Refused);
    FUZZ_CHECK(ours == (libc_v4 || libc_v6));
    if (!ours)
        return;
    FUZZ_CHECK(a.v6() ? libc_v6 : libc_v4);
    FUZZ_CHECK(std::memcmp(a.bytes.data(), a.v6() ? v6 : v4, a.v6() ? 16 : 4) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (netaddr::Scope scope : { netaddr::Scope::Refused, netaddr::Scope::Allowed }) {
        netaddr::Address a;
        if (netaddr::parse(text, &a, scope))
            check_accepted(text, a, scope);
    }
    check_against_inet_pton(text);
    return 0;
}
