// kyTcpX, the engine's TCP endpoint (see kyTcpX.h).
//
// Sockets are close-on-exec and every send uses MSG_NOSIGNAL, so a closed peer is an error
// result and never a signal. A blocking object may carry a send and receive bound
// (SO_SNDTIMEO/SO_RCVTIMEO): then "would block" means the bound ran out.
#include "kyTcpX.h"

#include "ky_bounds.h"
#include "ky_log.h"
#include "ky_util.h"
#include "net_address.h"
#include "plat_net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>


namespace {

// EINPROGRESS and EALREADY belong to a connect still under way. The send and receive loops pair
// this test with the nonblock flag, because the same error on a blocking socket means a time-out.
bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS || err == EALREADY; }

// Besides the peer, this resets the options that belong to one socket. A fresh socket is blocking,
// so kyTcpC_setNonblock has to be called again after an open or accept. open_count and
// accept_count survive.
void clear_peer(kyTcpX* x)
{
    std::memset(x->peer_text, 0, sizeof x->peer_text);
    x->peer_port = 0;
    x->dump = 0;
    x->nonblock = 0;
    x->connect_count = 0;
}

void dump_chunk(kyTcpX* x, const char* what, const void* data, int len)
{
    // Both the object's dump flag and the flow log level are needed. Testing them first spares
    // ordinary traffic the hex formatting.
    if (!x->dump || !ky_log_enabled(KY_LOG_FLOW))
        return;
    char text[80];
    hex_dump16(data, len, text, sizeof text);
    KY_LOG(KY_LOG_FLOW, x->log_tag, "dump %s bytes (len=%0d) :\n\t%s\n", what, len, text);
}

int new_socket(int is_v6) { return ::socket(is_v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

// Connect with a bound: the socket is non-blocking for the connect, then as it was.
int connect_bounded(int sock, const sockaddr* addr, socklen_t len, int bound_ms)
{
    // The flags are kept so that the socket gets its former mode back after the attempt, whether
    // it succeeded or not.
    int flags = ::fcntl(sock, F_GETFL);
    if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;
    int err = 0;
    if (::connect(sock, addr, len) != 0) {
        err = errno;
        // An interrupted connect goes on in the background just like one in progress, so both are
        // waited for with poll instead of calling connect again.
        if (err == EINPROGRESS || err == EINTR) {
            pollfd p { sock, POLLOUT, 0 };
            int n;
            do {
                n = ::poll(&p, 1, bound_ms);
            } while (n < 0 && errno == EINTR);
            if (n == 0) {
                // A poll that times out sets no errno, so the error is chosen here.
                err = ETIMEDOUT;
            } else if (n < 0) {
                err = errno;
            } else {
                // Writable only means that the attempt has ended. SO_ERROR tells how: it puts 0
                // into err for a connection, or the reason it failed.
                socklen_t elen = sizeof err;
                if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &elen) != 0)
                    err = errno;
            }
        }
    }
    ::fcntl(sock, F_SETFL, flags);
    // The result is an errno value with 0 for success, not the 1 and -1 used by the kyTcpC
    // methods.
    return err;
}

} // namespace

// On failure the address is left zeroed and len is not written, so the caller must not use either.
bool kyTcpX_parse_address(int is_v6, const char* address, uint16_t port, sockaddr_storage* ss, socklen_t* len)
{
    std::memset(ss, 0, sizeof *ss);
    if (!address)
        return false;
    while (*address == ' ' || *address == '\t')
        ++address;
    netaddr::Address a;
    // A valid address of the other family is refused as well, since the socket's family was fixed
    // when it was opened.
    if (!netaddr::parse(address, &a, netaddr::Scope::Allowed) || a.v6() != (is_v6 != 0))
        return false;
    if (!a.v6()) {
        auto* sin = reinterpret_cast<sockaddr_in*>(ss);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        std::memcpy(&sin->sin_addr, a.bytes.data(), 4);
        *len = sizeof *sin;
        return true;
    }
    // A numeric zone is taken as the interface index, so "fe80::1%3" gives scope 3, and other zone
    // text is looked up as an interface name. Without a zone only link-local addresses get a
    // looked-up scope; others keep 0.
    uint32_t scope = 0;
    int32_t index = 0;
    if (!a.zone.empty())
        scope = text_to_number(&index, a.zone.c_str()) ? uint32_t(index) : plat::interface_index(a.zone);
    else if (netaddr::is_link_local(a))
        scope = ipv6_link_local_scope(netaddr::to_text(a).c_str());
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(ss);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    sin6->sin6_scope_id = scope;
    std::memcpy(&sin6->sin6_addr, a.bytes.data(), 16);
    *len = sizeof *sin6;
    return true;
}

void _kyTcpX_init(kyTcpX* x, const char* creator, int creator_line)
{
    // The guard word is read before the object is cleared, so the memory must already hold a
    // defined value, such as zero.
    MY_ASSERT(x->guard != KY_TCPX_GUARD);
    std::memset(x, 0, sizeof *x);
    x->guard = KY_TCPX_GUARD;
    x->creator = creator;
    x->creator_line = creator_line;
    x->state = KY_TCPX_CLOSED;
    // Zero is a valid descriptor. Left at 0 by the memset, the field would make the next
    // kyTcpC_open close a descriptor this object does not own.
    x->sock = -1;
    x->kind = KY_TCPX_KIND_OTHER;
}

void kyTcpX_set_name(kyTcpX* x, const char* name, const char* indent)
{
    std::snprintf(x->name, sizeof x->name, "%s", name);
    // The tag is built from the stored name, so a name cut to 63 characters is cut in the log too.
    // Name "hub" with an indent of two blanks gives "  [kyTcpX hub]".
    std::snprintf(x->log_tag, sizeof x->log_tag, "%s[kyTcpX %s]", indent ? indent : "", x->name);
}

void _kyTcpX_exit(kyTcpX* x)
{
    MY_ASSERT(x->guard == KY_TCPX_GUARD);
    if (x->state != KY_TCPX_CLOSED && x->sock >= 0)
        ::close(x->sock);
    x->sock = -1;
    x->state = KY_TCPX_CLOSED;
    x->owns_lib = 0;
    // With the guard cleared the object can be initialised again, while a second exit fails the
    // assertion above.
    x->guard = 0;
}

int kyTcpC_open(kyTcpX* x, int is_v6)
{
    MY_ASSERT(x->guard == KY_TCPX_GUARD);
    // The new socket is made before the old one is closed, so a failure here leaves the object
    // with its earlier socket and state.
    int sock = new_socket(is_v6);
    if (sock < 0) {
        KY_LOG(KY_LOG_FLOW, x->log_tag, "socket: %s\n", std::strerror(errno));
        return -1;
    }
    if (x->sock >= 0)
        ::close(x->sock);
    x->sock = sock;
    x->is_v6 = is_v6 ? 1 : 0;
    x->state = KY_TCPX_OPEN;
    x->owns_lib = 0;
    clear_peer(x);
    x->open_count++;
    KY_LOG(KY_LOG_FLOW, x->log_tag, "open is_v6=%u fd=%d\n", x->is_v6, sock);
    return 1;
}

int kyTcpC_close(kyTcpX* x)
{
    MY_ASSERT(x->guard == KY_TCPX_GUARD);
    // Closing an object that is already closed does nothing and still returns 1. The peer text and
    // the counters stay as they were.
    if (x->sock >= 0) {
        KY_LOG(KY_LOG_FLOW, x->log_tag, "close fd=%d\n", x->sock);
        ::close(x->sock);
    }
    x->sock = -1;
    x->state = KY_TCPX_CLOSED;
    return 1;
}

int kyTcpC_connect(kyTcpX* x, const char* address, uint16_t port, int bound_ms)
{
    MY_ASSERT(x->guard == KY_TCPX_GUARD);
    // The object must have been opened first, because the socket's family decides how the address
    // is read.
    if (!address || x->sock < 0)
        return -1;
    KY_LOG(KY_LOG_FLOW, x->log_tag, "dst_ipStr=\"%s\" dst_portNum=%d\n", address, port);

    sockaddr_storage ss {};
    socklen_t len = 0;
    if (!kyTcpX_parse_address(x->is_v6, address, port, &ss, &len)) {
        KY_LOG(KY_LOG_FLOW, x->log_tag, "not an IPv%d address: \"%s\"\n", x->is_v6 ? 6 : 4, address);
        return -1;
    }

    // A negative bound selects the default of 5000 ms. A bound of 0 is passed on as it is and
    // makes the poll return at once.
    int err = connect_bounded(x->sock, reinterpret_cast<sockaddr*>(&ss), len,
                              bound_ms < 0 ? KY_TCP_CONNECT_BOUND_MS : bound_ms);
    if (err != 0) {
        KY_LOG(KY_LOG_FLOW, x->log_tag, "connect \"%s\" port %d: %s\n", address, port, std::strerror(err));
        return -1;
    }
    // The peer and the connected state are recorded only after success. A failed connect leaves
    // the socket open and owned by the object.
    std::snprintf(x->peer_text, sizeof x->peer_text, "%s", address);
    x->peer_port = port;
    x->state = KY_TCPX_CONNECTED;
    x->connect_count++;
    return 1;
}

int kyTcpS_open(kyTcpX* x, int is_v6)
{
    MY_ASSERT(x->guard == KY_TCPX_GUARD);
    int sock = new_socket(is_v6);
    // Failure to make a listening socket ends in an assertion, where kyTcpC_open would return -1.
    MY_ASSERT_MSG(sock >= 0, "socket fail : %d\n", errno);
    // Accepted links of an earlier hub may linger in TIME_WAIT on the same port.
    int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    x->sock = sock;
    x->open_count++;
    x->is_v6 = is_v6 ? 1 : 0;
    x->owns_lib = 1;
    x->state = KY_TCPX_OPEN;
    KY_LOG(KY_LOG_FLOW, x->log_tag, "open server is_v6=%u fd=%d\n", x->is_v6, sock);
    return sock;
}

// The listening calls go open, bind, listen, accept. With port 0 the kernel chooses the port, and
// kyTcpS_localPort tells which one.
int kyTcpS_bind(kyTcpX* x, uint16_t port)
{
    MY_ASSERT(x->guard == KY_TCPX_GUARD);
    sockaddr_storage ss {};
    socklen_t len;
    if (x->is_v6) {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons(port);
        sin6->sin6_addr = in6addr_loopback;
        len = sizeof *sin6;
    } else {
        auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(port);
        sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *sin;
    }
    if (::bind(x->sock, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        // The error is saved at once because the print that follows may change errno.
        int err = errno;
        std::fprintf(stderr, "bind: %s\n", std::strerror(err));
        errno = err; // for the caller's own message
        return -1;
    }
    x->state = KY_TCPX_BOUND;
    return 1;
}

int kyTcpS_listen(kyTcpX* x, int backlog)
{
    MY_ASSERT(x->guard == KY_TCPX_GUARD);
    if (::listen(x->sock, backlog) != 0) {
        int err = errno;
        std::fprintf(stderr, "listen: %s\n", std::strerror(err));
        errno = err;
        return -1;
    }
    x->state = KY_TCPX_LISTENING;
    return 1;
}

int kyTcpS_accept(kyTcpX* server, kyTcpX* link)
{
    MY_ASSERT(server->guard == KY_TCPX_GUARD && link->guard == KY_TCPX_GUARD);
    int sock;
    do {
        // Accepted sockets do not inherit close-on-exec from the listening one, so the flag is
        // asked for again here.
        sock = ::accept4(server->sock, nullptr, nullptr, SOCK_CLOEXEC);
    } while (sock < 0 && errno == EINTR);
    if (sock < 0) {
        std::fprintf(stderr, "accept: %s\n", std::strerror(errno));
        return -1;
    }
    server->accept_count++;
    // The link's earlier socket is closed only once a new one is there, so a failed accept leaves
    // the link untouched.
    if (link->sock >= 0)
        ::close(link->sock);
    link->sock = sock;
    link->state = KY_TCPX_CONNECTED;
    link->is_v6 = server->is_v6;
    link->owns_lib = 0;
    // This must come before the increment, since it zeroes connect_count: an accepted link
    // therefore starts with a count of 1.
    clear_peer(link);
    link->connect_count++;
    KY_LOG(KY_LOG_FLOW, server->log_tag, "accept fd=%d count=%d\n", sock, server->accept_count);
    return sock;
}

int kyTcpS_localPort(const kyTcpX* x)
{
    sockaddr_storage ss {};
    socklen_t len = sizeof ss;
    if (x->sock < 0 || ::getsockname(x->sock, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return -1;
    // The port sits in a family-specific structure and in network byte order, so the family the
    // kernel reported picks the cast.
    if (ss.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
}

int kyTcpC_setKeepAlive(kyTcpX* x)
{
    int on = 1;
    ::setsockopt(x->sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Idle 61 s (61440 ms rounded to whole seconds), then a probe every second.
    int idle = 61, interval = 1, count = 10;
    KY_LOG(KY_LOG_DETAIL, x->log_tag, "keep-alive periodS=%d\n", 60);
    // Together the three values mean that a silent, idle peer is given up after about 61 + 10 * 1
    // = 71 seconds.
    if (::setsockopt(x->sock, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0
        || ::setsockopt(x->sock, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0
        || ::setsockopt(x->sock, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0) {
        KY_LOG(KY_LOG_FLOW, x->log_tag, "setsockopt(TCP_KEEPIDLE): %s\n", std::strerror(errno));
        return -1;
    }
    return 1;
}

int kyTcpC_setNoDelay(kyTcpX* x)
{
    int on = 1;
    // This turns off Nagle's algorithm, so a small message goes out at once instead of waiting for
    // earlier data to be acknowledged.
    if (::setsockopt(x->sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        std::fprintf(stderr, "setsockopt(TCP_NODELAY): %s\n", std::strerror(errno));
        return -1;
    }
    KY_LOG(KY_LOG_DETAIL, x->log_tag, "no-delay on\n");
    return 1;
}

int kyTcpC_setNonblock(kyTcpX* x)
{
    int flags = ::fcntl(x->sock, F_GETFL);
    if (flags < 0 || ::fcntl(x->sock, F_SETFL, flags | O_NONBLOCK) != 0)
        return -1;
    // kyTcpC_send and kyTcpC_recv go by this field, not by the socket's flags, so the two must
    // change together.
    x->nonblock = 1;
    KY_LOG(KY_LOG_DETAIL, x->log_tag, "non-blocking on\n");
    return 1;
}

int kyTcpC_setTimeout(kyTcpX* x, int bound_ms)
{
    timeval tv {};
    // The bound is split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. Zero or
    // a negative bound leaves both at 0, which tells the kernel to wait without limit.
    if (bound_ms > 0) {
        tv.tv_sec = bound_ms / 1000;
        tv.tv_usec = (bound_ms % 1000) * 1000;
    }
    if (::setsockopt(x->sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0
        || ::setsockopt(x->sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        return -1;
    return 1;
}

void kyTcpC_move_connected_state(kyTcpX* dst, kyTcpX* src)
{
    MY_ASSERT(dst->guard == KY_TCPX_GUARD && src->guard == KY_TCPX_GUARD);
    char kind = src->state == KY_TCPX_CLOSED ? 'X' : (src->owns_lib ? 'S' : 'C');
    KY_LOG(KY_LOG_FLOW, dst->log_tag, "move from <kyTcp%c:%s>\n", kind, src->name);
    // Only a connected, non-listening source may be handed over. The line logged just before names
    // the source if this assertion fails.
    MY_ASSERT(src->state == KY_TCPX_CONNECTED && !src->owns_lib);
    // The comparison keeps the descriptor from being closed when both objects already hold the
    // same one.
    if (dst->sock >= 0 && dst->sock != src->sock)
        ::close(dst->sock);
    dst->sock = src->sock;
    dst->is_v6 = src->is_v6;
    std::memcpy(dst->peer_text, src->peer_text, sizeof dst->peer_text);
    dst->peer_port = src->peer_port;
    dst->dump = src->dump;
    dst->nonblock = src->nonblock;
    dst->connect_count = src->connect_count;
    dst->state = KY_TCPX_CONNECTED;
    dst->owns_lib = 0;

    // From here dst alone owns the descriptor. Without this, closing src later would close the
    // connection under dst. The peer and options were copied above, before clear_peer wipes them
    // in src.
    src->sock = -1;
    src->state = KY_TCPX_CLOSED;
    src->is_v6 = 0;
    src->owns_lib = 0;
    clear_peer(src);
}

int kyTcpC_send(kyTcpX* x, const void* data, int count)
{
    MY_ASSERT_MSG(data && count >= 1, "invalid outP=%p outN=%d\n", data, count);
    const auto* p = static_cast<const uint8_t*>(data);
    int left = count;
    while (left > 0) {
        ssize_t n = ::send(x->sock, p, size_t(left), MSG_NOSIGNAL);
        if (n > 0) {
            dump_chunk(x, "send", p, int(n));
            p += n;
            left -= int(n);
            // A non-blocking send stops after its first chunk: if the kernel takes 4 of 10 bytes
            // the result is 4, and the caller has to send the other 6. A blocking send loops until
            // nothing is left.
            if (x->nonblock)
                break;
            continue;
        }
        int err = n < 0 ? errno : EPIPE;
        if (err == EINTR)
            continue;
        // Nothing could be moved, which is no error here: the loop ends and the result is 0.
        if (would_block(err) && x->nonblock)
            break;
        // In blocking mode "would block" means the send bound ran out.
        KY_LOG(KY_LOG_TRAFFIC, x->log_tag, "send error %d %s\n", err, std::strerror(err));
        // Some bytes may already have gone out, and the result does not say how many.
        return -1;
    }
    KY_LOG(KY_LOG_TRAFFIC, x->log_tag, "sent %d of %d\n", count - left, count);
    return count - left;
}

int kyTcpC_recv(kyTcpX* x, void* buffer, int count)
{
    if (count < 1)
        return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    int got = 0;
    while (got < count) {
        // Unlike the send, this goes on after a chunk in non-blocking mode too, until the buffer
        // is full or the socket has nothing more.
        ssize_t n = ::recv(x->sock, p + got, size_t(count - got), 0);
        if (n > 0) {
            dump_chunk(x, "recv", p + got, int(n));
            got += int(n);
            continue;
        }
        // A closed peer gives -1, which keeps it apart from the 0 that means nothing has arrived
        // yet on a non-blocking object.
        if (n == 0) {
            KY_LOG(KY_LOG_TRAFFIC, x->log_tag, "orderly orderly shut-down\n");
            return -1;
        }
        int err = errno;
        if (err == EINTR)
            continue;
        if (would_block(err) && x->nonblock)
            break;
        KY_LOG(KY_LOG_TRAFFIC, x->log_tag, "detect error code %d %s\n", err, std::strerror(err));
        // A blocking caller asked for every byte: a part is no answer.
        if (!x->nonblock)
            return -1;
        // In non-blocking mode the bytes gathered before an error are still delivered, and -1 is
        // returned only when there are none.
        return got > 0 ? got : -1;
    }
    KY_LOG(KY_LOG_TRAFFIC, x->log_tag, "received %d of %d\n", got, count);
    return got;
}

int ipv6_text_to_addr(const char* text, std::array<uint8_t, 16>* addr)
{
    // A null text is parsed as an empty one, so callers need no check of their own.
    std::string_view t = text ? text : "";
    return netaddr::parse_ipv6(t.substr(0, 65), addr) ? 1 : 0;
}

unsigned ipv6_link_local_scope(const char* text)
{
    std::array<uint8_t, 16> addr {};
    if (!ipv6_text_to_addr(text, &addr))
        return 0;
    // The neighbour table comes first because it knows the interface for this very address, while
    // the fallback below only takes the first link-local interface, which may be the wrong one on
    // a host with several.
    if (unsigned index = plat::neighbour_interface(addr))
        return index;
    std::vector<unsigned> candidates = plat::link_local_interfaces();
    // With no candidate the result is 0, which kyTcpX_parse_address stores as an unset scope
    // without failing.
    return candidates.empty() ? 0 : candidates.front();
}
