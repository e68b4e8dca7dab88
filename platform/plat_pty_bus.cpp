// The pty-based virtual serial bus (see plat_pty_bus.h).
//
// Why a line per opening: a pty keeps no mark between the bytes of one application and those of
// the next. The application's bytes and the next one's follow each other in the master with
// nothing between them, and box bytes written for one wait in the slave for the next. Learning
// of a close from inotify or from the master's hang-up comes too late to split them: the next
// application may open and write before the bus hears of the close. So the link is turned to a
// fresh line as soon as an application opens the standby, and that line is gated: no later
// application can reach a line whose bytes already flow, and none of its bytes flow before the
// bus knows which opening it belongs to.
//
// Facts this file relies on besides those of plat_pty_line.cpp:
// - The slave's inode reports IN_OPEN to inotify on every open, before open() returns to the
//   application. A line opens and closes its own slave before it is watched, so only
//   applications' opens are heard; after that a line's master hang-up tells of its close.
// - Renaming a prepared symlink over COM<n> turns the link at once: an open either reaches the
//   old line or the new one.
// - An inotify instance per port would not do: a user has 128 of them by default.
#include "plat_pty_bus.h"

#include "plat_dirs.h"

#include <dirent.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>

namespace plat {

struct PtyBus::Opening {
    std::vector<std::unique_ptr<PtyLine>> lines;
    bool started = false;
    bool ended = false;       // a look found none of its lines held: nothing joins it any more
    size_t settings_line = 0; // the line whose settings count: the one that set its line last
    size_t next_take = 0;     // the line a take looks at first (each in turn)

    // A line whose application is gone and whose bytes are all taken leaves the opening, so a
    // port held for long by one application takes any number of short ones beside it.
    void drop(size_t i)
    {
        lines.erase(lines.begin() + long(i));
        if (settings_line == i)
            settings_line = 0;
        else if (settings_line > i)
            --settings_line;
        next_take = lines.empty() ? 0 : next_take % lines.size();
    }
};

struct PtyBus::Port {
    int com = 0;
    // The openings, against the watcher. The standby changes under both this and the bus mutex.
    mutable std::mutex mu;
    std::unique_ptr<PtyLine> standby; // the link's target; null while none could be made
    int standby_watch = -1;
    std::deque<Opening> openings; // the first is the started one, once started
    PtyTermios next_settings {};  // what the next standby starts from
    bool next_settings_known = false;
    int notify_fd = -1; // guarded by the bus mutex
    std::atomic<uint32_t> signals { 0 };
    std::atomic<bool> settings_moved { false }; // the settings watch saw a change: tell the next take

    Opening* started() { return !openings.empty() && openings.front().started ? &openings.front() : nullptr; }
    const Opening* started() const { return const_cast<Port*>(this)->started(); }
};

namespace {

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

// The pieces of `v` from byte `skip` on, at most `limit` bytes, into `out`: how many pieces.
int cut(const iovec* v, int pieces, size_t skip, size_t limit, iovec* out, int max)
{
    int n = 0;
    for (int i = 0; i < pieces && n < max && limit > 0; ++i) {
        size_t len = v[i].iov_len;
        if (skip >= len) {
            skip -= len;
            continue;
        }
        size_t take = std::min(len - skip, limit);
        out[n++] = iovec { static_cast<uint8_t*>(v[i].iov_base) + skip, take };
        limit -= take;
        skip = 0;
    }
    return n;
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

void PtyBus::notify(const Port* p) const
{
    uint64_t one = 1;
    if (p->notify_fd >= 0)
        (void)!::write(p->notify_fd, &one, sizeof one);
}

// Hears of the applications' opens of the standbys and turns the links, carries settings on to
// the standbys, makes the standbys that could not be made, and while ports are watched looks at
// their settings every kSettingsWatchMs. It sleeps while there is none of this to do.
void PtyBus::watch_loop()
{
    using Clock = std::chrono::steady_clock;
    alignas(inotify_event) char buf[4096];
    Clock::time_point next_look {}, next_retry {};
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto until = [&](Clock::time_point at, int most) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
                int ms = int(std::clamp<long long>(left, 0, most));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            };
            if (!watched_settings_.empty())
                until(next_look, kSettingsWatchMs);
            if (standbys_missing_ > 0)
                until(next_retry, kStandbyRetryMs);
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
        for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event ev;
            std::memcpy(&ev, buf + off, sizeof ev);
            off += ssize_t(sizeof ev) + ev.len;
            if (ev.mask & IN_Q_OVERFLOW) {
                // Opens were lost: a standby that an application holds counts as opened.
                for (int com = 1; com <= kMaxCom; ++com)
                    if (Port* q = port(com); q && q->standby && q->standby->held())
                        on_standby_opened(q);
                continue;
            }
            auto it = watches_.find(ev.wd);
            if (it == watches_.end())
                continue; // a standby turned away meanwhile
            if (ev.mask & IN_IGNORED) {
                watches_.erase(it);
                continue;
            }
            Port* q = port(it->second);
            if ((ev.mask & IN_OPEN) && q && q->standby_watch == ev.wd)
                on_standby_opened(q);
        }
        std::vector<int> due;
        due.swap(carry_due_);
        std::sort(due.begin(), due.end());
        due.erase(std::unique(due.begin(), due.end()), due.end());
        for (int com : due)
            if (Port* q = port(com))
                carry_to_standby(q);
        const Clock::time_point now = Clock::now();
        if (standbys_missing_ > 0 && now >= next_retry) {
            for (int com = 1; com <= kMaxCom; ++com) {
                Port* q = port(com);
                if (!q || q->standby)
                    continue;
                std::string why;
                if (renew_standby(q, nullptr, &why)) {
                    --standbys_missing_;
                    std::fprintf(stderr, "pty bus: COM%d is back\n", com);
                }
            }
            next_retry = now + std::chrono::milliseconds(kStandbyRetryMs);
        }
        if (!watched_settings_.empty() && now >= next_look) {
            look_at_settings();
            next_look = now + std::chrono::milliseconds(kSettingsWatchMs);
        }
    }
}

// An application opened the standby: the link turns to a new one before anything of this one can
// flow, and the opened line goes to its opening.
void PtyBus::on_standby_opened(Port* p)
{
    if (!p->standby)
        return;
    {
        std::lock_guard<std::mutex> lock(p->mu);
        PtyTermios now;
        if (p->standby->termios(&now)) {
            p->next_settings = now;
            p->next_settings_known = true;
        }
    }
    std::unique_ptr<PtyLine> opened;
    std::string why;
    if (!renew_standby(p, &opened, &why)) {
        std::lock_guard<std::mutex> lock(p->mu);
        // No line for a later opening: the link goes until one can be made, so that no later
        // opening ever shares this one's line.
        std::fprintf(stderr, "pty bus: COM%d: no line for the next opening (%s): no link until there is one\n", p->com,
                     why.c_str());
        std::string target;
        const std::string link = link_path(p->com);
        if (read_link(link, &target) && target == p->standby->slave())
            ::unlink(link.c_str());
        watches_.erase(p->standby_watch);
        ::inotify_rm_watch(inotify_fd_.get(), p->standby_watch);
        p->standby_watch = -1;
        opened = std::move(p->standby);
        ++standbys_missing_;
    }
    {
        std::lock_guard<std::mutex> lock(p->mu);
        place(p, std::move(opened));
    }
    notify(p);
}

// A line an application opened joins the last opening while one of that opening's lines is held
// (it is started at once when that opening is) and fewer than kMaxLinesPerOpening are; otherwise
// it is the next opening, gated until the caller starts it. Lines of that opening whose
// applications are gone with nothing left to take leave it.
void PtyBus::place(Port* p, std::unique_ptr<PtyLine> line)
{
    if (!p->openings.empty()) {
        Opening& last = p->openings.back();
        const auto held = last.ended
            ? 0
            : std::count_if(last.lines.begin(), last.lines.end(), [](const auto& l) { return l->held(); });
        if (held == 0)
            last.ended = true;
        for (size_t i = last.lines.size(); held > 0 && i-- > 0;)
            if (last.lines[i]->finished())
                last.drop(i);
        if (held > 0 && held < kMaxLinesPerOpening) {
            if (last.started)
                line->start();
            last.lines.push_back(std::move(line));
            return;
        }
    }
    p->openings.emplace_back();
    p->openings.back().lines.push_back(std::move(line));
}

// The standby takes the settings the started opening has now, unless it has them: a fresh one is
// made with them and the link turned to it. The one it replaces goes, unless an application
// opened it meanwhile: then it is an opening like any other.
void PtyBus::carry_to_standby(Port* p)
{
    {
        std::lock_guard<std::mutex> lock(p->mu);
        PtyTermios now;
        if (!p->standby || !p->next_settings_known || (p->standby->termios(&now) && now == p->next_settings))
            return;
    }
    std::unique_ptr<PtyLine> old;
    std::string why;
    if (!renew_standby(p, &old, &why))
        return; // the standby keeps its settings; a later change tries again
    if (old->held()) {
        {
            std::lock_guard<std::mutex> lock(p->mu);
            place(p, std::move(old));
        }
        notify(p);
    }
}

// Makes a fresh standby from the port's next settings, watches it and turns the link to it. The
// standby it replaces, unwatched, into `replaced` (null: dropped). false with a reason: nothing
// changed. The port's lock is taken only to swap the two: the port's worker goes on meanwhile.
bool PtyBus::renew_standby(Port* p, std::unique_ptr<PtyLine>* replaced, std::string* error)
{
    PtyTermios like;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(p->mu);
        like = p->next_settings;
        known = p->next_settings_known;
    }
    auto line = PtyLine::make(known ? &like : nullptr, error);
    if (!line)
        return false;
    int watch = -1;
    if (inotify_fd_) {
        watch = ::inotify_add_watch(inotify_fd_.get(), line->slave().c_str(), IN_OPEN);
        if (watch < 0) {
            if (error)
                *error = "inotify_add_watch " + line->slave() + ": " + std::strerror(errno);
            return false;
        }
    }
    // The link appears whole, and only once the line is ready.
    const std::string link = link_path(p->com);
    const std::string tmp = folder_ + "/.COM" + std::to_string(p->com) + ".tmp";
    ::unlink(tmp.c_str());
    if (::symlink(line->slave().c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) {
        if (error)
            *error = "link " + link + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        if (watch >= 0)
            ::inotify_rm_watch(inotify_fd_.get(), watch);
        return false;
    }
    if (p->standby_watch >= 0) {
        watches_.erase(p->standby_watch);
        ::inotify_rm_watch(inotify_fd_.get(), p->standby_watch);
    }
    if (watch >= 0)
        watches_[watch] = p->com;
    std::lock_guard<std::mutex> lock(p->mu);
    p->standby_watch = watch;
    if (replaced)
        *replaced = std::move(p->standby);
    p->standby = std::move(line);
    return true;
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
            notify(p);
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
    std::string why;
    if (!renew_standby(port.get(), nullptr, &why)) {
        const int err = errno ? errno : EIO;
        if (error)
            *error = why;
        return err;
    }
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
        const std::string link = link_path(com);
        if (!ports_[com].load()) {
            // Not ours: only a link left by an earlier bus, whose pty died with it, may go.
            struct stat st {};
            if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && points_into_devpts(link)
                && ::unlink(link.c_str()) == 0)
                return 0;
            return ENOENT;
        }
        p.reset(ports_[com].exchange(nullptr));
        watched_settings_.erase(com);
        if (p->standby_watch >= 0) {
            watches_.erase(p->standby_watch);
            ::inotify_rm_watch(inotify_fd_.get(), p->standby_watch);
        }
        std::string target;
        if (!p->standby)
            --standbys_missing_;
        else if (read_link(link, &target) && target == p->standby->slave())
            ::unlink(link.c_str());
    }
    p.reset(); // every line closes: an application holding one sees a hang-up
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
        bool tmp = name.rfind(".COM", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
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
    std::lock_guard<std::mutex> lock(p->mu);
    if (p->standby && p->standby->held())
        return true;
    for (const Opening& o : p->openings)
        if (!o.ended)
            for (const auto& line : o.lines)
                if (line->held())
                    return true;
    return false;
}

bool PtyBus::opening_waits(int com) const
{
    Port* p = port(com);
    if (!p)
        return false;
    std::lock_guard<std::mutex> lock(p->mu);
    return !p->openings.empty() && !p->openings.back().started;
}

bool PtyBus::start_opening(int com)
{
    Port* p = port(com);
    if (!p)
        return false;
    std::lock_guard<std::mutex> lock(p->mu);
    if (p->openings.empty() || p->openings.front().started)
        return false;
    Opening& o = p->openings.front();
    for (auto& line : o.lines)
        line->start();
    o.started = true;
    return true;
}

void PtyBus::end_opening(int com)
{
    Port* p = port(com);
    if (!p)
        return;
    std::lock_guard<std::mutex> lock(p->mu);
    if (p->started())
        p->openings.pop_front();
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
    std::lock_guard<std::mutex> lock(p->mu);
    Opening* o = p->started();
    if (!o) {
        out->after = PtyTake::Drained;
        return true;
    }
    size_t room = 0;
    for (int i = 0; i < pieces; ++i)
        room += dst[i].iov_len;
    bool open = false, left = false, unknown = false;
    const size_t lines = o->lines.size();
    for (size_t k = 0; k < lines; ++k) {
        const size_t i = (o->next_take + k) % lines;
        PtyLine& line = *o->lines[i];
        if (line.drained)
            continue;
        iovec rest[4];
        int n = cut(dst, pieces, out->bytes, room - out->bytes, rest, 4);
        PtyTake t;
        if (!line.take(rest, n, &t, quick))
            return false;
        if (t.settings_changed) {
            out->settings_changed = true;
            o->settings_line = i;
        }
        out->bytes += t.bytes;
        open = open || t.after == PtyTake::Open;
        left = left || t.after == PtyTake::Closed;
        unknown = unknown || t.after == PtyTake::Unknown;
    }
    for (size_t i = o->lines.size(); i-- > 0;)
        if (o->lines[i]->drained && o->lines.size() > 1)
            o->drop(i);
    o->next_take = (o->next_take + 1) % o->lines.size();
    if (o->ended)
        open = false;
    if (unknown && !open)
        out->after = PtyTake::Unknown;
    else
        out->after = open ? PtyTake::Open : left ? PtyTake::Closed : PtyTake::Drained;
    if (out->after == PtyTake::Closed || out->after == PtyTake::Drained)
        o->ended = true;
    return true;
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
    std::lock_guard<std::mutex> lock(p->mu);
    Opening* o = p->started();
    if (!o)
        return ssize_t(total); // nobody to read them
    auto live = [](const auto& l) { return !l->hung_up; };
    auto first = std::find_if(o->lines.begin(), o->lines.end(), live);
    if (first == o->lines.end())
        return ssize_t(total); // nobody left to read them
    const ssize_t n = (*first)->give(src, pieces);
    if (n <= 0)
        return n;
    // The others share the port: they get the same bytes as far as they have room.
    for (auto it = std::next(first); it != o->lines.end(); ++it)
        if (live(*it)) {
            iovec same[4];
            int k = cut(src, pieces, 0, size_t(n), same, 4);
            (void)(*it)->give(same, k);
        }
    return n;
}

bool PtyBus::settings(int com, PtySerialSettings* out) const
{
    Port* p = port(com);
    if (!p)
        return false;
    std::lock_guard<std::mutex> lock(p->mu);
    if (const Opening* o = p->started(); o && !o->lines.empty())
        return o->lines[std::min(o->settings_line, o->lines.size() - 1)]->settings(out);
    return p->standby && p->standby->settings(out);
}

void PtyBus::carry_settings(int com)
{
    Port* p = port(com);
    if (!p)
        return;
    {
        std::lock_guard<std::mutex> lock(p->mu);
        const Opening* o = p->started();
        PtyTermios now;
        if (!o || o->lines.empty() || !o->lines[std::min(o->settings_line, o->lines.size() - 1)]->termios(&now))
            return;
        if (p->next_settings_known && now == p->next_settings)
            return;
        p->next_settings = now;
        p->next_settings_known = true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        carry_due_.push_back(com);
    }
    wake_watcher();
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

int PtyBus::wait_fds(int com, short events, bool want_input, pollfd* out, int max) const
{
    Port* p = port(com);
    if (!p)
        return 0;
    std::lock_guard<std::mutex> lock(p->mu);
    const Opening* o = p->started();
    int n = 0;
    // Held lines first: their bytes, room and close must wake the caller. A line closed with bytes
    // left is ready at once until drained, polled only to take them; one of them that does not
    // fit is drained by the take another one's readiness brings (a take looks at every line).
    for (bool closed : { false, true })
        for (size_t i = 0; o && i < o->lines.size() && n < max; ++i) {
            const PtyLine& line = *o->lines[i];
            if (line.drained || line.hung_up != closed || (closed && !want_input))
                continue;
            out[n++] = pollfd { line.master_fd(), short(closed ? POLLIN : events), 0 };
        }
    return n;
}

void PtyBus::set_open_notify(int com, int event_fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Port* p = port(com))
        p->notify_fd = event_fd;
}

} // namespace plat
