// AF_UNIX SOCK_SEQPACKET server and client ends of the GUI pipe (see plat_seqpacket.h).
#include "plat_seqpacket.h"

#include "plat_dirs.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

namespace plat {
namespace {

bool make_address(const std::string& path, sockaddr_un* sun, std::string* error)
{
    std::memset(sun, 0, sizeof *sun);
    sun->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof sun->sun_path) {
        *error = "socket path is empty or longer than " + std::to_string(sizeof sun->sun_path - 1)
            + " characters: " + path;
        return false;
    }
    std::memcpy(sun->sun_path, path.data(), path.size());
    return true;
}

std::string errno_text(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

} // namespace

std::string gui_pipe_path(std::string* error)
{
    std::string dir = runtime_dir(error);
    if (dir.empty())
        return {};
    return dir + "/ZERN_GUI_IPC_" + user_name();
}

UniqueFd seqpacket_listen(const std::string& path, std::string* error)
{
    // Bound and listening under a name beside the path, then renamed over it: a client that
    // connects meanwhile finds the old file or a listener, never a socket that refuses it only
    // because it is not listening yet.
    const std::string fresh = path + "~";
    sockaddr_un sun;
    if (!make_address(fresh, &sun, error))
        return {};
    struct stat st {};
    for (const std::string* p : { &path, &fresh }) {
        if (::lstat(p->c_str(), &st) != 0)
            continue;
        if (!S_ISSOCK(st.st_mode)) {
            *error = "something other than a socket is in the way: " + *p;
            return {};
        }
    }
    ::unlink(fresh.c_str()); // left behind by an earlier run
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) {
        *error = errno_text("socket");
        return {};
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&sun), sizeof sun) != 0) {
        *error = errno_text("bind");
        return {};
    }
    // The folder is 0700 already; the file itself is closed to others too.
    if (::chmod(fresh.c_str(), 0600) != 0 || ::listen(fd.get(), 4) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
        *error = errno_text("chmod/listen/rename");
        ::unlink(fresh.c_str());
        return {};
    }
    return fd;
}

UniqueFd seqpacket_connect(const std::string& path, int timeout_ms, std::string* error, int* error_number)
{
    int ignored = 0;
    int& err = error_number ? *error_number : ignored;
    sockaddr_un sun;
    if (!make_address(path, &sun, error)) {
        err = ENAMETOOLONG;
        return {};
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) {
        err = errno;
        *error = errno_text("socket");
        return {};
    }
    // A local connect waits only while the server's backlog is full; the send time-out bounds it.
    timeval tv { timeout_ms / 1000, (timeout_ms % 1000) * 1000 };
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sun), sizeof sun) != 0) {
        err = errno;
        *error = errno_text("connect");
        return {};
    }
    timeval none {};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    return fd;
}

UniqueFd seqpacket_accept(int listen_fd) { return UniqueFd(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC)); }

bool seqpacket_peer_uid(int fd, uid_t* uid)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    *uid = cred.uid;
    return true;
}

ssize_t seqpacket_recv(int fd, uint8_t* buffer, size_t capacity, bool dont_wait)
{
    // MSG_TRUNC makes the kernel report the message's real size, so an oversized one is seen.
    ssize_t n;
    do {
        n = ::recv(fd, buffer, capacity, MSG_TRUNC | (dont_wait ? MSG_DONTWAIT : 0));
    } while (n < 0 && errno == EINTR);
    return n;
}

int seqpacket_send(int fd, const uint8_t* data, size_t size, int timeout_ms)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == ssize_t(size))
            return 1;
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd p { fd, POLLOUT, 0 };
        int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno != EINTR)
            return -1;
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return -1;
    }
}

} // namespace plat
