// The pty-based virtual serial bus (see plat_pty_bus.h).
//
// Facts this file relies on besides those of plat_pty_port.cpp:
// - inotify on a slave node reports IN_OPEN on every open before open() returns, IN_MODIFY after
//   every write that took bytes, before write() returns, and IN_CLOSE_WRITE or IN_CLOSE_NOWRITE
//   when the last descriptor of an opening goes, after every write through it has returned; an
//   open that fails reports nothing. The events of one node come in the order they happened.
// - So when the holders counted from them drop to 0, every byte of the ended opening is in the
//   pty. Bytes of an application that opened after the ending and wrote before the bus held the
//   port back follow them with nothing between: the bus knows of such a write by its IN_MODIFY.
// - inotify merges an event with the one before it in its queue when the two are the same, so
//   two programs' opens (or closes) would be heard as one whenever the bus had not read the first
//   yet. While a port is held the slaves' folder is watched too: each open and close of a slave is
//   then reported twice, first by the folder, then by the node, so a node's events are never next
//   to each other in the queue. Only two programs that open or close within the same instant can
//   still be heard as one. An open or close that comes without its folder's twin (the folder is
//   not watched while no port is held, as it also reports every other pty of the machine) may
//   have swallowed another: the count is then looked over once the port is quiet (see
//   plat_pty_openings.h).
// - The bus's own descriptor of the slave is opened before the node is watched, and is never
//   counted.
// - Two inotify instances for the bus, not one per port: a user has 128 of them by default. The
//   one the bus reads has every event in order, writes too. The watcher sleeps on the other, its
//   doorbell, which has only the opens and closes: a program that streams into a port would
//   otherwise wake it at every write, while its writes matter only after an ending, and then
//   they are read with the ending. Unread, each write's event merges with the one before.
//   The system queues an event in one instance, then in the other: a writer that loses its CPU
//   between the two can leave the ordered twin of a doorbell's event to come later. After a ring
//   the watcher also waits on the ordered instance until it has read as many opens and closes
//   as rang, or for kCatchUp at most (a twin that a worker read first, or one the ordered
//   instance merged, is never owed for long).
#include "plat_pty_bus.h"

#include "plat_dirs.h"
#include "plat_pty_openings.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace plat {

namespace {

// The openers fit one word, so the watcher can hand them to a worker without a lock:
// endings in the high half, then holders, held and merged.
uint64_t pack_openers(const PtyOpeners& o)
{
    return uint64_t(o.endings) << 32 | uint64_t(uint32_t(o.holders) & 0x3FFFFFFF) << 2 | (o.held ? 2u : 0u)
        | (o.merged ? 1u : 0u);
}

PtyOpeners unpack_openers(uint64_t v)
{
    PtyOpeners o;
    o.endings = uint32_t(v >> 32);
    o.holders = int((v >> 2) & 0x3FFFFFFF);
    o.held = (v & 2) != 0;
    o.merged = (v & 1) != 0;
    return o;
}

} // namespace

struct PtyBus::Port {
    int com = 0;
    std::unique_ptr<PtyPort> pty;
    int watch = -1; // in the bus's ordered instance
    int bell = -1;  // in its doorbell

    // Under the bus mutex: what the watcher knows of the openings.
    int notify_fd = -1;
    PtyOpenings openings;
    bool touched = false;                             // the events being read concern the port
    bool opened_or_closed = false;                    // ... and one of them was an open or a close
    bool counted_held = false;                        // among the bus's held ports
    std::chrono::steady_clock::time_point look_at {}; // the count is looked over then (zero: never)

    // Read by the worker without the bus mutex.
    std::atomic<uint64_t> published { 0 }; // the openers as the watcher last left them
    // The box's bytes are not given while held (see give()). Set before what an ending drops goes,
    // so nothing given after the decision is dropped with it.
    std::atomic<bool> held { false };
    std::atomic<bool> has_aside { false };

    // Under `mu`: the bytes for the applications an ending took away (see after_events), and the
    // settings handed to the worker.
    std::mutex mu;
    std::string aside;
    PtySerialSettings seen {};
    bool settings_due = false; // a change the pty did not report: the next take hands it over

    void publish() { published.store(pack_openers(openings.state())); }
    PtyOpeners published_openers() const { return unpack_openers(published.load()); }
};

namespace {

constexpr uint32_t kFolderEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
constexpr uint32_t kEvents = kFolderEvents | IN_MODIFY;
constexpr uint32_t kBellEvents = kFolderEvents;
constexpr int kEventReads = 64;
// How long the watcher stays awake after an open, a close or a release (see keep_awake()).
constexpr std::chrono::milliseconds kAwakeAfterOpens { 3 };
// How long the watcher waits at most for the ordered twins of a ring (see the top of the file).
constexpr std::chrono::milliseconds kCatchUp { 1000 };
// How long a port that two or more held has to be quiet before its count is looked over.
constexpr std::chrono::milliseconds kQuietLook { 500 };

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

bool is_link_into_devpts(const std::string& path)
{
    struct stat st {};
    std::string target;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && read_link(path, &target)
        && target.rfind("/dev/pts/", 0) == 0;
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

void notify(int fd)
{
    uint64_t one = 1;
    if (fd >= 0)
        (void)!::write(fd, &one, sizeof one);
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

PtyBus::Port* PtyBus::port(int com) const
{
    if (com < 1 || com > kMaxCom)
        return nullptr;
    return ports_[com].load(std::memory_order_acquire);
}

std::string PtyBus::link_path(int com) const { return folder_ + "/COM" + std::to_string(com); }

void PtyBus::wake_watcher() { notify(wake_fd_.get()); }

// A thread woken from its sleep runs only tens to hundreds of microseconds later, and a program
// that closes a port and opens it again writes within a few: while programs open and close ports,
// the watcher stays awake for kAwakeAfterOpens after each open, close and release, so that it
// hears a close and holds the port back before the next program writes.
void PtyBus::keep_awake()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto until = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(kAwakeAfterOpens).count();
    if (awake_until_.exchange(until) <= now)
        wake_watcher();
}

// The inotify instances and the watcher, made at the first create that needs them: a bus started
// while the system has no instance left gets them once it has.
bool PtyBus::start_watcher(std::string* error)
{
    if (inotify_fd_)
        return true;
    UniqueFd in(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    UniqueFd bell(in ? ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1);
    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!in || !bell || !wake) {
        *error = std::string(in && bell ? "eventfd" : "no inotify instance left (inotify_init1)") + ": "
            + std::strerror(errno);
        return false;
    }
    inotify_fd_ = std::move(in);
    doorbell_fd_ = std::move(bell);
    wake_fd_ = std::move(wake);
    if (!watcher_.start([this] { watch_loop(); }, 0, error)) {
        inotify_fd_.reset();
        doorbell_fd_.reset();
        wake_fd_.reset();
        return false;
    }
    return true;
}

int PtyBus::create(int com, std::string* error)
{
    std::string why;
    auto fail = [&](int err, const std::string& what) {
        if (error)
            *error = what;
        return err;
    };
    if (com < 1 || com > kMaxCom)
        return fail(EINVAL, "COM number out of range");
    std::lock_guard<std::mutex> lock(mutex_);
    if (ports_[com].load())
        return fail(EEXIST, "COM" + std::to_string(com) + " exists");
    const std::string link = link_path(com);
    struct stat st {};
    const bool stale = ::lstat(link.c_str(), &st) == 0;
    if (stale && !is_link_into_devpts(link))
        return fail(EEXIST, link + " is held by something else");
    if (!ensure_private_dir(folder_, &why, true))
        return fail(EACCES, "COM folder " + folder_ + ": " + why);
    if (!start_watcher(&why))
        return fail(EMFILE, why);

    auto p = std::make_unique<Port>();
    p->com = com;
    p->pty = PtyPort::make(&why);
    if (!p->pty)
        return fail(ENOSPC, why);
    p->pty->settings(&p->seen);
    p->watch = ::inotify_add_watch(inotify_fd_.get(), p->pty->slave().c_str(), kEvents);
    p->bell = p->watch < 0 ? -1 : ::inotify_add_watch(doorbell_fd_.get(), p->pty->slave().c_str(), kBellEvents);
    if (p->bell < 0) {
        const int err = errno;
        unwatch(p.get());
        return fail(ENOSPC, "no inotify watch left (inotify_add_watch " + p->pty->slave() + "): " + std::strerror(err));
    }
    if ((stale && ::unlink(link.c_str()) != 0) || ::symlink(p->pty->slave().c_str(), link.c_str()) != 0) {
        const int err = errno;
        unwatch(p.get());
        return fail(err, "link " + link + ": " + std::strerror(err));
    }
    watches_[p->watch] = com;
    ports_[com].store(p.release(), std::memory_order_release);
    return 0;
}

void PtyBus::unwatch(Port* p)
{
    if (p->watch >= 0)
        ::inotify_rm_watch(inotify_fd_.get(), p->watch);
    if (p->bell >= 0)
        ::inotify_rm_watch(doorbell_fd_.get(), p->bell);
    p->watch = p->bell = -1;
}

int PtyBus::remove(int com)
{
    if (com < 1 || com > kMaxCom)
        return ENOENT;
    const std::string link = link_path(com);
    std::unique_ptr<Port> p;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        p.reset(ports_[com].exchange(nullptr));
        if (!p) {
            // Not ours: only a link left by an earlier bus, whose pty died with it, may go.
            return is_link_into_devpts(link) && ::unlink(link.c_str()) == 0 ? 0 : ENOENT;
        }
        watches_.erase(p->watch);
        unwatch(p.get());
        if (p->counted_held)
            count_held(p.get(), false);
        std::string target;
        if (read_link(link, &target) && target == p->pty->slave())
            ::unlink(link.c_str());
    }
    return 0; // the pty closes with `p`: an application holding it sees a hang-up
}

int PtyBus::remove_leftovers()
{
    std::vector<std::string> doomed;
    DIR* dir = ::opendir(folder_.c_str());
    while (dirent* e = dir ? ::readdir(dir) : nullptr) {
        const int com = com_number_of(e->d_name);
        const std::string path = folder_ + "/" + e->d_name;
        if (com && !port(com) && is_link_into_devpts(path))
            doomed.push_back(path);
    }
    if (dir)
        ::closedir(dir);
    int removed = 0;
    for (const auto& path : doomed)
        removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
    return removed;
}

std::vector<int> PtyBus::list() const
{
    std::vector<int> coms;
    DIR* dir = ::opendir(folder_.c_str());
    while (dirent* e = dir ? ::readdir(dir) : nullptr)
        if (int com = com_number_of(e->d_name))
            coms.push_back(com);
    if (dir)
        ::closedir(dir);
    std::sort(coms.begin(), coms.end());
    return coms;
}

bool PtyBus::exists(int com) const { return port(com) != nullptr; }

bool PtyBus::settings(int com, PtySerialSettings* out) const
{
    Port* p = port(com);
    return p && p->pty->settings(out);
}

bool PtyBus::openers(int com, PtyOpeners* out, bool fresh)
{
    Port* p = port(com);
    if (!p)
        return false;
    if (fresh) {
        std::lock_guard<std::mutex> lock(mutex_);
        read_events();
    }
    *out = p->published_openers();
    return true;
}

void PtyBus::release(int com, PtyOpeners* now)
{
    Port* p = port(com);
    if (!p)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    read_events();
    if (p->openings.release()) {
        keep_awake(); // the held applications go on at once: one of them may close right away
        {
            std::lock_guard<std::mutex> port_lock(p->mu);
            p->aside.clear(); // the ended opening's: nobody is left to read them
            p->has_aside.store(false);
        }
        p->pty->hold_output(false);
        p->held.store(false);
        p->publish();
    }
    *now = p->openings.state();
}

bool PtyBus::take(int com, const iovec* dst, int pieces, PtyTake* out, bool drain)
{
    Port* p = port(com);
    if (!p) {
        errno = ENOENT;
        return false;
    }
    if (!p->pty->take(dst, pieces, out, drain))
        return false;
    std::lock_guard<std::mutex> lock(p->mu);
    if (out->settings_changed) {
        p->seen = out->settings;
        p->settings_due = false;
        if (!out->settings.reports_changes && !look_at_settings_.exchange(true))
            wake_watcher(); // the pty reports no more of its changes: look at them
    } else if (p->settings_due) {
        out->settings_changed = true;
        out->settings = p->seen;
        p->settings_due = false;
    }
    return true;
}

ssize_t PtyBus::give(int com, const iovec* src, int pieces)
{
    Port* p = port(com);
    if (!p) {
        errno = ENOENT;
        return -1;
    }
    // While held after an ending the port takes nothing: whose the bytes are is not known yet. A
    // give that came just before the hold may land after what the ending took away: then it stays.
    if (p->held.load() || (p->has_aside.load() && !give_back(p)))
        return 0;
    return p->pty->give(src, pieces);
}

// What an ending took away goes back to the applications, before anything given since: the
// ending's next application turned out to go on as the same opening. true once all is back.
bool PtyBus::give_back(Port* p)
{
    std::lock_guard<std::mutex> lock(p->mu);
    if (!p->aside.empty()) {
        iovec all { p->aside.data(), p->aside.size() };
        const ssize_t n = p->pty->give(&all, 1);
        p->aside.erase(0, size_t(std::max<ssize_t>(n, 0)));
    }
    p->has_aside.store(!p->aside.empty());
    return p->aside.empty();
}

int PtyBus::wait_fd(int com) const
{
    Port* p = port(com);
    return p ? p->pty->master_fd() : -1;
}

void PtyBus::set_notify(int com, int event_fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Port* p = port(com))
        p->notify_fd = event_fd;
}

// Hears every open, write and close of the ports' slaves, and while a held port reports no
// settings change looks at its settings every kSettingsWatchMs. It sleeps while there is none of
// this to do.
void PtyBus::watch_loop()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point next_look {}, next_count_look {};
    for (;;) {
        const Work work = wait_for_work(next_look, next_count_look);
        if (work == Work::Stop)
            return;
        // Awake with nothing heard and nothing due: the bus stays free for the workers.
        if (work == Work::None)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        read_events();
        if (look_at_settings_.load() && Clock::now() >= next_look) {
            look_at_settings();
            next_look = Clock::now() + std::chrono::milliseconds(kSettingsWatchMs);
        }
        next_count_look = look_over_counts();
    }
}

PtyBus::Work PtyBus::wait_for_work(std::chrono::steady_clock::time_point next_look,
                                   std::chrono::steady_clock::time_point next_count_look)
{
    using Clock = std::chrono::steady_clock;
    auto until = [](Clock::time_point at, int most) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
        return int(std::clamp<long long>(left.count(), 0, most));
    };
    int timeout = -1;
    if (look_at_settings_.load())
        timeout = until(next_look, kSettingsWatchMs);
    if (next_count_look != Clock::time_point {}) {
        const int count_timeout = until(next_count_look, int(kQuietLook.count()));
        timeout = timeout < 0 ? count_timeout : std::min(timeout, count_timeout);
    }
    // While twins of a ring are owed, the ordered instance is waited on too.
    const auto now = Clock::now().time_since_epoch().count();
    const bool catching_up = twins_owed_.load() > 0 && now < catch_up_until_.load();
    if (catching_up) {
        const int left = until(Clock::time_point(Clock::duration(catch_up_until_.load())), int(kCatchUp.count()));
        timeout = timeout < 0 ? left : std::min(timeout, left);
    } else {
        twins_owed_.store(0); // none, or given up on
    }
    // Awake, it only looks whether something came (see keep_awake()).
    const bool awake = now < awake_until_.load();
    pollfd fds[3] = { { doorbell_fd_.get(), POLLIN, 0 },
                      { wake_fd_.get(), POLLIN, 0 },
                      { catching_up ? inotify_fd_.get() : -1, POLLIN, 0 } };
    const int n = ::poll(fds, 3, awake ? 0 : timeout);
    if (n < 0 && errno != EINTR)
        return Work::Stop;
    if (n > 0 && fds[0].revents)
        take_rings();
    if (n > 0 && fds[1].revents) {
        uint64_t count;
        (void)!::read(wake_fd_.get(), &count, sizeof count);
    }
    if (stopping_.load())
        return Work::Stop;
    const bool look_due = timeout == 0 || (!awake && n == 0);
    return n > 0 || look_due ? Work::Some : Work::None;
}

// The doorbell's events only wake: the ordered instance tells what happened. Each open or close
// that rang is owed by the ordered instance until read there.
void PtyBus::take_rings()
{
    alignas(inotify_event) char rung[4096];
    int rings = 0;
    ssize_t n;
    for (int reads = 0; reads < kEventReads && (n = ::read(doorbell_fd_.get(), rung, sizeof rung)) > 0; ++reads) {
        for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event ev;
            std::memcpy(&ev, rung + off, sizeof ev);
            off += ssize_t(sizeof ev) + ev.len;
            if (ev.mask & kBellEvents)
                ++rings;
        }
    }
    if (rings > 0) {
        twins_owed_.fetch_add(rings);
        catch_up_until_.store((std::chrono::steady_clock::now() + kCatchUp).time_since_epoch().count());
    }
}

// Reads the events the system has for the bus, counts them per port, then acts on what changed.
// A program that opens and closes a port without end cannot keep it reading: it stops after
// kEventReads reads, and the watcher goes on at once.
void PtyBus::read_events()
{
    alignas(inotify_event) char buf[8192];
    std::vector<Port*> touched;
    std::string twin; // the pty a folder's open or close just before was of ("" none)
    ssize_t n;
    for (int reads = 0; reads < kEventReads && (n = ::read(inotify_fd_.get(), buf, sizeof buf)) > 0; ++reads) {
        std::map<Port*, int> seen_now;
        for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event ev;
            std::memcpy(&ev, buf + off, sizeof ev);
            const char* name = buf + off + sizeof ev;
            off += ssize_t(sizeof ev) + ev.len;
            if (ev.mask & IN_Q_OVERFLOW) {
                recount_all();
                continue;
            }
            auto it = watches_.find(ev.wd);
            Port* p = it == watches_.end() ? nullptr : port(it->second);
            if (!p) { // the folder's report, or a port removed meanwhile
                twin = ev.wd == slaves_watch_ && ev.len > 0 ? std::string(name, ::strnlen(name, ev.len)) : "";
                continue;
            }
            if (!p->touched)
                touched.push_back(p);
            p->touched = true;
            const std::string& slave = p->pty->slave();
            count(p, ev, twin == slave.substr(slave.rfind('/') + 1), &seen_now);
            twin.clear();
        }
    }
    for (Port* p : touched)
        after_events(p);
}

void PtyBus::count(Port* p, const inotify_event& ev, bool folder_told, std::map<Port*, int>* seen_now)
{
    if (ev.mask & kFolderEvents) {
        if (twins_owed_.load() > 0)
            twins_owed_.fetch_sub(1);
        keep_awake();
        p->opened_or_closed = true;
        if (!folder_told)
            p->openings.doubt();
    }
    if (ev.mask & IN_OPEN)
        p->openings.heard_open();
    if (ev.mask & IN_MODIFY)
        p->openings.heard_write();
    if (ev.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
        p->openings.heard_close([&] { return holders_now(p, seen_now); });
}

// The holders of a port whose count is unsure, as a look finds them now. Every event of one read
// happened before it, so one look serves all of them, and it counts every unsure port at once:
// after an overflow of the queue all are, and each would cost a look over every process.
int PtyBus::holders_now(Port* p, std::map<Port*, int>* seen_now)
{
    auto it = seen_now->find(p);
    if (it != seen_now->end())
        return it->second;
    std::vector<Port*> unsure { p };
    for (int com = 1; com <= kMaxCom; ++com)
        if (Port* other = port(com); other && other != p && other->openings.unsure() && !seen_now->count(other))
            unsure.push_back(other);
    std::vector<const PtyPort*> ptys;
    for (Port* u : unsure)
        ptys.push_back(u->pty.get());
    const std::vector<int> counts = holders_seen(ptys);
    for (size_t i = 0; i < unsure.size(); ++i)
        (*seen_now)[unsure[i]] = counts[i];
    return counts[0];
}

bool PtyBus::reports_settings_changes(Port* p)
{
    std::lock_guard<std::mutex> lock(p->mu);
    return p->seen.reports_changes;
}

// Applies to the pty what the events just read mean for the port, and tells its worker. A port
// that two or more held gets its count looked over once it is quiet.
void PtyBus::after_events(Port* p)
{
    p->touched = false;
    if (std::exchange(p->opened_or_closed, false) && p->openings.worth_a_look())
        p->look_at = std::chrono::steady_clock::now() + kQuietLook;
    const PtyOpenings::Steps steps = p->openings.settle();
    // The worker gives nothing more from the moment the hold is decided: what the ending takes
    // away next is only what was given before.
    if (steps.hold)
        p->held.store(true);
    if (steps.hold || steps.let_go)
        p->pty->hold_output(steps.hold);
    if (steps.end_opening)
        p->pty->end_opening();
    if (steps.end_opening && !steps.keep_input) {
        // What the ended opening left unread must not reach the next: taken away, and dropped at
        // the release, unless the next turns out to have written first (then it goes back).
        std::lock_guard<std::mutex> lock(p->mu);
        p->pty->take_input(&p->aside);
        p->has_aside.store(!p->aside.empty());
    }
    if (steps.let_go) {
        give_back(p);
        p->held.store(false);
    }
    const PtyOpeners& o = p->openings.state();
    if (o.holders > 0 && !reports_settings_changes(p) && !look_at_settings_.exchange(true))
        wake_watcher(); // it may sleep without a timeout
    p->publish();
    if (steps.changed)
        notify(p->notify_fd);
    if (p->counted_held != (o.holders > 0))
        count_held(p, o.holders > 0);
}

// A port begins or ends being held: the slaves' folder is watched while one is (see above). It
// is let go a moment after the last is no longer held, not at once: letting a watch go can take
// long, and the next open comes soon after an ending.
void PtyBus::count_held(Port* p, bool held)
{
    p->counted_held = held;
    held_ports_ += held ? 1 : -1;
    if (held_ports_ > 0 && slaves_watch_ < 0) {
        const std::string& slave = p->pty->slave();
        slaves_watch_
            = ::inotify_add_watch(inotify_fd_.get(), slave.substr(0, slave.rfind('/')).c_str(), kFolderEvents);
    }
    unwatch_folder_at_ = {};
    if (held_ports_ == 0 && slaves_watch_ >= 0) {
        unwatch_folder_at_ = std::chrono::steady_clock::now() + kQuietLook;
        wake_watcher(); // it may sleep without a timeout
    }
}

// Opens or closes were lost (the event queue overflowed): every port counts its holders anew.
void PtyBus::recount_all()
{
    std::vector<Port*> all;
    for (int com = 1; com <= kMaxCom; ++com)
        if (Port* p = port(com))
            all.push_back(p);
    count_anew(all, true);
}

// The holders of `ports` found by one look (see found()).
void PtyBus::count_anew(const std::vector<Port*>& ports, bool unheard)
{
    std::vector<const PtyPort*> ptys;
    for (Port* p : ports)
        ptys.push_back(p->pty.get());
    const std::vector<int> counts = holders_seen(ptys);
    for (size_t i = 0; i < ports.size(); ++i) {
        ports[i]->openings.found(counts[i], unheard);
        after_events(ports[i]);
    }
}

// What is due after a quiet moment: the counts to be looked over are, and the slaves' folder is
// let go once no port is held. The time of the next such work: zero for none.
std::chrono::steady_clock::time_point PtyBus::look_over_counts()
{
    const auto now = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point next = unwatch_folder_at_;
    if (next != std::chrono::steady_clock::time_point {} && now >= next) {
        ::inotify_rm_watch(inotify_fd_.get(), slaves_watch_);
        slaves_watch_ = -1;
        unwatch_folder_at_ = next = {};
    }
    std::vector<Port*> due;
    for (int com = 1; com <= kMaxCom; ++com) {
        Port* p = port(com);
        if (!p || p->look_at == std::chrono::steady_clock::time_point {})
            continue;
        if (now < p->look_at) {
            next = next == std::chrono::steady_clock::time_point {} ? p->look_at : std::min(next, p->look_at);
            continue;
        }
        p->look_at = {};
        due.push_back(p);
    }
    count_anew(due, false);
    return next;
}

// One look at the settings of every held port that reports no change: a change is left for the
// port's next take and its worker is woken. Once no held port is left to look at, the looks stop.
void PtyBus::look_at_settings()
{
    bool any = false;
    for (int com = 1; com <= kMaxCom; ++com) {
        Port* p = port(com);
        if (!p || p->openings.state().holders == 0)
            continue;
        std::lock_guard<std::mutex> lock(p->mu);
        PtySerialSettings now;
        if (p->seen.reports_changes || !p->pty->settings(&now))
            continue;
        any = true;
        if (!(now == p->seen)) {
            p->seen = now;
            p->settings_due = true;
            notify(p->notify_fd);
        }
    }
    look_at_settings_.store(any);
}

} // namespace plat
