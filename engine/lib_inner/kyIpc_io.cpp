// Bounded socket reads and writes for the hub links (see kyIpc_io.h).
#include "kyIpc_io.h"

#include "ky_bounds.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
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

int kyIpc_read_all(int fd, void* buffer, int count, int64_t deadline_ms, int* got)
{
    auto* p = static_cast<uint8_t*>(buffer);
    int have = 0;
    int ok = 1;
    while (have < count) {
        ssize_t n = ::recv(fd, p + have, size_t(count - have), MSG_DONTWAIT);
        if (n > 0) {
            have += int(n);
            continue;
        }
        if (n == 0) {
            ok = 0; // the peer ended
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            ok = 0;
            break;
        }
        if (wait_for(fd, POLLIN, kyIpc_left_ms(deadline_ms)) != 1) {
            ok = 0;
            break;
        }
    }
    if (got)
        *got = have;
    return ok;
}

int kyIpc_write_all(int fd, const void* data, int count, int64_t deadline_ms)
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
            return 0;
        if (wait_for(fd, POLLOUT, kyIpc_left_ms(deadline_ms)) != 1)
            return 0;
    }
    return 1;
}

int kyIpc_send_record(int fd, const KyHookRecord& record)
{
    uint8_t bytes[KY_IPC_HOOK_RECORD_SIZE];
    kyIpc_encode_hook_record(record, bytes);
    return kyIpc_write_all(fd, bytes, sizeof bytes, kyIpc_now_ms() + KY_IPC_HANDSHAKE_BOUND_MS);
}

int kyIpc_recv_record(int fd, KyHookRecord* record)
{
    uint8_t bytes[KY_IPC_HOOK_RECORD_SIZE];
    if (!kyIpc_read_all(fd, bytes, sizeof bytes, kyIpc_now_ms() + KY_IPC_HANDSHAKE_BOUND_MS))
        return 0;
    return kyIpc_decode_hook_record(bytes, record);
}
