// Save and reboot of one box (see save_reboot.h).
#include "jobs/save_reboot.h"

#include "gui_codes.h"

#include <utility>

namespace zgui {

SaveRebootReplies SendSaveAndReboot(IRequestChannel& channel, const guiwire::DeviceKey& key)
{
    SaveRebootReplies replies;
    const std::vector<uint8_t> payload = KeyPayload(key);
    replies.save = Exchange(channel, guiwire::GUI_REQ_SAVE, payload).kind;
    if (replies.save != ReplyKind::Accepted)
        return replies;
    const Reply reboot = Exchange(channel, guiwire::GUI_REQ_REBOOT, payload);
    replies.reboot = reboot.kind;
    replies.seconds = reboot.payload.size() >= 2 ? reboot.payload[1] : 0;
    return replies;
}

bool ApplySaveAndReboot(CDeviceInfo& device, const SaveRebootReplies& replies)
{
    if (!replies.Accepted())
        return false;
    if (device.AddressChangePending == 1) {
        if (!device.NewIPv4.empty())
            device.IPv4 = std::exchange(device.NewIPv4, {});
        if (!device.NewIPv6.empty())
            device.IPv6 = std::exchange(device.NewIPv6, {});
        device.AddressChangePending = 0;
    }
    // Without its length (or with none) a reboot wait would open with nothing to count.
    device.RebootCountdown = replies.seconds != 0 ? replies.seconds : DEFAULT_REBOOT_SECONDS;
    return true;
}

} // namespace zgui
