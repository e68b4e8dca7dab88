// Bounded socket reads and writes for the hub links (see kyIpc_io.h).
#include "kyIpc_io.h"

#include "ky_bounds.h"
#include "unique_fd.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>

// Moves whole byte runs and hook records over sockets against a monotonic deadline, and finds
// which user owns the far end of a TCP link. Reads and writes try the socket first and sleep in
// poll only when it would block, working out the time left anew before each wait. The record
// functions put a record and its tail into one buffer and pass it to those loops with the
// handshake bound. The owner lookup asks the kernel over netlink and falls back to the text of
// /proc/net/tcp. No state is kept between calls.
int64_t kyIpc_now_ms()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 5 s and 250000000 ns give 5250; widening the seconds first keeps the product in 64 bits.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int kyIpc_left_ms(int64_t deadline_ms)
{
    int64_t left = deadline_ms - kyIpc_now_ms();
    // A passed deadline must give 0 and not a negative number, which poll would take as no limit
    // at all.
    if (left <= 0)
        return 0;
    return left > INT32_MAX ? INT32_MAX : int(left);
}

// A hangup or socket error counts as ready (1) too: the caller's next recv or send then meets the
// condition and reports it.
static int wait_for(int fd, short events, int timeout_ms)
{
    // poll skips negative descriptors, so without this check the call would just sleep out its
    // timeout, or forever with -1.
    if (fd < 0)
        return -1;
    pollfd p { fd, events, 0 };
    for (;;) {
        int n = ::poll(&p, 1, timeout_ms);
        if (n > 0)
            return (p.revents & POLLNVAL) ? -1 : 1;
        if (n == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

int kyIpc_wait_readable(int fd, int timeout_ms) { return wait_for(fd, POLLIN, timeout_ms < 0 ? -1 : timeout_ms); }

bool kyIpc_read_all(int fd, void* buffer, int count, int64_t deadline_ms, int* got)
{
    auto* p = static_cast<uint8_t*>(buffer);
    int have = 0;
    bool ok = true;
    while (have < count) {
        // MSG_DONTWAIT keeps a blocking socket from sleeping here, outside the deadline. Short
        // reads add up: with count 100 and 60 bytes received, the next call asks for 40 at offset
        // 60.
        ssize_t n = ::recv(fd, p + have, size_t(count - have), MSG_DONTWAIT);
        if (n > 0) {
            have += int(n);
            continue;
        }
        if (n == 0) {
            ok = false; // the peer ended
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            ok = false;
            break;
        }
        // Nothing is buffered now. Once the deadline has passed the timeout is 0, so poll looks
        // once and returns.
        if (wait_for(fd, POLLIN, kyIpc_left_ms(deadline_ms)) != 1) {
            ok = false;
            break;
        }
    }
    // Set on failure as well, so a caller can tell a link that ended before its first byte (0)
    // from one cut midway.
    if (got)
        *got = have;
    return ok;
}

bool kyIpc_write_all(int fd, const void* data, int count, int64_t deadline_ms)
{
    const auto* p = static_cast<const uint8_t*>(data);
    int sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that could end the process.
        ssize_t n = ::send(fd, p + sent, size_t(count - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (wait_for(fd, POLLOUT, kyIpc_left_ms(deadline_ms)) != 1)
            return false;
    }
    return true;
}

// Room for a hook record and the longest tail that follows one.
constexpr int kRecordStepMax = KY_IPC_HOOK_RECORD_SIZE + 64;

bool kyIpc_send_record(int fd, const KyHookRecord& record, const uint8_t* tail, int tail_size)
{
    uint8_t bytes[kRecordStepMax];
    // The tail must fit the 64 bytes the stack buffer has beyond the record; a size without a
    // pointer is refused before anything is sent.
    if (tail_size < 0 || tail_size > kRecordStepMax - KY_IPC_HOOK_RECORD_SIZE || (tail_size > 0 && !tail))
        return false;
    kyIpc_encode_hook_record(record, bytes);
    if (tail_size > 0)
        std::memcpy(bytes + KY_IPC_HOOK_RECORD_SIZE, tail, size_t(tail_size));
    return kyIpc_write_all(fd, bytes, KY_IPC_HOOK_RECORD_SIZE + tail_size, kyIpc_now_ms() + KY_IPC_HANDSHAKE_BOUND_MS);
}

bool kyIpc_recv_record(int fd, KyHookRecord* record, uint8_t* tail, int tail_size)
{
    uint8_t bytes[kRecordStepMax];
    if (tail_size < 0 || tail_size > kRecordStepMax - KY_IPC_HOOK_RECORD_SIZE || (tail_size > 0 && !tail))
        return false;
    if (!kyIpc_read_all(fd, bytes, KY_IPC_HOOK_RECORD_SIZE + tail_size, kyIpc_now_ms() + KY_IPC_HANDSHAKE_BOUND_MS))
        return false;
    // The tail is handed over before the record is decoded, so it may be filled even when the
    // result is false.
    if (tail_size > 0)
        std::memcpy(tail, bytes + KY_IPC_HOOK_RECORD_SIZE, size_t(tail_size));
    return kyIpc_decode_hook_record(bytes, KY_IPC_HOOK_RECORD_SIZE, record);
}

bool kyIpc_find_tcp_uid(const std::string& table, uint32_t local_addr, uint16_t local_port, uint32_t remote_addr,
                        uint16_t remote_port, uid_t* uid)
{
    // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ..."
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned la = 0, lp = 0, ra = 0, rp = 0, state = 0, owner = 0;
        // The starred fields are skipped and not counted, so a full row yields 6. The heading row
        // fails at the first number and is passed over.
        int n = std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X %*x:%*x %*x:%*x %*x %u", &la, &lp, &ra, &rp,
                            &state, &owner);
        if (n == 6 && la == local_addr && lp == local_port && ra == remote_addr && rp == remote_port) {
            *uid = uid_t(owner);
            return true;
        }
    }
    return false;
}

namespace {

// The owner of the TCP socket whose own end is `local` and whose far end is `remote`, in one exact
// lookup of the kernel's socket diagnostics (as cheap with many sockets as with few).
bool diag_tcp_uid(const sockaddr_in& local, const sockaddr_in& remote, uid_t* uid)
{
    plat::UniqueFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!nl)
        return false;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 req;
    } ask {};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // No dump flag is set: the kernel looks up the one socket with these ends instead of listing
    // them all.
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.req.sdiag_family = AF_INET;
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = ~0u;
    ask.req.id.idiag_sport = local.sin_port;
    ask.req.id.idiag_dport = remote.sin_port;
    ask.req.id.idiag_src[0] = local.sin_addr.s_addr;
    ask.req.id.idiag_dst[0] = remote.sin_addr.s_addr;
    // The no-cookie value lets the lookup match by addresses and ports alone, as the socket's
    // cookie is not known here.
    ask.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl.get(), &ask, sizeof ask, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
        != ssize_t(sizeof ask))
        return false;
    if (wait_for(nl.get(), POLLIN, KY_IPC_HANDSHAKE_BOUND_MS) != 1)
        return false;
    // Aligned for nlmsghdr because the headers are read in place.
    alignas(nlmsghdr) uint8_t answer[4096];
    ssize_t n = ::recv(nl.get(), answer, sizeof answer, MSG_DONTWAIT);
    if (n <= 0)
        return false;
    size_t left = size_t(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            return false; // an error (no such socket) or the end
        // The length must cover a whole inet_diag_msg before the copy below reads that much.
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return false;
        inet_diag_msg found {};
        std::memcpy(&found, NLMSG_DATA(h), sizeof found);
        // Both sides hold ports in network order, so they compare without swapping.
        if (found.id.idiag_sport != local.sin_port || found.id.idiag_dport != remote.sin_port)
            return false;
        *uid = uid_t(found.idiag_uid);
        return true;
    }
    return false;
}

} // namespace

bool kyIpc_peer_uid(int fd, uid_t* uid)
{
    // Only IPv4 links can be looked up; another family gives false, with *uid untouched.
    sockaddr_in self {}, peer {};
    socklen_t self_len = sizeof self, peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 || self.sin_family != AF_INET
        || peer.sin_family != AF_INET)
        return false;
    // The peer's socket: its own end is our far end.
    if (diag_tcp_uid(peer, self, uid))
        return true;
    std::ifstream file("/proc/net/tcp");
    if (!file)
        return false;
    std::stringstream table;
    table << file.rdbuf();
    // The ends are swapped here as well: for a link from port 40000 to our port 5000, the wanted
    // row has 40000 as its local port.
    return kyIpc_find_tcp_uid(table.str(), peer.sin_addr.s_addr, ntohs(peer.sin_port), self.sin_addr.s_addr,
                              ntohs(self.sin_port), uid);
}
