// The IPC hub role (ky_top -ipcs): one hub per user, listening on 127.0.0.1 only, accepting links
// and handing each to its own thread; it runs until the user's session ends.
#include "kyIpcs.h"

#include "kyIpcs_hub.h"
#include "ky_lock.h"
#include "ky_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

KyIpcsHub::KyIpcsHub() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    MY_ASSERT_MSG(wake_fd_.valid(), "eventfd: %s\n", std::strerror(errno));
    kyTcpX_init(&listener_);
    kyTcpX_set_name(&listener_, "IPCS", "\t\t");
    listener_.kind = KY_TCPX_KIND_HUB;
}

KyIpcsHub::~KyIpcsHub()
{
    reap(true);
    _kyTcpX_exit(&listener_);
}

bool KyIpcsHub::open(uint16_t port)
{
    if (kyTcpS_open(&listener_, 0) < 0 || kyTcpS_bind(&listener_, port) != 1 || kyTcpS_listen(&listener_, KY_IPCS_BACKLOG) != 1) {
        kyTcpC_close(&listener_);
        return false;
    }
    return true;
}

int KyIpcsHub::port() const
{
    return kyTcpS_localPort(&listener_);
}

void KyIpcsHub::stop()
{
    stopping_ = true;
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
    (void)n;
}

void KyIpcsHub::run()
{
    ky_log("kyIpcs xx : loop head for accept_serial=%d\n", accept_serial_);
    while (!stopping_) {
        pollfd fds[2] = { { listener_.sock, POLLIN, 0 }, { wake_fd_.get(), POLLIN, 0 } };
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno != EINTR) {
            ky_log("kyIpcs xx : poll: %s\n", std::strerror(errno));
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            ssize_t r = ::read(wake_fd_.get(), &count, sizeof count);
            (void)r;
            reap(false);
        }
        if (!stopping_ && (fds[0].revents & POLLIN)) {
            accept_one();
            ky_log("kyIpcs xx : loop head for accept_serial=%d\n", accept_serial_);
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
    kyTcpC_move_connected_state(&entry->hook.link, &accepted);
    _kyTcpX_exit(&accepted);

    std::lock_guard<std::mutex> lock(links_mutex_);
    if (links_.size() >= size_t(KY_IPCS_MAX_LINKS)) {
        ky_log("kyIpcs xx : %s refused: %d links are open already\n", name, KY_IPCS_MAX_LINKS);
        return; // the entry closes the connection
    }
    links_.push_back(Link { entry, plat::JoinableThread() });
    std::string why;
    if (!links_.back().thread.start([this, entry] { serve(entry); }, 0, &why)) {
        ky_log("kyIpcs xx : %s refused: no thread for it : %s\n", name, why.c_str());
        links_.pop_back();
    }
}

void KyIpcsHub::reap(bool all)
{
    std::list<Link> done;
    {
        std::lock_guard<std::mutex> lock(links_mutex_);
        for (auto it = links_.begin(); it != links_.end();) {
            if (all || it->entry->finished) {
                if (all)
                    it->entry->shut();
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
    ky_log("kyIpcs xx >>\n");
    int handle = -1;
    int locked = process_trylock_by_key(KY_LOCK_IPCS, &handle);
    if (locked == 0)
        return 0; // another hub serves everybody
    if (locked < 0) {
        ky_log("kyIpcs xx : the process lock cannot be made, no hub starts\n");
        return 0;
    }
    KyIpcsHub hub;
    uint16_t port = kyIpc_port();
    MY_ASSERT_MSG(hub.open(port), "kyIpcs cannot listen on 127.0.0.1 port %d\n", int(port));
    ky_log("kyIpcs xx : listening on 127.0.0.1 port %d\n", hub.port());
    hub.run();
    process_unlock_by_key(KY_LOCK_IPCS, handle);
    return 1;
}
