// Whether another window is served, asked of the engine without taking that window's place: a
// window the engine started while the window lock is held waits on the engine's wait socket
// (guiwire::wait_path_of) before it shows anything. The engine tells it at once when a window is
// served, and the moment one becomes served (the window that holds the lock coming back to an
// engine that was started again); a window that holds the lock but hangs never becomes served.
#pragma once

#include <string>

namespace zgui {

enum class ServedWindow {
    Another,  // another window is served, or became served while this one waited
    None,     // no window became served within the bound
    NoEngine, // no engine answered on its wait socket, or it went while this one waited
};

// How long a window started by the engine waits for the window that holds the lock: that one
// comes back to an engine within about a second of its start, also on a loaded machine.
constexpr int SERVED_WINDOW_WAIT_MS = 10000;

// Asks the engine whose GUI pipe is `pipe_path`, waiting at most `bound_ms`. Blocks the calling
// thread: it is called before the window exists.
ServedWindow WaitForServedWindow(const std::string& pipe_path, int bound_ms);

} // namespace zgui
