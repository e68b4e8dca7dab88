// One window per user (see window_lock.h).
#include "window/window_lock.h"

#include "pipe/pipe_client.h"

#include "gui_frame.h"
#include "plat_dirs.h"

#include <cstring>
#include <sys/stat.h>

namespace zgui {

WindowStart DecideWindowStart(plat::FileLock lock, bool started_by_engine)
{
    if (lock != plat::FileLock::Held)
        return WindowStart::Open;
    return started_by_engine ? WindowStart::WaitFirst : WindowStart::TellBusy;
}

WindowStart DecideAfterWaiting(ServedWindow served)
{
    // Without an engine to ask, the window goes on: opening its pipe tells the user why it cannot.
    return served == ServedWindow::Another ? WindowStart::EndQuietly : WindowStart::OpenTold;
}

int OpenWindowPipe(WindowStart start, const std::function<int()>& open_pipe)
{
    return start == WindowStart::TellBusy ? PIPE_OPEN_BUSY : open_pipe();
}

bool StartedByEngine(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], guiwire::GUI_STARTED_BY_ENGINE) == 0)
            return true;
    return false;
}

WindowLock WindowLock::Take()
{
    WindowLock lock;
    const std::string folder = plat::runtime_dir(&lock.error_);
    if (folder.empty())
        return lock;
    lock.path_ = folder + "/zern_lock_zerngui";
    lock.outcome_ = plat::try_lock_file(lock.path_, &lock.holder_, &lock.error_);
    return lock;
}

bool WindowLock::Keep()
{
    if (outcome_ != plat::FileLock::Taken)
        return false;
    struct stat at_path {};
    struct stat held {};
    if (::stat(path_.c_str(), &at_path) == 0 && ::fstat(holder_.get(), &held) == 0 && at_path.st_dev == held.st_dev
        && at_path.st_ino == held.st_ino)
        return true;
    // Removed with its folder maybe: the folder is made again as at the start.
    std::string error;
    if (plat::runtime_dir(&error).empty())
        return false;
    plat::UniqueFd fresh;
    if (plat::try_lock_file(path_, &fresh, &error) != plat::FileLock::Taken)
        return false;
    holder_ = std::move(fresh);
    return true;
}

} // namespace zgui
