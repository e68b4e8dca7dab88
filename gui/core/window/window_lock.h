// One window per user. A window holds the window lock, <runtime folder>/zern_lock_zerngui (an
// flock, plat_file_lock.h), from before it connects to the engine until it ends. An engine that is
// started again while the window is open (a new "ky_top -gui") starts a window of its own: that
// one finds the lock held and never connects, so the engine serves the open window, with its
// lists, when it reconnects. A window the engine started shows nothing then, says why on
// standard error and ends; one started by hand tells the user that the engine serves another
// window, and ends. A lock that cannot be had at all (no safe runtime folder) keeps nobody out:
// the window then learns from the engine whether it is served.
#pragma once

#include "plat_file_lock.h"
#include "unique_fd.h"

#include <functional>
#include <string>

namespace zgui {

// What a window that starts does.
enum class WindowStart {
    Open,       // it connects to the engine
    EndQuietly, // another window is open and the engine started this one: nothing shows
    TellBusy,   // another window is open and the user started this one: told, then it ends
};

WindowStart DecideWindowStart(plat::FileLock lock, bool started_by_engine);

// What opening the pipe gives a window that starts so: PIPE_OPEN_BUSY, without reaching the
// engine, while another window is open; else what `open_pipe` gives.
int OpenWindowPipe(WindowStart start, const std::function<int()>& open_pipe);

// Whether the program's arguments say that the engine started it (guiwire::GUI_STARTED_BY_ENGINE).
bool StartedByEngine(int argc, const char* const* argv);

class WindowLock {
public:
    // Takes this user's window lock, without waiting.
    static WindowLock Take();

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
