// Settings, address checks and sockets of the discovery role (see kyAd_net.h).
#include "kyAd_net.h"

#include "kyTcpX.h"
#include "net_address.h"
#include "ky_log.h"
#include "ky_util.h"
#include "plat_dirs.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// A malformed broadcast or multicast address only leaves its ok flag false, and the target
// functions further down then return false for it. A malformed port instead keeps the default
// already in `s.port`, so the role has a port to bind either way.
AdSettings ad_settings_from_env()
{
    AdSettings s;
    s.broadcast = plat::env_or("ZERN_BROADCAST", "255.255.255.255");
    s.broadcast_ok = netaddr::is_ipv4(s.broadcast);
    if (!s.broadcast_ok)
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "ZERN_BROADCAST \"%.64s\" is no IPv4 address: nothing is broadcast\n",
               s.broadcast.c_str());
    s.mcast6 = plat::env_or("ZERN_MCAST6", "ff02::2");
    s.mcast6_ok = netaddr::is_ipv6(s.mcast6);
    if (!s.mcast6_ok)
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "ZERN_MCAST6 \"%.64s\" is no IPv6 address: no IPv6 probe is sent\n",
               s.mcast6.c_str());
    std::string port = plat::env_or("ZERN_AD_PORT", "");
    int32_t p = 0;
    if (!port.empty()) {
        // `p` is tested only after the conversion succeeded, and the range test comes before the
        // cast because uint16_t would silently wrap: 70000 would turn into port 4464.
        if (text_to_number(&p, port.c_str()) && p > 0 && p <= 65535)
            s.port = uint16_t(p);
        else
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "ZERN_AD_PORT \"%.16s\" is no port: %d is used\n", port.c_str(), s.port);
    }
    return s;
}

namespace {

// Broadcast addresses of this PC's interfaces.
bool is_local_broadcast(in_addr a)
{
    struct ifaddrs* list = nullptr;
    // When the interface list cannot be read, no address counts as a local broadcast, so
    // ad_target4 then relies on its other tests.
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (struct ifaddrs* it = list; it && !found; it = it->ifa_next) {
        // On Linux the broadcast field shares its storage with the peer address of a
        // point-to-point link, so only IFF_BROADCAST tells which one it holds. An interface may
        // also have no address at all, hence the null test before the family is read.
        if (!it->ifa_broadaddr || !(it->ifa_flags & IFF_BROADCAST) || !it->ifa_addr
            || it->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* b = reinterpret_cast<const sockaddr_in*>(it->ifa_broadaddr);
        found = b->sin_addr.s_addr == a.s_addr;
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace

// `out` is written only on success. The parsed bytes are already in network order and are copied
// as they are; only the port needs htons.
bool ad_broadcast_target(const AdSettings& settings, sockaddr_in* out)
{
    netaddr::Address a;
    if (!settings.broadcast_ok || !netaddr::parse(settings.broadcast, &a) || a.v6())
        return false;
    *out = sockaddr_in {};
    out->sin_family = AF_INET;
    out->sin_port = htons(boxproto::UDP_BROADCAST_PORT);
    std::memcpy(&out->sin_addr, a.bytes.data(), 4);
    return true;
}

// The scope id stays 0, so the target itself names no interface for the multicast probe.
bool ad_mcast6_target(const AdSettings& settings, sockaddr_in6* out)
{
    netaddr::Address a;
    if (!settings.mcast6_ok || !netaddr::parse(settings.mcast6, &a) || !a.v6())
        return false;
    *out = sockaddr_in6 {};
    out->sin6_family = AF_INET6;
    out->sin6_port = htons(boxproto::UDP_MCAST6_PORT);
    std::memcpy(&out->sin6_addr, a.bytes.data(), 16);
    return true;
}

// `out` is filled before the address is judged, so after a false return it may hold a refused
// address; callers must go by the return value.
bool ad_target4(const std::string& text, const AdSettings& settings, sockaddr_in* out, std::string* why)
{
    netaddr::Address a;
    if (!netaddr::parse(text, &a) || a.v6()) {
        *why = "not an IPv4 address";
        return false;
    }
    *out = sockaddr_in {};
    out->sin_family = AF_INET;
    out->sin_port = htons(boxproto::UDP_CHECK_PORT);
    std::memcpy(&out->sin_addr, a.bytes.data(), 4);
    sockaddr_in bc {};
    bool is_setting = ad_broadcast_target(settings, &bc) && bc.sin_addr.s_addr == out->sin_addr.s_addr;
    if (netaddr::is_unspecified(a) || netaddr::is_multicast(a) || netaddr::is_ipv4_reserved(a) || is_setting
        || is_local_broadcast(out->sin_addr)) {
        *why = "a broadcast, multicast or unspecified address";
        return false;
    }
    return true;
}

bool ad_target6(const std::string& text, sockaddr_in6* out, std::string* why)
{
    netaddr::Address a;
    sockaddr_storage ss {};
    socklen_t len = 0;
    // The text has to pass both parsers: `a` is used to classify the address, while `ss` supplies
    // the port and the scope id that a send needs.
    if (!netaddr::parse(text, &a, netaddr::Scope::Allowed) || !a.v6()
        || !kyTcpX_parse_address(1, text.c_str(), boxproto::UDP_CHECK_PORT, &ss, &len)) {
        *why = "not an IPv6 address";
        return false;
    }
    std::memcpy(out, &ss, sizeof *out);
    if (netaddr::is_multicast(a) || netaddr::is_unspecified(a)) {
        *why = "a multicast or unspecified address";
        return false;
    }
    // An address such as fe80::1 exists on every link, so with scope id 0 the system cannot tell
    // which interface to send through.
    if (netaddr::is_link_local(a) && out->sin6_scope_id == 0) {
        *why = "a link-local address whose interface is not known";
        return false;
    }
    return true;
}

// A family other than IPv4 or IPv6 gives an empty string. The zone of an IPv6 address is not part
// of the text.
std::string ad_addr_text(const sockaddr_storage& ss)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr, text, sizeof text);
    else if (ss.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr, text, sizeof text);
    return text;
}

AdStopToken::AdStopToken() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    MY_ASSERT_MSG(fd_.valid(), "eventfd: %s\n", std::strerror(errno));
}

// The flag is set before the write, so a thread woken through the descriptor already sees fired()
// as true. ad_wait_readable polls the eventfd without reading it, so one fire() also ends later
// waits on the same token.
void AdStopToken::fire()
{
    fired_ = true;
    uint64_t one = 1;
    ssize_t n = ::write(fd_.get(), &one, sizeof one);
    (void)n;
}

// A poll error gives -1 just as a stop does, so a caller that must tell them apart has to ask the
// token.
int ad_wait_readable(int fd, int stop_fd, AdClock::time_point deadline)
{
    for (;;) {
        auto now = AdClock::now();
        // With a deadline already past, `ms` stays 0 and poll looks once without waiting, so a
        // datagram that has already arrived is still reported.
        long long ms = 0;
        if (deadline == AdClock::time_point::max())
            ms = -1;
        else if (deadline > now)
            // Rounded up, so a wait never ends just before its deadline and spins.
            ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd p[2] = { { fd, POLLIN, 0 }, { stop_fd, POLLIN, 0 } };
        // The cap of 1 << 30 ms, about 12 days, keeps a far deadline within int. A capped poll
        // that times out finds the deadline still ahead and goes round again.
        int n = ::poll(p, stop_fd >= 0 ? 2 : 1, ms < 0 ? -1 : int(std::min<long long>(ms, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // Stop is tested before data, so a steady stream of datagrams cannot hold up a stop
        // request.
        if (stop_fd >= 0 && (p[1].revents & POLLIN))
            return -1;
        // Any event counts, POLLERR included: the caller's receive then picks up the pending
        // socket error.
        if (p[0].revents)
            return 1;
        if (n == 0 && AdClock::now() >= deadline)
            return 0;
    }
}

long ad_recv_datagram(int fd, uint8_t* buf, size_t cap, sockaddr_storage* from)
{
    for (;;) {
        socklen_t flen = sizeof *from;
        // MSG_DONTWAIT matters even after poll reported data, since the kernel may still discard
        // the datagram, for instance on a bad checksum, and a blocking call would then hang.
        // MSG_TRUNC makes a 1500-byte datagram in a 1024-byte buffer return 1500, so the result
        // must not be used as the count of valid bytes.
        ssize_t n = ::recvfrom(fd, buf, cap, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(from), &flen);
        if (n < 0 && errno == EINTR)
            continue;
        return long(n);
    }
}

plat::UniqueFd ad_udp6_socket()
{
    plat::UniqueFd fd(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "sockfd: %s\n", std::strerror(errno));
    return fd;
}

long ad_sendto(int fd, const void* data, size_t len, const sockaddr* dst, socklen_t dst_len, const char* who)
{
    ssize_t n;
    do
        n = ::sendto(fd, data, len, MSG_NOSIGNAL, dst, dst_len);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "%s: sendto fail %s\n", who, std::strerror(errno));
    return long(n);
}

// The sockets are built in locals and moved to the members once all of them exist, so an early
// failure closes them and leaves the endpoint closed. Call it only on a closed endpoint, because a
// running receive thread uses these members.
bool AdEndpoint4::open(uint16_t port)
{
    plat::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "sockfd: %s\n", std::strerror(errno));
        return false;
    }
    // No address or port reuse: a socket that shares the port (another user's too) would take
    // the boxes' replies. The wildcard address alone hears broadcasts as well.
    int one = 1;
    // Without SO_BROADCAST the system refuses sends to a broadcast address.
    if (::setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "setsockopt - SO_SOCKET : %s\n", std::strerror(errno));
        return false;
    }
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        if (errno == EADDRINUSE)
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD,
                   "UDP port %d is in use by another program, and the discovery port is never "
                   "shared: end that program, or set ZERN_AD_PORT to another port\n",
                   port);
        else
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "bind *:%d: %s\n", port, std::strerror(errno));
        return false;
    }
    plat::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "eventfd: %s\n", std::strerror(errno));
        return false;
    }
    // Both descriptors must be in place before the thread starts, because run() polls them at
    // once.
    sock_ = std::move(sock);
    wake_ = std::move(wake);
    std::string why;
    if (!thread_.start([this] { run(); }, 0, &why)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "discovery port thread: %s\n", why.c_str());
        // Resetting here makes is_open() false again, so nobody sends and waits for replies that
        // no thread would receive.
        sock_.reset();
        wake_.reset();
        return false;
    }
    return true;
}

// The order is wake, join, then reset. Closing the descriptors first would leave run() polling
// numbers that the process may already have reused for other files.
void AdEndpoint4::close()
{
    if (thread_.joinable()) {
        uint64_t one = 1;
        ssize_t n = ::write(wake_.get(), &one, sizeof one);
        (void)n;
        thread_.join();
    }
    sock_.reset();
    wake_.reset();
}

long AdEndpoint4::send_from(const std::string& local, const sockaddr_in& dst, const void* data, size_t len)
{
    if (!sock_)
        return -1;
    iovec iov { const_cast<void*>(data), len };
    msghdr msg {};
    msg.msg_name = const_cast<sockaddr_in*>(&dst);
    msg.msg_namelen = sizeof dst;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // The buffer is read through cmsghdr pointers, hence the alignment. It is attached to the
    // message only when `local` is given.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (!local.empty()) {
        // The source address of this one datagram (for a broadcast it also picks the interface).
        in_pktinfo info {};
        std::array<uint8_t, 4> source {};
        if (netaddr::parse_ipv4(local, &source)) {
            std::memcpy(&info.ipi_spec_dst, source.data(), 4);
        } else {
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "local address \"%.20s\" is no IPv4 address\n", local.c_str());
            // A malformed source fails the send rather than letting the datagram leave from an
            // address the caller did not choose.
            return -1;
        }
        // Buffer and length must be set before CMSG_FIRSTHDR, which derives the header's position
        // from them and gives null when the length is too small.
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        // CMSG_LEN leaves out the trailing padding that CMSG_SPACE reserves: on 64-bit Linux 28
        // bytes against 32.
        c->cmsg_len = CMSG_LEN(sizeof info);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    ssize_t n;
    do
        n = ::sendmsg(sock_.get(), &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "ipv4_send: sendto fail %s\n", std::strerror(errno));
    return long(n);
}

// Only the pointer is kept, so the listener must live until it is unsubscribed. Subscribe before
// sending a probe, or a quick reply can be missed.
void AdEndpoint4::subscribe(AdListener* l)
{
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    listeners_.push_back(l);
}

// Taking the lock waits for a delivery in progress, after which the listener may be destroyed.
// Calling this from on_datagram would deadlock, as run() holds the same mutex there. An unknown
// pointer changes nothing.
void AdEndpoint4::unsubscribe(AdListener* l)
{
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void AdEndpoint4::run()
{
    uint8_t buf[AD_DATAGRAM_BUFFER];
    for (;;) {
        pollfd p[2] = { { sock_.get(), POLLIN, 0 }, { wake_.get(), POLLIN, 0 } };
        int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "poll: %s\n", std::strerror(errno));
            return;
        }
        if (p[1].revents)
            return;
        sockaddr_storage from {};
        long len = ad_recv_datagram(sock_.get(), buf, sizeof buf, &from);
        // A failed receive, such as a datagram gone since poll, is skipped and the thread carries
        // on. Empty datagrams do pass, so listeners must check the length themselves.
        if (len < 0 || from.ss_family != AF_INET)
            continue;
        // `d` points into the buffer that the next receive overwrites, so a listener must copy
        // whatever it wants to keep beyond the call.
        AdDatagram d { buf, size_t(len), *reinterpret_cast<sockaddr_in*>(&from) };
        // Listeners never block, so holding the lock here keeps unsubscribe simple and safe.
        std::lock_guard<std::mutex> lock(listeners_mutex_);
        // Each listener sees each datagram and picks its own; none can consume one, so a search
        // and an alive check can wait side by side.
        for (AdListener* l : listeners_)
            l->on_datagram(d);
    }
}
