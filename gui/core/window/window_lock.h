// One window per user. A window holds the window lock, <runtime folder>/zern_lock_zerngui (an
// flock, plat_file_lock.h), from before it connects to the engine until it ends, and takes it
// again when the engine goes and its file was removed or replaced meanwhile. An engine that is
// started again while the window is open (a new "ky_top -gui") starts a window of its own: that
// one finds the lock held and, before it shows anything, asks the engine whether another window
// is served (served_window_wait.h). When one is, or becomes served (the open window coming back
// to the engine), it says so on standard error and ends, and the engine serves the open window,
// with its lists. When none becomes served (the holder hangs), it tells the user so and is served
// itself. A window started by hand that finds the lock held tells the user that the engine serves
// another window, and ends. A lock that cannot be had at all (no safe runtime folder) keeps nobody
// out: the window then learns from the engine whether it is served.
#pragma once

#include "pipe/served_window_wait.h"

#include "plat_file_lock.h"
#include "unique_fd.h"

#include <functional>
#include <string>

namespace zgui {

// What a window that starts does.
enum class WindowStart {
    Open,       // it connects to the engine
    WaitFirst,  // another window holds the lock and the engine started this one: it asks the
                // engine first whether a window is served (DecideAfterWaiting)
    EndQuietly, // ... one is: nothing shows
    OpenTold,   // ... none is: it connects, and tells the user that the holder is not served
    TellBusy,   // another window is open and the user started this one: told, then it ends
};

// Open, WaitFirst or TellBusy.
WindowStart DecideWindowStart(plat::FileLock lock, bool started_by_engine);
// EndQuietly or OpenTold, from the engine's answer to WaitFirst.
WindowStart DecideAfterWaiting(ServedWindow served);

// What opening the pipe gives a window that starts so: PIPE_OPEN_BUSY, without reaching the
// engine, while another window is open; else what `open_pipe` gives.
int OpenWindowPipe(WindowStart start, const std::function<int()>& open_pipe);

// Whether the program's arguments say that the engine started it (guiwire::GUI_STARTED_BY_ENGINE).
bool StartedByEngine(int argc, const char* const* argv);

class WindowLock {
public:
    // Takes this user's window lock, without waiting.
    static WindowLock Take();

    // Takes the lock again when its file is no longer the one this window holds (removed, or
    // replaced), so that a window the engine starts next finds it held. True while the file at
    // the path is held by this window; a lock that was never taken stays as it is.
    bool Keep();

    plat::FileLock Outcome() const { return outcome_; }
    const std::string& Path() const { return path_; }
    // Why it could not be had (Failed).
    const std::string& Error() const { return error_; }

private:
    plat::FileLock outcome_ = plat::FileLock::Failed;
    plat::UniqueFd holder_; // holds the lock while the window lives
    std::string path_;
    std::string error_;
};

} // namespace zgui
