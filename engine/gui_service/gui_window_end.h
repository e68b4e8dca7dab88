// What the top process tells its user when the window it started has ended: nothing when it
// ended as a window ends; else why it could not start, or how it ended, and that the engine runs
// on and serves a window started later. Without it a user on a terminal with no display saw the
// window's one line and then nothing.
#pragma once

#include <string>

// The words for the window `program` that ended with `wait_status` (as waitpid gives it); "" for
// an exit code of 0.
std::string gui_window_end_text(int wait_status, const std::string& program);
