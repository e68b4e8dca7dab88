// One window per user (see window_lock.h).
#include "window/window_lock.h"

#include "engine/pipe_client.h"

#include "gui_frame.h"
#include "plat_dirs.h"

#include <cstring>

namespace zgui {

WindowStart DecideWindowStart(plat::FileLock lock, bool started_by_engine)
{
    if (lock != plat::FileLock::Held)
        return WindowStart::Open;
    return started_by_engine ? WindowStart::EndQuietly : WindowStart::TellBusy;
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

} // namespace zgui
