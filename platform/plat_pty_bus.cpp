// The pty-based virtual serial bus (see plat_pty_bus.h).
//
// Facts of Linux ptys this file relies on:
// - Before the slave was ever opened the master shows no hang-up; after one open and close it
//   shows POLLHUP whenever no application holds the slave. So create opens and closes the slave
//   once before it publishes the link, and POLLHUP then reliably means "not open".
// - A master read returns EIO once the application has closed and its last bytes were read
//   (the application's bytes written before its close are still read first).
// - A master read waits for bytes still on their way from the slave before it reports EIO, so
//   EIO means "closed, and every byte the application wrote is taken". While the slave is open
//   an empty master reports EAGAIN instead.
// - Packet mode (TIOCPKT): every master read starts with a status byte. 0 is followed by data;
//   any other value comes alone and tells of the slave's flushes, flow control and, with EXTPROC
//   in the slave's local flags, of every tcsetattr (TIOCPKT_IOCTL). A status makes the master
//   readable with POLLPRI, and a read of one byte takes the status without taking data.
// - Bytes written to the master while no application holds the slave, and bytes the
//   application left unread, stay in the slave's input queue for the next opener; a flush from
//   the master side does not remove them, only a TCIFLUSH on the slave does.
// - The slave's inode reports IN_OPEN to inotify on every open, ours included.
// - Without EXTPROC a tcsetattr on the slave shows nowhere on the master (no status, no wake-up,
//   no inotify event); only reading the termios tells. Hence the settings watch.
#include "plat_pty_bus.h"

#include "plat_dirs.h"
#include "unique_fd.h"

#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace plat {

struct PtyBus::Port {
    int com = 0;
    UniqueFd master;
    std::string slave;              // /dev/pts/N
    int watch = -1;                 // inotify watch of the slave node
    int notify_fd = -1;             // guarded by the bus mutex
    std::atomic<uint32_t> signals { 0 };
    std::atomic<bool> settings_moved { false }; // the settings watch saw a change: tell the next take
};

namespace {

constexpr size_t kLineBuffer = 4096; // the line discipline's buffer of a pty side

bool read_link(const std::string& path, std::string* target)
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0)
        return false;
    buf[n] = '\0';
    *target = buf;
    return true;
}

bool points_into_devpts(const std::string& link)
{
    std::string target;
    return read_link(link, &target) && target.rfind("/dev/pts/", 0) == 0;
}

// "COM<n>" with n a number without leading zero: n, else 0.
int com_number_of(const char* name)
{
    if (std::strncmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9')
        return 0;
    long v = 0;
    for (const char* p = name + 3; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        v = v * 10 + (*p - '0');
        if (v > INT_MAX)
            return 0;
    }
    return int(v);
}

// A raw 8N1 line at 9600 bit/s: what a serial port application expects before it sets its own.
// EXTPROC makes every later change of the line a status on the master.
bool set_raw(int fd)
{
    termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = EXTPROC;
    t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    t.c_ispeed = t.c_ospeed = 9600;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace

PtyBus::PtyBus(std::string folder) : folder_(std::move(folder)) {}

PtyBus::~PtyBus()
{
    for (int com = 1; com <= kMaxCom; ++com)
        if (ports_[com].load())
            remove(com);
    if (watcher_.joinable()) {
        stopping_.store(true);
        wake_watcher();
        watcher_.join();
    }
}

bool PtyBus::open(std::string* error)
{
    std::string why;
    if (!ensure_private_dir(folder_, &why, true)) {
        if (error)
            *error = "COM folder " + folder_ + ": " + why;
        return false;
    }
    if (inotify_fd_)
        return true;
    inotify_fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    wake_fd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!inotify_fd_ || !wake_fd_) {
        if (error)
            *error = std::string("inotify_init1/eventfd: ") + std::strerror(errno);
        inotify_fd_.reset();
        wake_fd_.reset();
        return false;
    }
    if (!watcher_.start([this] { watch_loop(); }, 0, error)) {
        inotify_fd_.reset();
        wake_fd_.reset();
        return false;
    }
    return true;
}

void PtyBus::wake_watcher()
{
    uint64_t one = 1;
    if (wake_fd_)
        (void)!::write(wake_fd_.get(), &one, sizeof one);
}

// Turns the opens of slave nodes into counts on the ports' notify descriptors, so a worker that
// waits for an application needs no timer; and while ports are watched, looks at their settings
// every kSettingsWatchMs.
void PtyBus::watch_loop()
{
    using Clock = std::chrono::steady_clock;
    alignas(inotify_event) char buf[4096];
    Clock::time_point next_look {};
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!watched_settings_.empty()) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(next_look - Clock::now()).count();
                timeout = int(std::clamp<long long>(left, 0, kSettingsWatchMs));
            }
        }
        pollfd p[2] = { { inotify_fd_.get(), POLLIN, 0 }, { wake_fd_.get(), POLLIN, 0 } };
        if (::poll(p, 2, timeout) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents) {
            uint64_t count;
            (void)!::read(wake_fd_.get(), &count, sizeof count);
            if (stopping_.load())
                return;
        }
        ssize_t n = (p[0].revents & POLLIN) ? ::read(inotify_fd_.get(), buf, sizeof buf) : 0;
        std::lock_guard<std::mutex> lock(mutex_);
        auto& table = watches_;
        for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event ev;
            std::memcpy(&ev, buf + off, sizeof ev);
            off += ssize_t(sizeof ev) + ev.len;
            if (ev.mask & IN_Q_OVERFLOW) {
                // Opens were lost: every port looks again.
                for (const auto& [wd, com] : table)
                    if (Port* p = ports_[com].load(); p && p->notify_fd >= 0) {
                        uint64_t one = 1;
                        (void)!::write(p->notify_fd, &one, sizeof one);
                    }
                continue;
            }
            auto it = table.find(ev.wd);
            if (it == table.end())
                continue;
            if (ev.mask & IN_IGNORED) {
                table.erase(it);
                continue;
            }
            Port* p = ports_[it->second].load();
            if ((ev.mask & IN_OPEN) && p && p->notify_fd >= 0) {
                uint64_t one = 1;
                (void)!::write(p->notify_fd, &one, sizeof one);
            }
        }
        const Clock::time_point now = Clock::now();
        if (!watched_settings_.empty() && now >= next_look) {
            look_at_settings();
            next_look = now + std::chrono::milliseconds(kSettingsWatchMs);
        }
    }
}

// One look at every watched port: a change since the settings last seen is left for the port's
// next take and counted on its notify descriptor.
void PtyBus::look_at_settings()
{
    for (auto it = watched_settings_.begin(); it != watched_settings_.end();) {
        Port* p = ports_[it->first].load();
        PtySerialSettings now;
        if (!p || !settings(it->first, &now)) {
            it = watched_settings_.erase(it);
            continue;
        }
        if (!(now == it->second)) {
            it->second = now;
            p->settings_moved.store(true);
            if (p->notify_fd >= 0) {
                uint64_t one = 1;
                (void)!::write(p->notify_fd, &one, sizeof one);
            }
        }
        ++it;
    }
}

void PtyBus::watch_settings(int com, const PtySerialSettings& seen)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!port(com))
            return;
        first = watched_settings_.empty();
        watched_settings_[com] = seen;
    }
    if (first)
        wake_watcher(); // it slept without a timeout
}

void PtyBus::unwatch_settings(int com)
{
    std::lock_guard<std::mutex> lock(mutex_);
    watched_settings_.erase(com);
}

PtyBus::Port* PtyBus::port(int com) const
{
    if (com < 1 || com > kMaxCom)
        return nullptr;
    return ports_[com].load(std::memory_order_acquire);
}

std::string PtyBus::link_path(int com) const { return folder_ + "/COM" + std::to_string(com); }

int PtyBus::create(int com, std::string* error)
{
    auto fail = [&](int err, const std::string& what) {
        if (error)
            *error = what + (err ? std::string(": ") + std::strerror(err) : std::string());
        return err;
    };
    if (com < 1 || com > kMaxCom)
        return fail(EINVAL, "COM number out of range");
    std::lock_guard<std::mutex> lock(mutex_);
    if (ports_[com].load())
        return fail(EEXIST, "COM" + std::to_string(com) + " exists");

    const std::string link = link_path(com);
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0 && !(S_ISLNK(st.st_mode) && points_into_devpts(link)))
        return fail(EEXIST, link + " is held by something else");

    auto port = std::make_unique<Port>();
    port->com = com;
    port->master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port->master)
        return fail(errno, "posix_openpt");
    char name[64];
    if (::grantpt(port->master.get()) != 0 || ::unlockpt(port->master.get()) != 0
        || ::ptsname_r(port->master.get(), name, sizeof name) != 0)
        return fail(errno, "grantpt/unlockpt/ptsname_r");
    port->slave = name;
    if (!set_raw(port->master.get()))
        return fail(errno, "TCSETS2");
    if (::chmod(name, 0600) != 0)
        return fail(errno, std::string("chmod ") + name);
    // Open and close the slave once: from now on a hang-up on the master means "not open".
    UniqueFd arm(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!arm)
        return fail(errno, std::string("open ") + name);
    arm.reset();
    int one = 1;
    if (::ioctl(port->master.get(), TIOCPKT, &one) != 0)
        return fail(errno, "TIOCPKT");
    if (inotify_fd_) {
        port->watch = ::inotify_add_watch(inotify_fd_.get(), name, IN_OPEN);
        if (port->watch < 0)
            return fail(errno, std::string("inotify_add_watch ") + name);
    }
    // The link appears whole, and only once the port is ready.
    const std::string tmp = folder_ + "/.COM" + std::to_string(com) + ".tmp";
    ::unlink(tmp.c_str());
    if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        if (port->watch >= 0)
            ::inotify_rm_watch(inotify_fd_.get(), port->watch);
        return fail(err, "link " + link);
    }
    if (port->watch >= 0)
        watches_[port->watch] = com;
    ports_[com].store(port.release(), std::memory_order_release);
    return 0;
}

int PtyBus::remove(int com)
{
    std::unique_ptr<Port> p;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (com < 1 || com > kMaxCom)
            return ENOENT;
        if (!ports_[com].load()) {
            // Not ours: only a link left by an earlier bus, whose pty died with it, may go.
            const std::string link = link_path(com);
            struct stat st {};
            if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && points_into_devpts(link)
                && ::unlink(link.c_str()) == 0)
                return 0;
            return ENOENT;
        }
        p.reset(ports_[com].exchange(nullptr));
        watched_settings_.erase(com);
        if (p->watch >= 0) {
            watches_.erase(p->watch);
            ::inotify_rm_watch(inotify_fd_.get(), p->watch);
        }
    }
    const std::string link = link_path(com);
    std::string target;
    if (read_link(link, &target) && target == p->slave)
        ::unlink(link.c_str());
    p->master.reset(); // the application, if any, sees a hang-up
    return 0;
}

int PtyBus::remove_leftovers()
{
    int removed = 0;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> doomed;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        int com = com_number_of(name.c_str());
        bool tmp = name.rfind(".COM", 0) == 0 && name.size() > 4
            && name.compare(name.size() - 4, 4, ".tmp") == 0;
        if (!com && !tmp)
            continue;
        if (com && port(com))
            continue;
        std::string path = folder_ + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && points_into_devpts(path))
            doomed.push_back(path);
    }
    ::closedir(dir);
    for (const auto& path : doomed)
        if (::unlink(path.c_str()) == 0)
            ++removed;
    return removed;
}

std::vector<int> PtyBus::list() const
{
    std::vector<int> coms;
    DIR* dir = ::opendir(folder_.c_str());
    if (!dir)
        return coms;
    while (dirent* e = ::readdir(dir))
        if (int com = com_number_of(e->d_name))
            coms.push_back(com);
    ::closedir(dir);
    std::sort(coms.begin(), coms.end());
    return coms;
}

bool PtyBus::exists(int com) const { return port(com) != nullptr; }

bool PtyBus::is_open(int com) const
{
    Port* p = port(com);
    if (!p)
        return false;
    pollfd pf { p->master.get(), 0, 0 };
    return ::poll(&pf, 1, 0) >= 0 && !(pf.revents & POLLHUP);
}

bool PtyBus::take_app(int com, const iovec* dst, int pieces, PtyTake* out, bool quick)
{
    *out = PtyTake {};
    Port* p = port(com);
    if (!p) {
        errno = ENOENT;
        return false;
    }
    if (p->settings_moved.exchange(false))
        out->settings_changed = true;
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
        ssize_t n = ::readv(p->master.get(), v + first - 1, count - first + 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EIO)) {
            // ptys report the application's close as EIO once its last byte is read.
            out->after = errno == EIO ? PtyTake::Drained : PtyTake::Open;
            return true;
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
            out->after = is_open(com) ? PtyTake::Open : PtyTake::Closed;
            return true;
        }
        // The line discipline hands out at most kLineBuffer - 1 bytes a read; a read that
        // brought less found the pty empty.
        if (quick && got < asked && got < kLineBuffer - 1)
            return true;
        // Past what this read filled; v[first - 1] is reused for the next status byte.
        while (got >= v[first].iov_len) {
            got -= v[first].iov_len;
            ++first;
        }
        v[first].iov_base = static_cast<uint8_t*>(v[first].iov_base) + got;
        v[first].iov_len -= got;
    }
}

ssize_t PtyBus::write_app(int com, const iovec* src, int pieces)
{
    Port* p = port(com);
    if (!p) {
        errno = ENOENT;
        return -1;
    }
    size_t total = 0;
    for (int i = 0; i < pieces; ++i)
        total += src[i].iov_len;
    ssize_t n;
    do {
        n = ::writev(p->master.get(), src, pieces);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    if (n < 0 && errno == EIO)
        return ssize_t(total); // closed meanwhile
    return n;
}

void PtyBus::flush_app_input(int com)
{
    Port* p = port(com);
    if (!p)
        return;
    UniqueFd s(::open(p->slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (s)
        ::ioctl(s.get(), TCFLSH, TCIFLUSH);
}

bool PtyBus::settings(int com, PtySerialSettings* out) const
{
    Port* p = port(com);
    termios2 t {};
    if (!p || ::ioctl(p->master.get(), TCGETS2, &t) != 0)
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

void PtyBus::set_signals(int com, uint32_t bits)
{
    if (Port* p = port(com))
        p->signals.store(bits);
}

uint32_t PtyBus::signals(int com) const
{
    Port* p = port(com);
    return p ? p->signals.load() : 0;
}

int PtyBus::wait_fd(int com) const
{
    Port* p = port(com);
    return p ? p->master.get() : -1;
}

void PtyBus::set_open_notify(int com, int event_fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Port* p = port(com))
        p->notify_fd = event_fd;
}

} // namespace plat
