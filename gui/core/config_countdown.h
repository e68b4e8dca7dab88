// The device page's countdowns of rebooting and uploading boxes: every second each device's
// upload countdown, or else its reboot countdown, goes down by one; the timer stops once none is
// left.
#pragma once

#include "gui_interfaces.h"
#include "gui_state.h"

namespace zgui {

// One tick: lowers each device's running countdown by one; when one was lowered and the device
// page shows, redraws the device list; when none was, stops the timer. Returns whether one was
// lowered.
bool ConfigCountdownTick(GuiState& state, IViewContext& view, ICountdownTimer& timer);

// Ticks once at once, then starts the timer (after a settings dialog closes or an address
// change, when a box begins to reboot). While the timer already runs, only redraws the list.
void StartConfigCountdown(GuiState& state, IViewContext& view, ICountdownTimer& timer);

} // namespace zgui
