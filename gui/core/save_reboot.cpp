// Save and reboot of one box (see save_reboot.h).
#include "save_reboot.h"

#include "gui_request.h"

#include "gui_codes.h"

#include <utility>

namespace zgui {

int SaveAndReboot(CDeviceInfo& device, const std::string& language, IRequestChannel& channel, const IViewContext& view,
                  IProcessingDialogOpener& dialogs)
{
    const std::vector<uint8_t> key = KeyPayload(KeyOf(device, view.ViewContext() == VIEW_DEVICE_IPV6));
    if (Exchange(channel, guiwire::GUI_REQ_SAVE, key).kind != ReplyKind::Accepted)
        return 0;
    Reply reboot = Exchange(channel, guiwire::GUI_REQ_REBOOT, key);
    if (reboot.kind != ReplyKind::Accepted)
        return 0;
    if (device.AddressChangePending == 1) {
        if (!device.NewIPv4.empty())
            device.IPv4 = std::exchange(device.NewIPv4, {});
        if (!device.NewIPv6.empty())
            device.IPv6 = std::exchange(device.NewIPv6, {});
        device.AddressChangePending = 0;
    }
    // Without its length (or with none) a reboot wait would open with nothing to count.
    const uint8_t seconds = reboot.payload.size() >= 2 ? reboot.payload[1] : 0;
    device.RebootCountdown = seconds != 0 ? seconds : DEFAULT_REBOOT_SECONDS;
    dialogs.OpenProcessingDialog(JobMode::RebootWait, device, language, "");
    return 1;
}

} // namespace zgui
