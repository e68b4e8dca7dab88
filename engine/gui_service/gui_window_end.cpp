// The words about a window that ended (see gui_window_end.h).
#include "gui_window_end.h"

#include "gui_frame.h"

#include <sys/wait.h>

#include <cstring>

namespace {

// Why the window could not start, by the exit codes zerngui keeps for that; "" for any other end.
std::string start_failure(int exit_code)
{
    switch (exit_code) {
    case guiwire::GUI_EXIT_NO_DISPLAY:
        return "there is no display to show it on (DISPLAY or WAYLAND_DISPLAY is not set)";
    case guiwire::GUI_EXIT_NO_PIPE_THREAD: return "it could not make the thread that hears the engine";
    default: return "";
    }
}

} // namespace

std::string gui_window_end_text(int wait_status, const std::string& program)
{
    std::string what;
    if (WIFEXITED(wait_status)) {
        const int code = WEXITSTATUS(wait_status);
        if (code == 0)
            return "";
        const std::string why = start_failure(code);
        what = why.empty() ? "the window (" + program + ") ended with exit code " + std::to_string(code)
                           : "the window (" + program + ") could not start: " + why;
    } else if (WIFSIGNALED(wait_status)) {
        const int sig = WTERMSIG(wait_status);
        const char* name = sigabbrev_np(sig);
        what = "the window (" + program + ") was ended by signal " + std::to_string(sig) + " (SIG" + (name ? name : "?")
            + ")";
    } else {
        return "";
    }
    return what + ". The engine runs on and serves a window started later.";
}
