// Bounded socket reads and writes for the hub links, shared by the client library and the hub:
// every wait ends at a deadline on the monotonic clock, so a silent or stalled peer costs at most
// its bound and never a hang.
#pragma once

#include "kyIpc.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

// Milliseconds on the monotonic clock.
int64_t kyIpc_now_ms();

// Milliseconds left until `deadline_ms` (never below 0).
int kyIpc_left_ms(int64_t deadline_ms);

// Waits until `fd` has data (or its peer has gone) for at most `timeout_ms` (-1: no limit).
// 1 readable, 0 timed out, -1 error.
int kyIpc_wait_readable(int fd, int timeout_ms);

// Reads exactly `count` bytes before `deadline_ms`. true when all arrived; false when the peer
// ended, the link failed or the deadline passed. *got (when given) is the number of bytes that came.
bool kyIpc_read_all(int fd, void* buffer, int count, int64_t deadline_ms, int* got = nullptr);

// Writes all `count` bytes before `deadline_ms` (MSG_NOSIGNAL); false unless all went.
bool kyIpc_write_all(int fd, const void* data, int count, int64_t deadline_ms);

// One hook record each way within the handshake bound, followed by `tail_size` bytes of `tail`
// (the hub's nonce, the client's proof); false when the link failed, the bound ran out or the
// record was malformed (a name without its terminating zero).
bool kyIpc_send_record(int fd, const KyHookRecord& record, const uint8_t* tail = nullptr, int tail_size = 0);
bool kyIpc_recv_record(int fd, KyHookRecord* record, uint8_t* tail = nullptr, int tail_size = 0);

// The owner of the far end of a TCP link to this host (asked of the kernel's socket diagnostics,
// else read from its socket table); false when it cannot be told. A client checks that the hub it
// reached is its own user's; the hub tells its own user's processes from other users'.
bool kyIpc_peer_uid(int fd, uid_t* uid);

// The owner of the socket whose local and remote ends are the given ones (addresses as in
// sin_addr.s_addr, ports in host order) in the text of /proc/net/tcp; false when none.
bool kyIpc_find_tcp_uid(const std::string& table, uint32_t local_addr, uint16_t local_port, uint32_t remote_addr,
                        uint16_t remote_port, uid_t* uid);
