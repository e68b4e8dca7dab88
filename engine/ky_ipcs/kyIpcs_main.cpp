// The IPC hub role (ky_top -ipcs): one hub per user, listening on 127.0.0.1 only, accepting links
// and handing each to its own thread; it runs until the user's session ends.
#include "kyIpcs.h"

#include "kyIpcs_hub.h"
#include "kyIpc_io.h"
#include "ky_lock.h"
#include "ky_log.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// Lines about refused links and handshakes: at most this many per period.
constexpr int KY_IPCS_REFUSAL_LINES = 10;
constexpr auto KY_IPCS_REFUSAL_PERIOD = std::chrono::seconds(10);

KyIpcsHub::KyIpcsHub()
    : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), gate_(::geteuid()),
      refusals_(KY_IPCS_REFUSAL_LINES, KY_IPCS_REFUSAL_PERIOD)
{
    // Without this descriptor stop() could not wake run(), which polls with no timeout.
    MY_ASSERT_MSG(wake_fd_.valid(), "eventfd: %s\n", std::strerror(errno));
    kyTcpX_init(&listener_);
    kyTcpX_set_name(&listener_, "IPCS", "\t\t");
    listener_.kind = KY_TCPX_KIND_HUB;
}

KyIpcsHub::~KyIpcsHub()
{
    // The link threads use this object through the captured `this`, so they must be joined before
    // any member goes.
    reap(true);
    _kyTcpX_exit(&listener_);
}

bool KyIpcsHub::open(uint16_t port, std::string* error)
{
    const char* step = "socket";
    bool ok = kyTcpS_open(&listener_, 0) >= 0;
    if (ok) {
        step = "bind";
        ok = kyTcpS_bind(&listener_, port) == 1;
    }
    if (ok) {
        step = "listen";
        ok = kyTcpS_listen(&listener_, KY_IPCS_BACKLOG) == 1;
    }
    if (!ok) {
        // Saved first, since building the text and closing the socket may change errno.
        int err = errno;
        if (error)
            *error = err == EADDRINUSE ? std::string("the port is taken by another program")
                                       : std::string(step) + ": " + std::strerror(err);
        kyTcpC_close(&listener_);
    }
    return ok;
}

int KyIpcsHub::port() const { return kyTcpS_localPort(&listener_); }

void KyIpcsHub::stop()
{
    // The flag is set before the write, so a run() woken by that write already sees it and leaves
    // its loop.
    stopping_ = true;
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
    (void)n;
}

void KyIpcsHub::run()
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "kyIpcs xx : loop head for accept_serial=%d\n", accept_serial_);
    while (!stopping_) {
        pollfd fds[2] = { { listener_.sock, POLLIN, 0 }, { wake_fd_.get(), POLLIN, 0 } };
        int n = ::poll(fds, 2, -1);
        // A signal's EINTR falls through: both revents are still 0, so nothing is handled and the
        // loop polls again.
        if (n < 0 && errno != EINTR) {
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "kyIpcs xx : poll: %s\n", std::strerror(errno));
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the eventfd counter to 0; left unread, it would make every later
            // poll() return at once. A wake-up without a stop request just collects the links that
            // have finished.
            ssize_t r = ::read(wake_fd_.get(), &count, sizeof count);
            (void)r;
            reap(false);
        }
        if (!stopping_ && (fds[0].revents & POLLIN)) {
            accept_one();
            KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "kyIpcs xx : loop head for accept_serial=%d\n", accept_serial_);
        }
    }
    kyTcpC_close(&listener_);
    reap(true);
}

void KyIpcsHub::accept_one()
{
    char name[64];
    std::snprintf(name, sizeof name, "IPCS_listenedC#%d", accept_serial_++);
    kyTcpX accepted {};
    kyTcpX_init(&accepted);
    kyTcpX_set_name(&accepted, name, "\t\t");
    if (kyTcpS_accept(&listener_, &accepted) < 0) {
        _kyTcpX_exit(&accepted);
        // Out of descriptors or similar: give the system a moment, but stay stoppable.
        pollfd p { wake_fd_.get(), POLLIN, 0 };
        ::poll(&p, 1, 1000);
        return;
    }

    auto entry = std::make_shared<KyIpcsEntry>();
    std::string verify_name = std::string("cHook_verify_(") + name + ")";
    kyTcpX_set_name(&entry->hook.link, verify_name.c_str(), "\t\t");
    // From here the entry owns the socket, and each early return below closes the connection by
    // dropping the last reference to it.
    kyTcpC_move_connected_state(&entry->hook.link, &accepted);
    _kyTcpX_exit(&accepted);

    // Whose link it is decides whether its handshake may begin at all.
    uid_t uid = KyIpcsGate::kUnknownUid;
    kyIpc_peer_uid(entry->hook.link.sock, &uid); // stays unknown when it cannot be told
    // Held until the thread has started, so reap() cannot take out a link whose thread is not yet
    // running. The gate's own mutex is taken inside this one.
    std::lock_guard<std::mutex> lock(links_mutex_);
    if (links_.size() >= size_t(KY_IPCS_MAX_LINKS)) {
        KY_LOG_LIMIT(refusals_, KY_LOG_EVENT, KY_TAG_NONE,
                     "kyIpcs xx : %s of uid %d refused: %d links are open already\n", name, int(uid),
                     KY_IPCS_MAX_LINKS);
        return; // the entry closes the connection
    }
    int retry_ms = 0;
    // Asked only after the link limit has passed: an Admit raises the user's running count and
    // must be matched by one end(), which a refusal for too many links would not deliver.
    switch (gate_.admit(uid, KyIpcsGate::Clock::now(), &retry_ms)) {
    case KyIpcsGate::Verdict::Admit: break;
    case KyIpcsGate::Verdict::Wait:
        KY_LOG_LIMIT(refusals_, KY_LOG_EVENT, KY_TAG_NONE,
                     "kyIpcs xx : %s of uid %d refused: its user's last hook failed, next try in %d ms\n", name,
                     int(uid), retry_ms);
        return;
    case KyIpcsGate::Verdict::Busy:
        KY_LOG_LIMIT(refusals_, KY_LOG_EVENT, KY_TAG_NONE,
                     "kyIpcs xx : %s of uid %d refused: %d hooks of its user are in progress\n", name, int(uid),
                     KY_IPCS_HANDSHAKES_PER_USER);
        return;
    }
    // The link goes into the list before its thread starts, because the thread object lives in the
    // list node. The lambda holds its own reference to the entry.
    links_.push_back(Link { entry, plat::JoinableThread() });
    std::string why;
    if (!links_.back().thread.start([this, entry, uid] { serve(entry, uid); }, 0, &why)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "kyIpcs xx : %s refused: no thread for it : %s\n", name, why.c_str());
        links_.pop_back();
        // Passing true gives the running slot back without counting a failure against the user.
        gate_.end(uid, true, KyIpcsGate::Clock::now()); // not the peer's failure
    }
}

// Moves the links to collect into a local list under the lock and joins them after releasing it,
// so a slow thread does not keep links_mutex_ held. With `all` it takes unfinished links too.
void KyIpcsHub::reap(bool all)
{
    std::list<Link> done;
    {
        std::lock_guard<std::mutex> lock(links_mutex_);
        for (auto it = links_.begin(); it != links_.end();) {
            if (all || it->entry->finished) {
                // A thread may be blocked on its socket; shutting the link wakes it, and without
                // that the join below could wait forever.
                if (all)
                    it->entry->shut();
                // The iterator steps on before the node moves; otherwise the loop would continue
                // inside `done`.
                done.splice(done.end(), links_, it++);
            } else {
                ++it;
            }
        }
    }
    for (Link& link : done)
        link.thread.join();
}

int kyIpcs_main()
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "kyIpcs xx >>\n");
    int handle = -1;
    // The lock is taken before the port is touched, so a second hub ends here quietly instead of
    // reporting a taken port. Returns 0 whenever no hub ran and 1 after one has.
    int locked = process_trylock_by_key(KY_LOCK_IPCS, &handle);
    if (locked == 0)
        return 0; // another hub serves everybody
    if (locked < 0) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "kyIpcs xx : the process lock cannot be made, no hub starts\n");
        return 0;
    }
    KyIpcsHub hub;
    uint16_t port = kyIpc_port();
    std::string why;
    if (!hub.open(port, &why)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE,
               "kyIpcs xx : cannot listen on 127.0.0.1 port %d: %s. Set ZERN_IPC_PORT to a free port (the same for "
               "every engine process of this user), or end the program that holds it. No hub starts.\n",
               int(port), why.c_str());
        process_unlock_by_key(KY_LOCK_IPCS, handle);
        return 0;
    }
    // Asks the socket for its port, which differs from `port` when that is 0 and the system chose
    // one.
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "kyIpcs xx : listening on 127.0.0.1 port %d\n", hub.port());
    hub.run();
    // By now run() has closed the listener and joined the threads, so whoever takes the lock next
    // does not meet this hub still listening.
    process_unlock_by_key(KY_LOCK_IPCS, handle);
    return 1;
}
