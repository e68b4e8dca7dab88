// Address, MAC and cross-net text checks of the GUI request service (see gui_checks.h).
#include "gui_checks.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>

namespace gui_checks {

bool is_ipv4(const std::string& text)
{
    in_addr a {};
    return text.size() < INET_ADDRSTRLEN && ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool is_ipv6(const std::string& text)
{
    in6_addr a {};
    return text.size() < INET6_ADDRSTRLEN && ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

bool is_box_address(const std::string& text)
{
    return is_ipv4(text) || is_ipv6(text);
}

bool is_link_local_v6(const std::string& text)
{
    in6_addr a {};
    if (::inet_pton(AF_INET6, text.c_str(), &a) != 1)
        return false;
    return a.s6_addr[0] == 0xfe && (a.s6_addr[1] & 0xc0) == 0x80;
}

bool is_mac(const std::string& text)
{
    if (text.size() != 17)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool colon_place = i % 3 == 2;
        if (colon_place ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool is_crossnet_safe(const std::string& text)
{
    for (unsigned char c : text)
        if (c == ';' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool same_address(const std::string& a, const std::string& b)
{
    uint8_t x[16] {}, y[16] {};
    if (::inet_pton(AF_INET6, a.c_str(), x) == 1 && ::inet_pton(AF_INET6, b.c_str(), y) == 1)
        return std::memcmp(x, y, 16) == 0;
    if (::inet_pton(AF_INET, a.c_str(), x) == 1 && ::inet_pton(AF_INET, b.c_str(), y) == 1)
        return std::memcmp(x, y, 4) == 0;
    return a.compare(0, 40, b, 0, 40) == 0;
}

} // namespace gui_checks
