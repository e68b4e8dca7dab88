// Whether another window is served, asked on the engine's wait socket (see served_window_wait.h).
#include "pipe/served_window_wait.h"

#include "gui_frame.h"
#include "plat_seqpacket.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zgui {

ServedWindow WaitForServedWindow(const std::string& pipe_path, int bound_ms)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bound_ms);
    std::string error;
    plat::UniqueFd fd = plat::seqpacket_connect(guiwire::wait_path_of(pipe_path), bound_ms, &error);
    uid_t uid = uid_t(-1);
    if (!fd || !plat::seqpacket_peer_uid(fd.get(), &uid) || uid != ::geteuid())
        return ServedWindow::NoEngine;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return ServedWindow::None;
        pollfd p { fd.get(), POLLIN, 0 };
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r == 0 ? ServedWindow::None : ServedWindow::NoEngine;
        // One byte more than a notice, so that a longer message is not taken for one.
        uint8_t buffer[guiwire::GUI_NOTICE_SIZE + 1];
        const ssize_t n = plat::seqpacket_recv(fd.get(), buffer, sizeof buffer, true);
        guiwire::PipeNotice notice {};
        if (n > 0 && guiwire::decode_notice(buffer, size_t(n), &notice)) {
            if (notice == guiwire::PipeNotice::Busy)
                return ServedWindow::Another;
            continue; // NoneServed: the engine tells when one is
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        return ServedWindow::NoEngine; // the engine went, or something else answers there
    }
}

} // namespace zgui
