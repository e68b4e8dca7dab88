// The assign-address dialog's step (see assign_ipv4.h).
#include "assign_ipv4.h"

#include "address_checks.h"
#include "gui_request.h"
#include "model_helpers.h"
#include "model_lookups.h"
#include "save_reboot.h"

#include "gui_codes.h"
#include "gui_payloads.h"

namespace zgui {

// Works through early returns: none of the device's fields is written here until the engine has
// accepted the request, so an invalid, duplicate or refused address leaves its address fields as
// they were.
DialogAnswer AssignIPv4(CDeviceInfo& device, const std::string& text, const std::string& language,
                        const AssignIPv4Context& context)
{
    if (!IsValidIPv4Host(text))
        return { "ID_INVALID_IP", MessageKind::Error, false };
    const std::string address = NormaliseIPv4Text(text);
    if (IpUsedByOtherDevice(context.state, address, device.Mac))
        return { "ID_DUPLICATE_IP", MessageKind::Error, false };

    // The key names the box by the family the page shows, while the address sent is IPv4 either
    // way.
    const bool use_ipv6 = context.view.ViewContext() == VIEW_DEVICE_IPV6;
    Reply reply = Exchange(context.channel, guiwire::GUI_REQ_IP_ASSIGN,
                           guiwire::encode_key_text(KeyOf(device, use_ipv6), address, IPV4_SIZE));
    // Tested before the next check, which would otherwise report a mismatched reply as
    // ID_ASSIGN_FAILED.
    if (reply.kind == ReplyKind::Mismatched)
        return {};
    if (reply.kind != ReplyKind::Accepted)
        return { "ID_ASSIGN_FAILED", MessageKind::Error, false };

    // Recorded before the save and restart, so a failure there leaves the new address and its
    // pending mark in place.
    device.NewIPv4 = address;
    device.AddressChangePending = 1;
    if (!SaveAndReboot(device, language, context.channel, context.view, context.dialogs))
        return { "ID_PROCESS_ABORT", MessageKind::Error, false };
    context.view.RefreshDeviceList();
    context.log.AddInfoLog("IP Address Changed: " + DeviceIdentity(device));
    return { "", MessageKind::Information, true };
}

} // namespace zgui
