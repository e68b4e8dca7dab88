// Raw-socket helpers for the IPC tests: exact bytes of a message built field by field, bounded
// reads, and a check that a peer has closed its end.
#pragma once

#include "kyIpc.h"
#include "unique_fd.h"
#include "wire_bytes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace ipct {

// A message as it travels: names in 64-byte fields (the master name's last four bytes hold the
// request number), type and length little-endian, payload.
inline std::vector<uint8_t> message(const std::string& master, const std::string& slave, int32_t type, int32_t length,
                                    const std::vector<uint8_t>& payload = {}, uint32_t number = 0)
{
    std::vector<uint8_t> m(KY_IPC_MESSAGE_HEAD_SIZE + payload.size(), 0);
    std::memcpy(m.data(), master.data(), std::min<size_t>(master.size(), 64));
    if (number != 0)
        wire::put_le32(m.data() + 60, number);
    std::memcpy(m.data() + 64, slave.data(), std::min<size_t>(slave.size(), 64));
    wire::put_le32s(m.data() + 128, type);
    wire::put_le32s(m.data() + 132, length);
    std::copy(payload.begin(), payload.end(), m.begin() + KY_IPC_MESSAGE_HEAD_SIZE);
    return m;
}

inline std::vector<uint8_t> record(const std::string& name, int32_t id, int32_t verify)
{
    std::vector<uint8_t> r(KY_IPC_HOOK_RECORD_SIZE, 0);
    std::memcpy(r.data(), name.data(), std::min<size_t>(name.size(), 64));
    wire::put_le32s(r.data() + 64, id);
    wire::put_le32s(r.data() + 68, verify);
    return r;
}

inline bool send_all(int fd, const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// Exactly `count` bytes within `timeout_ms`; fewer when the peer ended or the time ran out.
inline std::vector<uint8_t> read_n(int fd, size_t count, int timeout_ms = 10000)
{
    std::vector<uint8_t> out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < count) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        pollfd p { fd, POLLIN, 0 };
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            break;
        uint8_t buf[512];
        ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - out.size()), 0);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// True when the peer closes the link within `timeout_ms` (whatever it sent before is skipped).
inline bool peer_closes(int fd, int timeout_ms = 15000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        pollfd p { fd, POLLIN, 0 };
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return false;
        uint8_t buf[512];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
    }
}

// A plain TCP link to 127.0.0.1 `port`; invalid when the connect fails.
inline plat::UniqueFd connect_raw(int port)
{
    plat::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(uint16_t(port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0)
        return {};
    return fd;
}

inline std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

} // namespace ipct
