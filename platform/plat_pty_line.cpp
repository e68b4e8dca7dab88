// One pseudo-terminal of a virtual COM port (see plat_pty_line.h).
//
// Facts of Linux ptys this file relies on:
// - Before the slave was ever opened the master shows no hang-up; after one open and close it
//   shows POLLHUP whenever no application holds the slave. So a line opens and closes its slave
//   once when it is made, and POLLHUP then reliably means "not open".
// - A master read returns EIO once the application has closed and its last bytes were read (the
//   application's bytes written before its close are still read first: a master read waits for
//   bytes still on their way from the slave before it reports EIO). While the slave is open an
//   empty master reports EAGAIN instead.
// - A slave whose output was stopped (TCOOFF) takes no byte from any writer until it is started
//   again (TCOON), whoever holds it meanwhile, and an application's own settings changes do not
//   start it. The state belongs to the pty, so a descriptor of our own sets it and is closed.
// - Packet mode (TIOCPKT): every master read starts with a status byte. 0 is followed by data;
//   any other value comes alone and tells of the slave's flushes, flow control and, with EXTPROC
//   in the slave's local flags, of every tcsetattr (TIOCPKT_IOCTL). A status makes the master
//   readable with POLLPRI, and a read of one byte takes the status without taking data. Settings
//   set through the master before packet mode is on leave no status.
// - Without EXTPROC a tcsetattr on the slave shows nowhere on the master; only reading the termios
//   tells (the bus watches such lines).
#include "plat_pty_line.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

static_assert(sizeof(termios2) <= sizeof(PtyTermios::raw), "PtyTermios holds a termios2");

namespace {

constexpr size_t kLineBuffer = 4096; // the line discipline's buffer of a pty side

// A raw 8N1 line at 9600 bit/s. EXTPROC makes every later change of the line a status on the
// master.
void raw_line(termios2* t)
{
    t->c_iflag = 0;
    t->c_oflag = 0;
    t->c_lflag = EXTPROC;
    t->c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    t->c_ispeed = t->c_ospeed = 9600;
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

// Stops or starts the slave's output through a descriptor of our own.
bool set_flow(const std::string& slave, int action)
{
    UniqueFd s(::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    return s && ::ioctl(s.get(), TCXONC, action) == 0;
}

} // namespace

std::unique_ptr<PtyLine> PtyLine::make(const PtyTermios* like, std::string* error)
{
    auto fail = [&](const std::string& what) -> std::unique_ptr<PtyLine> {
        if (error)
            *error = what + ": " + std::strerror(errno);
        return nullptr;
    };
    std::unique_ptr<PtyLine> line(new PtyLine());
    line->master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line->master_)
        return fail("posix_openpt");
    const int m = line->master_.get();
    char name[64];
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0)
        return fail("grantpt/unlockpt/ptsname_r");
    line->slave_ = name;
    termios2 t {};
    if (::ioctl(m, TCGETS2, &t) != 0)
        return fail("TCGETS2");
    if (like)
        std::memcpy(&t, like->raw, sizeof t);
    else
        raw_line(&t);
    if (::ioctl(m, TCSETS2, &t) != 0)
        return fail("TCSETS2");
    if (::chmod(name, 0600) != 0)
        return fail(std::string("chmod ") + name);
    // Our open and close of the slave arm the hang-up ("not open" from now on) and gate it.
    if (!set_flow(line->slave_, TCOOFF))
        return fail(std::string("TCOOFF ") + name);
    int one = 1;
    if (::ioctl(m, TIOCPKT, &one) != 0)
        return fail("TIOCPKT");
    return line;
}

bool PtyLine::start()
{
    started_ = true;
    return set_flow(slave_, TCOON);
}

bool PtyLine::held() const
{
    pollfd pf { master_.get(), 0, 0 };
    return ::poll(&pf, 1, 0) >= 0 && !(pf.revents & POLLHUP);
}

bool PtyLine::finished() const
{
    pollfd pf { master_.get(), POLLIN | POLLPRI, 0 };
    return drained || (::poll(&pf, 1, 0) >= 0 && (pf.revents & POLLHUP) && !(pf.revents & (POLLIN | POLLPRI)));
}

bool PtyLine::take(const iovec* dst, int pieces, PtyTake* out, bool quick)
{
    *out = PtyTake {};
    // The room left: the status byte first, then what remains of the pieces.
    constexpr int kMaxPieces = 4;
    iovec v[1 + kMaxPieces];
    int first = 1, count = 1;
    size_t room = 0;
    for (int i = 0; i < pieces && count < 1 + kMaxPieces; ++i)
        if (dst[i].iov_len > 0) {
            v[count++] = dst[i];
            room += dst[i].iov_len;
        }
    for (;;) {
        uint8_t status = 0;
        v[first - 1] = iovec { &status, 1 };
        ssize_t n = ::readv(master_.get(), v + first - 1, count - first + 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EIO)) {
            // ptys report the application's close as EIO once its last byte is read.
            out->after = errno == EIO ? PtyTake::Drained : PtyTake::Open;
            break;
        }
        if (n < 0)
            return false;
        if (n >= 1 && status != TIOCPKT_DATA) {
            if (status & (TIOCPKT_IOCTL | TIOCPKT_DOSTOP | TIOCPKT_NOSTOP))
                out->settings_changed = true;
            continue;
        }
        size_t got = n > 0 ? size_t(n - 1) : 0;
        const size_t asked = room - out->bytes;
        out->bytes += got;
        if (out->bytes == room || got == 0) {
            out->after = held() ? PtyTake::Open : PtyTake::Closed;
            break;
        }
        // The line discipline hands out at most kLineBuffer - 1 bytes a read; a read that
        // brought less found the pty empty.
        if (quick && got < asked && got < kLineBuffer - 1)
            break;
        // Past what this read filled; v[first - 1] is reused for the next status byte.
        while (got >= v[first].iov_len) {
            got -= v[first].iov_len;
            ++first;
        }
        v[first].iov_base = static_cast<uint8_t*>(v[first].iov_base) + got;
        v[first].iov_len -= got;
    }
    if (out->after == PtyTake::Closed || out->after == PtyTake::Drained)
        hung_up = true;
    if (out->after == PtyTake::Drained)
        drained = true;
    return true;
}

ssize_t PtyLine::give(const iovec* src, int pieces)
{
    size_t total = 0;
    for (int i = 0; i < pieces; ++i)
        total += src[i].iov_len;
    ssize_t n;
    do {
        n = ::writev(master_.get(), src, pieces);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    if (n < 0 && errno == EIO)
        return ssize_t(total); // closed meanwhile
    return n;
}

bool PtyLine::settings(PtySerialSettings* out) const
{
    termios2 t {};
    if (::ioctl(master_.get(), TCGETS2, &t) != 0)
        return false;
    PtySerialSettings s;
    s.baud = (t.c_cflag & CBAUD) == B0 ? 0 : t.c_ospeed;
    s.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    s.rts_cts = (t.c_cflag & CRTSCTS) != 0;
    s.xon_xoff_out = (t.c_iflag & IXON) != 0;
    s.xon_xoff_in = (t.c_iflag & IXOFF) != 0;
    s.xon_char = t.c_cc[VSTART];
    s.xoff_char = t.c_cc[VSTOP];
    s.reports_changes = (t.c_lflag & EXTPROC) != 0;
    *out = s;
    return true;
}

bool PtyLine::termios(PtyTermios* out) const
{
    termios2 t {};
    if (::ioctl(master_.get(), TCGETS2, &t) != 0)
        return false;
    *out = PtyTermios {};
    std::memcpy(out->raw, &t, sizeof t);
    return true;
}

} // namespace plat
