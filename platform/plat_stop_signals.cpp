// SIGINT, SIGTERM and SIGHUP as a stop request on a descriptor (see plat_stop_signals.h).
#include "plat_stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plat {
namespace {

constexpr int kStopSignals[] = { SIGINT, SIGTERM, SIGHUP };

// What the handler reaches. `fd` is written once, under `install_mutex`, before the handlers are
// installed, and only read after; `signal` is written by the handler. Plain data and
// sig_atomic_t only: the handler may touch nothing else.
struct StopSignals {
    std::mutex install_mutex;
    int fd = -1;
    volatile sig_atomic_t signal = 0;
};
StopSignals g_stop;

// Only async-signal-safe calls here.
void on_stop_signal(int sig)
{
    const int saved = errno;
    g_stop.signal = sig;
    const uint64_t one = 1;
    ssize_t r = ::write(g_stop.fd, &one, sizeof one);
    (void)r; // the counter is already non-zero: the descriptor is readable all the same
    errno = saved;
}

} // namespace

bool catch_stop_signals(std::string* error)
{
    std::lock_guard<std::mutex> lock(g_stop.install_mutex);
    if (g_stop.fd >= 0)
        return true;
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        *error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    g_stop.fd = fd;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sa.sa_flags = SA_RESTART; // other waits go on; the loops that must end watch the descriptor
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) {
        if (::sigaction(sig, &sa, nullptr) != 0) {
            *error = std::string("sigaction: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

int stop_signal_fd() { return g_stop.fd; }

int stop_signal() { return g_stop.signal; }

} // namespace plat
