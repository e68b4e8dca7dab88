// An application on a COM port (see pty_app.h).
#include "pty_app.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace testbed {

namespace {

// Steady time, so setting the system clock cannot stretch or cut short a deadline.
int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

PtyApp::PtyApp(const std::string& path) { fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

void PtyApp::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second call harmless, such as the destructor's after an explicit close.
    fd_ = -1;
}

bool PtyApp::set_line(uint32_t baud, bool two_stop, bool rts_cts)
{
    termios2 t {};
    if (::ioctl(fd_, TCGETS2, &t) != 0)
        return false;
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Assigned whole, which also drops parity. BOTHER takes the rate from the speed fields below,
    // so a rate without a B constant, such as 250000, works; a baud of 0 selects B0 instead.
    t.c_cflag = CS8 | CREAD | CLOCAL | (baud ? BOTHER : B0) | (two_stop ? CSTOPB : 0) | (rts_cts ? CRTSCTS : 0);
    t.c_ispeed = t.c_ospeed = baud;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ::ioctl(fd_, TCSETS2, &t) == 0;
}

bool PtyApp::clear_local_flags()
{
    termios2 t {};
    if (::ioctl(fd_, TCGETS2, &t) != 0)
        return false;
    t.c_lflag = 0;
    return ::ioctl(fd_, TCSETS2, &t) == 0;
}

bool PtyApp::write_all(const std::string& bytes, int timeout_ms)
{
    // One deadline covers the whole call; partial progress does not extend it.
    const int64_t end = now_ms() + timeout_ms;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        // A full port or an interrupted call is no failure: both go on to the wait and then retry
        // from `done`.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (!wait(POLLOUT, end))
            return false;
    }
    return true;
}

std::string PtyApp::read_exact(size_t count, int timeout_ms)
{
    const int64_t end = now_ms() + timeout_ms;
    std::string got;
    char buf[65536];
    while (got.size() < count) {
        // Asks for no more than is still missing, so later bytes stay in the port for the next
        // call. With a count of 70000 and a full first read of 65536, the second asks for 4464.
        ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - got.size()));
        if (n > 0) {
            got.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        // Running out of time keeps the bytes already read, so callers compare the size of the
        // result with `count`.
        if (!wait(POLLIN, end))
            break;
    }
    return got;
}

bool PtyApp::wait(short events, int64_t end_ms)
{
    int64_t left = end_ms - now_ms();
    if (left <= 0)
        return false;
    pollfd p { fd_, events, 0 };
    // Also true on a hang-up or error event; the caller's next read or write then meets that
    // condition itself.
    return ::poll(&p, 1, int(left)) > 0;
}

} // namespace testbed
