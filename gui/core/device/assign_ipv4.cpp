// The assign-address dialog's steps (see assign_ipv4.h).
#include "device/assign_ipv4.h"

#include "model/address_checks.h"
#include "model/model_lookups.h"

#include "gui_codes.h"
#include "gui_payloads.h"

namespace zgui {

// Carries one address change from typed text to device state in three steps that share no object:
// the caller passes the check's normalised address to both the send and the apply step, and the
// send step's replies to the last. Refusals travel as language keys in a DialogAnswer.
NewIPv4Check CheckNewIPv4(const GuiState& state, const CDeviceInfo& device, const std::string& typed)
{
    NewIPv4Check check;
    if (!IsValidIPv4Host(typed)) {
        check.refusal = { "ID_INVALID_IP", MessageKind::Error, false };
        return check;
    }
    check.address = NormaliseIPv4Text(typed);
    // check.address is already filled in when this refusal returns, so callers must go by
    // `passed`, not by a non-empty address.
    if (IpUsedByOtherDevice(state, check.address, device.Mac)) {
        check.refusal = { "ID_DUPLICATE_IP", MessageKind::Error, false };
        return check;
    }
    check.passed = true;
    return check;
}

NewIPv4Replies SendNewIPv4(IRequestChannel& channel, const guiwire::DeviceKey& key, const std::string& address)
{
    NewIPv4Replies replies;
    replies.assign
        = Exchange(channel, guiwire::GUI_REQ_IP_ASSIGN, guiwire::encode_key_text(key, address, IPV4_SIZE)).kind;
    if (replies.assign == ReplyKind::Accepted)
        replies.save_reboot = SendSaveAndReboot(channel, key);
    return replies;
}

RequestOutcome ApplyNewIPv4(GuiState& state, const std::string& mac, const std::string& address,
                            const NewIPv4Replies& replies)
{
    CDeviceInfo* device = FindDeviceByMac(state, mac);
    // Tested before the general failure below, which would otherwise report a mismatched reply as
    // ID_ASSIGN_FAILED.
    if (!device || replies.assign == ReplyKind::Mismatched)
        return {};
    if (replies.assign != ReplyKind::Accepted)
        return { { "ID_ASSIGN_FAILED", MessageKind::Error, false } };
    // Both fields are set before ApplySaveAndReboot, so they stay on the device when that step
    // fails.
    device->NewIPv4 = address;
    device->AddressChangePending = 1;
    if (!ApplySaveAndReboot(*device, replies.save_reboot))
        return { { "ID_PROCESS_ABORT", MessageKind::Error, false } };
    return { { "", MessageKind::Information, true }, "IP Address Changed: " + DeviceIdentity(*device), true };
}

} // namespace zgui
