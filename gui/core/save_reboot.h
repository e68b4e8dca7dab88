// The end of a configuration: the box saves its settings and reboots, the device takes a pending
// new address, and the reboot wait opens. GUI thread only; no message is shown (the callers
// report).
#pragma once

#include "gui_interfaces.h"
#include "request_channel.h"

#include <cstdint>
#include <string>

namespace zgui {

// The reboot's length when the engine's reply does not say it.
constexpr uint8_t DEFAULT_REBOOT_SECONDS = 30;

// Asks the engine to save the box's settings, then to reboot it, with the device's IPv6 address
// when the device page shows it by IPv6, else its IPv4 address. When both are accepted: a pending
// new IPv4 or IPv6 address takes the place of the device's (the box answers at it from now on),
// the device's reboot countdown becomes the seconds the reboot reply names (30 when it names
// none), and the processing dialog opens as the device's reboot wait in `language`; returns 1.
// Returns 0, the device unchanged, when either request failed (no reboot after a failed save).
int SaveAndReboot(CDeviceInfo& device, const std::string& language, IRequestChannel& channel, const IViewContext& view,
                  IProcessingDialogOpener& dialogs);

} // namespace zgui
