// A started program whose end its starter wants to hear of: the top process says why the window
// it started could not start. One thread of the watch's own sleeps in poll() on the child's pidfd
// and a wake eventfd; it reaps the child when it ends and reports its wait status once.
#pragma once

#include "joinable_thread.h"
#include "plat_spawn.h"
#include "unique_fd.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace plat {

class ChildWatch {
public:
    ChildWatch() = default;
    // Stops watching. A child that still runs is left running, reaped in the background when it
    // ends, and not reported.
    ~ChildWatch();
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

    // Starts `path` with `argv` as spawn_process does, and calls `ended` with its wait status
    // (as waitpid gives it) on the watch's thread when it ends. A child watched before is let go
    // as by the destructor, and so is this one when it cannot be watched (no pidfd, no thread).
    // 0, or an errno value when nothing was started.
    int start(const std::string& path, const std::vector<std::string>& argv, const SpawnOptions& options,
              std::function<void(int wait_status)> ended);

private:
    void stop();

    pid_t pid_ = -1;
    bool reaped_ = false; // written by the thread, read after it was joined
    UniqueFd pidfd_;
    UniqueFd wake_;
    JoinableThread thread_;
};

} // namespace plat
