// The device page's reboot and upload countdowns (see config_countdown.h).
#include "config_countdown.h"

namespace zgui {

bool ConfigCountdownTick(GuiState& state, IViewContext& view, ICountdownTimer& timer)
{
    bool lowered = false;
    for (auto& device : state.DeviceList) {
        if (device->UploadCountdown != 0) {
            --device->UploadCountdown;
            lowered = true;
        } else if (device->RebootCountdown != 0) {
            --device->RebootCountdown;
            lowered = true;
        }
    }
    if (!lowered) {
        timer.StopCountdownTimer();
        return false;
    }
    int32_t context = view.ViewContext();
    if (context == VIEW_DEVICE_IPV4 || context == VIEW_DEVICE_IPV6)
        view.RefreshDeviceList();
    return true;
}

void StartConfigCountdown(GuiState& state, IViewContext& view, ICountdownTimer& timer)
{
    if (timer.CountdownTimerRunning()) {
        // A second of the running count is not taken off every other box again: only the new
        // countdown is shown.
        int32_t context = view.ViewContext();
        if (context == VIEW_DEVICE_IPV4 || context == VIEW_DEVICE_IPV6)
            view.RefreshDeviceList();
        return;
    }
    ConfigCountdownTick(state, view, timer);
    timer.StartCountdownTimer();
}

} // namespace zgui
