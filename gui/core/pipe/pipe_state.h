// Whether the engine serves this GUI right now, as the pipe client learns it, and the interface
// through which the window follows it. The core decides what the window does about a change
// (engine_link.h); the Qt layer carries the change over to the GUI thread.
#pragma once

#include <functional>

namespace zgui {

enum class PipeState {
    Up,   // an engine serves this GUI
    Down, // the engine has gone; the client waits for one to come back
    Busy, // an engine came back but serves another GUI: this GUI gets no engine any more
};

using PipeStateListener = std::function<void(PipeState)>;

class IPipeStates {
public:
    virtual ~IPipeStates() = default;

    // `listener` is called on every change once the channel is open: Down when the engine goes,
    // Up when an engine serves this GUI again, Busy when the engine that came back serves
    // another GUI. It is called on the pipe's own thread and must only hand the state over (it
    // must not call into the pipe). An empty listener ends the calls: once this returns, none is
    // in progress.
    virtual void SetStateListener(PipeStateListener listener) = 0;
};

} // namespace zgui
