// The local message pipe between the engine and the GUI: an AF_UNIX SOCK_SEQPACKET socket in the
// runtime folder, one message per frame. The server end admits only peers of its own user.
#pragma once

#include "unique_fd.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// <runtime folder>/ZERN_GUI_IPC_<user>; "" when the runtime folder cannot be made safe (the
// reason in `error`).
std::string gui_pipe_path(std::string* error = nullptr);

// Binds and listens on `path` (socket file mode 0600); the listener appears at the path at once,
// whole (a socket file already there, of an earlier run or a listener that is done, is replaced
// in one step). Anything else at the path, or a path too long for sun_path, is refused.
UniqueFd seqpacket_listen(const std::string& path, std::string* error);

// Connects to a listening socket at `path`, waiting at most `timeout_ms` for the connection.
// On failure `error_number` (when given) gets the errno of the failing call: ENOENT when nothing
// is at the path, ECONNREFUSED when a socket file is there but nobody listens.
UniqueFd seqpacket_connect(const std::string& path, int timeout_ms, std::string* error, int* error_number = nullptr);

// Accepts one connection (close-on-exec); invalid when none could be taken.
UniqueFd seqpacket_accept(int listen_fd);

// The connected peer's user id (SO_PEERCRED); false when the kernel cannot tell.
bool seqpacket_peer_uid(int fd, uid_t* uid);

// Receives one message into `buffer`. Returns its full size (which may exceed `capacity`:
// the message was then cut, and the rest is gone), 0 when the peer has closed, -1 on error
// (errno set). Never blocks when `dont_wait` is set (-1 with EAGAIN when nothing waits).
ssize_t seqpacket_recv(int fd, uint8_t* buffer, size_t capacity, bool dont_wait = false);

// Sends one whole message, waiting at most `timeout_ms` for room. 1 when sent, 0 when the
// time ran out, -1 when the peer is gone or the send failed.
int seqpacket_send(int fd, const uint8_t* data, size_t size, int timeout_ms);

} // namespace plat
