// Interface lists through getifaddrs and the neighbour table through rtnetlink (see plat_net.h).
#include "plat_net.h"

#include "plat_dirs.h"
#include "unique_fd.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace plat {

// Finds the machine's IPv4 addresses, the interfaces with an IPv6 link-local address, and the
// interface behind which an IPv6 neighbour sits. The lists come from getifaddrs, the neighbour
// from a dump of the kernel's table over a netlink socket opened for each call. The functions
// share no state. Failures show as an empty list or as 0, which is not a valid interface index.
std::vector<std::string> local_ipv4_addresses()
{
    std::vector<std::string> out;
    // A variable that is set replaces the system's list completely, even when none of its items is
    // an address.
    std::string forced = env_or("ZERN_LOCAL_IPV4", "");
    if (!forced.empty()) {
        size_t start = 0;
        // When no comma is left, `end` is the size and `start` becomes one more, which ends the
        // loop. A trailing comma gives one more, empty item, which is dropped below.
        while (start <= forced.size()) {
            size_t end = forced.find(',', start);
            if (end == std::string::npos)
                end = forced.size();
            std::string item = forced.substr(start, end - start);
            item.erase(0, item.find_first_not_of(" \t"));
            // For an item of blanks only, the line above has emptied it; here npos + 1 wraps to 0
            // and the erase does nothing.
            item.erase(item.find_last_not_of(" \t") + 1);
            in_addr a {};
            if (!item.empty() && ::inet_pton(AF_INET, item.c_str(), &a) == 1)
                out.push_back(item);
            start = end + 1;
        }
        return out;
    }

    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (struct ifaddrs* it = list; it; it = it->ifa_next) {
        // An entry may come without an address, so the pointer is tested before the family is
        // read.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            out.push_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

std::vector<unsigned> link_local_interfaces()
{
    std::vector<unsigned> out;
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    for (struct ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET6)
            continue;
        if ((it->ifa_flags & IFF_LOOPBACK) || !(it->ifa_flags & IFF_UP))
            continue;
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
        if (!IN6_IS_ADDR_LINKLOCAL(&sin6->sin6_addr))
            continue;
        unsigned index = ::if_nametoindex(it->ifa_name);
        // An interface is listed once for each of its addresses, so its index may turn up again. 0
        // means the name no longer leads to an interface.
        if (index && std::find(out.begin(), out.end(), index) == out.end())
            out.push_back(index);
    }
    ::freeifaddrs(list);
    std::sort(out.begin(), out.end());
    return out;
}

unsigned interface_index(const std::string& name) { return name.empty() ? 0 : ::if_nametoindex(name.c_str()); }

unsigned neighbour_interface(const std::array<uint8_t, 16>& addr)
{
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd)
        return 0;

    struct {
        nlmsghdr hdr;
        ndmsg nd;
    } req {};
    req.hdr.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    req.hdr.nlmsg_type = RTM_GETNEIGH;
    // The dump flag asks for the whole table; picking out the address is done below.
    req.hdr.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.hdr.nlmsg_seq = 1;
    req.nd.ndm_family = AF_INET6;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &req, req.hdr.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return 0;

    alignas(nlmsghdr) char buf[16384];
    for (;;) {
        pollfd p { fd.get(), POLLIN, 0 };
        // Each wait ends after a second, so a reply that never comes cannot hold the caller for
        // good.
        if (::poll(&p, 1, 1000) <= 0)
            return 0;
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0)
            return 0;
        // The messages of this read, each one's length checked against what is left before it is
        // read (the check of NLMSG_OK, kept in unsigned sizes throughout).
        const size_t got = size_t(n);
        // The padded step below may carry `at` past `got`: a last message of 50 bytes moves it to
        // 52. This test then ends the loop before `got - at` could wrap around.
        for (size_t at = 0; at + sizeof(nlmsghdr) <= got;) {
            auto* h = reinterpret_cast<nlmsghdr*>(buf + at);
            if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > got - at)
                break; // cut short or malformed: nothing after it can be trusted
            at += NLMSG_ALIGN(h->nlmsg_len);
            // The end of the dump without a match gives 0, as an error does.
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR)
                return 0;
            if (h->nlmsg_type != RTM_NEWNEIGH || h->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
                continue;
            auto* nd = static_cast<ndmsg*>(NLMSG_DATA(h));
            // An entry whose lookup failed or has not finished does not show that the neighbour is
            // reachable there.
            if (nd->ndm_family != AF_INET6 || (nd->ndm_state & (NUD_FAILED | NUD_INCOMPLETE)))
                continue;
            // The bytes left for attributes after the fixed part; RTA_NEXT lowers the count as it
            // steps, and RTA_OK stops when it runs out.
            int alen = int(h->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
            for (auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(nd) + NLMSG_ALIGN(sizeof(ndmsg)));
                 RTA_OK(rta, alen); rta = RTA_NEXT(rta, alen)) {
                // The payload size is tested before memcmp reads 16 bytes. The first matching
                // entry decides.
                if (rta->rta_type == NDA_DST && RTA_PAYLOAD(rta) == 16
                    && std::memcmp(RTA_DATA(rta), addr.data(), 16) == 0)
                    return unsigned(nd->ndm_ifindex);
            }
        }
    }
}

} // namespace plat
