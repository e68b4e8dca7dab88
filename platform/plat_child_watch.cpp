// The watched child (see plat_child_watch.h).
#include "plat_child_watch.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace plat {

ChildWatch::~ChildWatch() { stop(); }

int ChildWatch::start(const std::string& path, const std::vector<std::string>& argv, const SpawnOptions& options,
                      std::function<void(int wait_status)> ended)
{
    stop();
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return errno;
    pid_t pid = -1;
    if (int rc = spawn_process(path, argv, options, &pid); rc != 0)
        return rc;
    // The child is ours to reap, so its pid stays its own until we have: the pidfd names it even
    // when it has ended already. (By its system call: glibc 2.36 declares pidfd_open without C
    // linkage for C++.)
    UniqueFd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) {
        reap_in_background(pid); // started all the same: it runs on unheard
        return 0;
    }
    pid_ = pid;
    reaped_ = false;
    pidfd_ = std::move(pidfd);
    wake_ = std::move(wake);
    const bool watching = thread_.start([this, ended = std::move(ended)] {
        pollfd fds[2] = { { pidfd_.get(), POLLIN, 0 }, { wake_.get(), POLLIN, 0 } };
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {}
        if (!(fds[0].revents & POLLIN))
            return; // woken: the holder goes
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
        ended(status);
    });
    if (!watching)
        stop(); // no thread to watch it: the child runs on unheard, and is reaped when it ends
    return 0;
}

void ChildWatch::stop()
{
    if (pid_ < 0)
        return;
    if (wake_) {
        const uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }
    thread_.join();
    if (!reaped_)
        reap_in_background(pid_);
    pid_ = -1;
    pidfd_.reset();
    wake_.reset();
}

} // namespace plat
