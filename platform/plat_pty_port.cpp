// The pseudo-terminal of one virtual COM port (see plat_pty_port.h).
//
// Facts of Linux ptys this file relies on:
// - Packet mode (TIOCPKT): every master read starts with a status byte. 0 is followed by data; any
//   other value comes alone and tells of the slave's flushes, flow control and, with EXTPROC in
//   the slave's local flags, of every tcsetattr (TIOCPKT_IOCTL), also the one that clears EXTPROC.
//   A read of one byte takes a status without taking data.
// - A master read that finds nothing first lets bytes still on their way from the slave arrive,
//   so a read that reports EAGAIN saw every byte written before it began. A read that returns
//   less than asked may have stopped short of such bytes.
// - A slave whose output was stopped (TCOOFF) takes no byte from any writer until it is started
//   again (TCOON); the state belongs to the pty, so any descriptor of the slave sets it.
// - Exclusive mode (TIOCEXCL) stays on a pty's slave after its last close, unlike a serial port,
//   whose tty goes with the last close; TIOCNXCL on any descriptor of the slave ends it.
#include "plat_pty_port.h"

#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace plat {

namespace {

constexpr size_t kLineBuffer = 4096; // the line discipline's buffer of a pty side
constexpr int kMaxPieces = 4;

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

size_t room_of(const iovec* v, int pieces)
{
    size_t n = 0;
    for (int i = 0; i < pieces; ++i)
        n += v[i].iov_len;
    return n;
}

} // namespace

std::unique_ptr<PtyPort> PtyPort::make(std::string* error)
{
    auto fail = [&](const std::string& what) -> std::unique_ptr<PtyPort> {
        if (error)
            *error = what + ": " + std::strerror(errno);
        return nullptr;
    };
    std::unique_ptr<PtyPort> port(new PtyPort());
    port->master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port->master_)
        return fail("no pty left (posix_openpt)");
    const int m = port->master_.get();
    char name[64];
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0)
        return fail("grantpt/unlockpt/ptsname_r");
    port->slave_ = name;
    termios2 t {};
    if (::ioctl(m, TCGETS2, &t) != 0)
        return fail("TCGETS2");
    raw_line(&t);
    if (::ioctl(m, TCSETS2, &t) != 0)
        return fail("TCSETS2");
    if (::chmod(name, 0600) != 0)
        return fail(std::string("chmod ") + name);
    port->slave_kept_.reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port->slave_kept_)
        return fail(std::string("open ") + name);
    int one = 1;
    if (::ioctl(m, TIOCPKT, &one) != 0)
        return fail("TIOCPKT");
    return port;
}

bool PtyPort::take(const iovec* dst, int pieces, PtyTake* out, bool drain)
{
    *out = PtyTake {};
    // The room left: the status byte first, then what remains of the pieces.
    iovec v[1 + kMaxPieces];
    int first = 1, count = 1;
    for (int i = 0; i < pieces && count < 1 + kMaxPieces; ++i)
        if (dst[i].iov_len > 0)
            v[count++] = dst[i];
    const size_t room = room_of(v + 1, count - 1);
    for (;;) {
        uint8_t status = 0;
        v[first - 1] = iovec { &status, 1 };
        ssize_t n = ::readv(master_.get(), v + first - 1, count - first + 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EIO)) {
            out->empty = true;
            break;
        }
        if (n < 0)
            return false;
        if (n >= 1 && status != TIOCPKT_DATA) {
            if ((status & (TIOCPKT_IOCTL | TIOCPKT_DOSTOP | TIOCPKT_NOSTOP)) && settings(&out->settings))
                out->settings_changed = true;
            continue;
        }
        size_t got = n > 0 ? size_t(n - 1) : 0;
        const size_t asked = room - out->bytes;
        out->bytes += got;
        if (out->bytes == room || got == 0)
            break;
        // The line discipline hands out at most kLineBuffer - 1 bytes a read; a read that brought
        // less found the pty empty for now.
        if (!drain && got < asked && got < kLineBuffer - 1)
            break;
        // Past what this read filled; v[first - 1] is reused for the next status byte.
        while (got >= v[first].iov_len) {
            got -= v[first].iov_len;
            ++first;
        }
        v[first].iov_base = static_cast<uint8_t*>(v[first].iov_base) + got;
        v[first].iov_len -= got;
    }
    return true;
}

ssize_t PtyPort::give(const iovec* src, int pieces)
{
    ssize_t n;
    do {
        n = ::writev(master_.get(), src, pieces);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return n;
}

bool PtyPort::settings(PtySerialSettings* out) const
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

int PtyPort::holders_seen() const { return plat::holders_seen({ this })[0]; }

std::vector<int> holders_seen(const std::vector<const PtyPort*>& ports)
{
    std::vector<int> counts(ports.size(), 0);
    std::unordered_map<std::string, size_t> of_slave;
    std::unordered_set<int> kept;
    for (size_t i = 0; i < ports.size(); ++i) {
        of_slave.emplace(ports[i]->slave(), i);
        kept.insert(ports[i]->kept_fd());
    }
    // Process numbers as /proc shows them, which may be another namespace's than getpid()'s.
    char self[32] = {};
    if (ports.empty() || ::readlink("/proc/self", self, sizeof self - 1) <= 0)
        return counts;
    DIR* proc = ::opendir("/proc");
    std::string target;
    while (dirent* p = proc ? ::readdir(proc) : nullptr) {
        if (p->d_name[0] < '0' || p->d_name[0] > '9')
            continue;
        const bool own = std::strcmp(self, p->d_name) == 0;
        const std::string fds = std::string("/proc/") + p->d_name + "/fd/";
        DIR* dir = ::opendir(fds.c_str());
        while (dirent* f = dir ? ::readdir(dir) : nullptr) {
            char buf[64];
            const ssize_t len = ::readlink((fds + f->d_name).c_str(), buf, sizeof buf);
            if (len <= 0 || size_t(len) == sizeof buf)
                continue;
            target.assign(buf, size_t(len));
            const auto it = of_slave.find(target);
            if (it != of_slave.end() && !(own && kept.count(std::atoi(f->d_name))))
                ++counts[it->second];
        }
        if (dir)
            ::closedir(dir);
    }
    if (proc)
        ::closedir(proc);
    return counts;
}

bool PtyPort::hold_output(bool hold) { return ::ioctl(slave_kept_.get(), TCXONC, hold ? TCOOFF : TCOON) == 0; }

void PtyPort::end_opening() { (void)::ioctl(slave_kept_.get(), TIOCNXCL); }

void PtyPort::take_input(std::string* aside)
{
    char buf[4096];
    for (int busy = 0; busy < 1000;) {
        const ssize_t n = ::read(slave_kept_.get(), buf, sizeof buf);
        if (n > 0) {
            aside->append(buf, size_t(n));
            continue;
        }
        // A read also finds nothing while an application reads at the same moment: bytes left
        // behind would come before those taken when they go back.
        int waiting = 0;
        if (n < 0
            && (errno == EINTR
                || (errno == EAGAIN && ::ioctl(slave_kept_.get(), FIONREAD, &waiting) == 0 && waiting > 0))) {
            ++busy;
            ::sched_yield();
            continue;
        }
        return;
    }
}

} // namespace plat
