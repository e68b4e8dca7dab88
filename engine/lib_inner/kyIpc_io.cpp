// Bounded socket reads and writes for the hub links (see kyIpc_io.h).
#include "kyIpc_io.h"

#include "ky_bounds.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>

int64_t kyIpc_now_ms()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int kyIpc_left_ms(int64_t deadline_ms)
{
    int64_t left = deadline_ms - kyIpc_now_ms();
    if (left <= 0)
        return 0;
    return left > INT32_MAX ? INT32_MAX : int(left);
}

static int wait_for(int fd, short events, int timeout_ms)
{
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

int kyIpc_wait_readable(int fd, int timeout_ms)
{
    return wait_for(fd, POLLIN, timeout_ms < 0 ? -1 : timeout_ms);
}

bool kyIpc_read_all(int fd, void* buffer, int count, int64_t deadline_ms, int* got)
{
    auto* p = static_cast<uint8_t*>(buffer);
    int have = 0;
    bool ok = true;
    while (have < count) {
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
        if (wait_for(fd, POLLIN, kyIpc_left_ms(deadline_ms)) != 1) {
            ok = false;
            break;
        }
    }
    if (got)
        *got = have;
    return ok;
}

bool kyIpc_write_all(int fd, const void* data, int count, int64_t deadline_ms)
{
    const auto* p = static_cast<const uint8_t*>(data);
    int sent = 0;
    while (sent < count) {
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

bool kyIpc_send_record(int fd, const KyHookRecord& record)
{
    uint8_t bytes[KY_IPC_HOOK_RECORD_SIZE];
    kyIpc_encode_hook_record(record, bytes);
    return kyIpc_write_all(fd, bytes, sizeof bytes, kyIpc_now_ms() + KY_IPC_HANDSHAKE_BOUND_MS);
}

bool kyIpc_recv_record(int fd, KyHookRecord* record)
{
    uint8_t bytes[KY_IPC_HOOK_RECORD_SIZE];
    if (!kyIpc_read_all(fd, bytes, sizeof bytes, kyIpc_now_ms() + KY_IPC_HANDSHAKE_BOUND_MS))
        return false;
    return kyIpc_decode_hook_record(bytes, record);
}

bool kyIpc_find_tcp_uid(const std::string& table, uint32_t local_addr, uint16_t local_port, uint32_t remote_addr,
                       uint16_t remote_port, uid_t* uid)
{
    // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ..."
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned la = 0, lp = 0, ra = 0, rp = 0, state = 0, owner = 0;
        int n = std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X %*x:%*x %*x:%*x %*x %u", &la, &lp, &ra, &rp,
                            &state, &owner);
        if (n == 6 && la == local_addr && lp == local_port && ra == remote_addr && rp == remote_port) {
            *uid = uid_t(owner);
            return true;
        }
    }
    return false;
}

bool kyIpc_peer_uid(int fd, uid_t* uid)
{
    sockaddr_in self {}, peer {};
    socklen_t self_len = sizeof self, peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 || self.sin_family != AF_INET
        || peer.sin_family != AF_INET)
        return false;
    std::ifstream file("/proc/net/tcp");
    if (!file)
        return false;
    std::stringstream table;
    table << file.rdbuf();
    // The peer's socket: its end is local, ours is remote.
    return kyIpc_find_tcp_uid(table.str(), peer.sin_addr.s_addr, ntohs(peer.sin_port), self.sin_addr.s_addr,
                              ntohs(self.sin_port), uid);
}
