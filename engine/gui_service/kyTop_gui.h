// The top process's GUI modes: the GUI pipe, the start of zerngui and the request service loop
// until the GUI's exit request.
#pragma once

#include <memory>

class GuiBackends;

// The GUI request service on the real discovery role, device managers and bridge. Returns 0
// after GUI_REQ_EXIT or a stop signal, or at once when the pipe cannot be created.
int kyTop_main_gui();

// The same loop on the given backends (tests pass scripted ones).
int kyTop_run_gui(GuiBackends& backends);

// The backends kyTop_main_gui serves with: discovery, the device managers and the bridge through
// the top process's side of each.
std::unique_ptr<GuiBackends> kyTop_real_gui_backends();
