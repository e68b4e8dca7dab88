// The window's side of the engine going away and coming back: what to tell the user, what to do
// once an engine serves the window again, and which commands wait for that. The window feeds in
// the pipe's state changes (pipe_state.h) and shows the answers; it decides nothing itself.
//
//  - The engine goes: the user is told once (not again while it stays away); commands that need
//    the engine are refused with the same words instead of failing with messages about their
//    own work, and so is work asked for meanwhile (a dialog opened before, whose OK comes now).
//    Work that was under way when the engine went (an import's COM ports) ends without a word
//    of its own: the user was told once, as it went. Work the engine did for the window
//    ended with it, and ends in the window too: boxes stop counting their upload and restart
//    down, and the dialogs that showed such work close.
//  - An engine serves the window again: the COM ports of enabled mappings that it lacks are made
//    again (a restarted bridge has none), and boxes the window was logged in to need a login
//    again (a restarted engine knows no password).
//  - The engine that came back serves another window: the user is told, and this window ends, so
//    that never two windows run where only one can work.
#pragma once

#include "com/com_port_work.h"
#include "pipe/pipe_state.h"
#include "pipe/request_channel.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"
#include "window/main_texts.h"

#include <cstdint>
#include <string>

namespace zgui {

// What the window does about one change of the pipe's state.
struct EngineChange {
    std::string message_key;   // "" : nothing to tell
    bool engine_gone = false;  // end the work the engine did for the window
    bool engine_back = false;  // run EngineCameBack
    bool close_window = false; // after the message: this window ends
};

class EngineLink {
public:
    EngineChange Follow(PipeState state);

    // "" when a command may run; else the key of what to tell the user instead.
    std::string Refusal(MainText command) const;

    bool Away() const { return state_ != PipeState::Up; }
    // Which absence of the engine this is: 0 while an engine serves the window, else a number
    // of its own for each time the engine went. Work notes it when it is asked for ...
    uint64_t Absence() const { return Away() ? absences_ : 0; }
    // ... and, ending while the engine is away, tells in place of its own failures: the key of
    // what the user learns when the work was asked for in this absence, "" when it was under
    // way as the engine went (told then, once). "" while an engine serves the window.
    std::string AwayMessage(uint64_t asked_in_absence) const;

private:
    PipeState state_ = PipeState::Up;
    uint64_t absences_ = 0; // times the engine went
};

// Whether a command of the page row or the tool bars asks the engine anything.
bool CommandNeedsEngine(MainText command);

// Once an engine serves the window again: boxes logged in to need a login again (ForgetLogins);
// the engine is asked which COM numbers it holds and the port of every enabled mapping it lacks is
// created ("COM Port Added: ..." logged for each; a refused one is marked CreateFailed and tried
// again at the next COM change); ports it holds are left as they are. The requests run on a
// worker (StartComPortWork with ComPortWork::RemakeLost), whose answers TakeRemadePorts takes on
// the GUI thread; EngineCameBack does it all from the calling thread.
void ForgetLogins(GuiState& state);
// False when the engine did not tell its COM numbers (no port is made then).
bool TakeRemadePorts(GuiState& state, const ComPortAnswers& answers, IInfoLog& log);
bool EngineCameBack(GuiState& state, IRequestChannel& channel, IInfoLog& log);

} // namespace zgui
