// The device page's reboot and upload countdowns (see config_countdown.h).
#include "device/config_countdown.h"

#include "window/gui_interfaces.h"

namespace zgui {

// Lowers the devices' countdowns and tells the timer's owner how to go on. A tick takes one second
// off one counter per device, so 2 upload and 3 reboot seconds need five ticks. Starting reuses
// the tick, while stopping zeroes both counters.
CountdownStep ConfigCountdownTick(GuiState& state, int32_t view_context)
{
    CountdownStep step;
    for (auto& device : state.DeviceList) {
        if (device->UploadCountdown != 0) {
            --device->UploadCountdown;
            step.lowered = true;
        } else if (device->RebootCountdown != 0) {
            --device->RebootCountdown;
            step.lowered = true;
        }
    }
    step.redraw = step.lowered && DevicePageShows(view_context);
    // Going from 1 to 0 still counts as lowered, so one more tick follows, finds nothing to lower
    // and ends the timer.
    step.timer_runs = step.lowered;
    return step;
}

CountdownStep StartConfigCountdown(GuiState& state, int32_t view_context, bool timer_running)
{
    if (timer_running)
        return { false, DevicePageShows(view_context), true };
    CountdownStep step = ConfigCountdownTick(state, view_context);
    step.timer_runs = true; // started even when nothing counts: its first tick stops it again
    return step;
}

bool StopConfigCountdowns(GuiState& state)
{
    bool counting = false;
    for (auto& device : state.DeviceList) {
        // Has to be read before the two counters are zeroed below.
        counting = counting || device->UploadCountdown != 0 || device->RebootCountdown != 0;
        device->UploadCountdown = 0;
        device->RebootCountdown = 0;
    }
    return counting;
}

} // namespace zgui
