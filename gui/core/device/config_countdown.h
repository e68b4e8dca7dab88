// The device page's countdowns of rebooting and uploading boxes: every second each device's
// upload countdown, or else its reboot countdown, goes down by one. The countdowns are data on
// the devices; the main window owns the one-second timer that lowers them and asks these rules
// what follows each step: whether to redraw the device list and whether the timer runs on.
#pragma once

#include "model/gui_state.h"

#include <cstdint>

namespace zgui {

struct CountdownStep {
    bool lowered = false;    // a countdown went down by one
    bool redraw = false;     // redraw the device list (it shows, and a countdown changed)
    bool timer_runs = false; // the timer runs on; else it stops: no countdown is left
};

// One tick: lowers each device's running countdown by one. The list is redrawn when one was
// lowered and `view_context` shows the device page; the timer stops when none was.
CountdownStep ConfigCountdownTick(GuiState& state, int32_t view_context);

// A box began to count down (a settings dialog closed, an address change, a firmware start):
// ticks once at once and starts the timer. While the timer already runs, a second of the running
// count is not taken off every other box again: only the list is redrawn, on the device page.
CountdownStep StartConfigCountdown(GuiState& state, int32_t view_context, bool timer_running);

// The engine has gone: the uploads and restarts it led are no longer followed, so no box counts
// down any more (its row shows its login state again; the timer's next tick stops it). True when
// a box was counting.
bool StopConfigCountdowns(GuiState& state);

} // namespace zgui
