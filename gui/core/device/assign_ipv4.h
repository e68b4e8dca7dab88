// The assign-address dialog's steps: gives one box a new IPv4 address through the engine, then
// has it save its settings and restart. The address is checked strictly and sent, stored and
// compared in its normalised form. The check runs on the GUI thread before any request; the
// requests wait on the box, so they run on a worker (SendNewIPv4); what their replies mean is
// decided on the GUI thread again (ApplyNewIPv4), on the device found again by its MAC.
#pragma once

#include "pipe/gui_request.h"
#include "pipe/request_channel.h"
#include "jobs/save_reboot.h"
#include "model/gui_state.h"
#include "window/dialog_answer.h"

#include "gui_records.h"

#include <string>

namespace zgui {

struct NewIPv4Check {
    bool passed = false;
    DialogAnswer refusal; // when not passed
    std::string address;  // when passed: the normalised address to send
};

// ID_INVALID_IP (not an address a box may take) or ID_DUPLICATE_IP (another device of the page
// has it; the device's own address passes), else the address to send.
NewIPv4Check CheckNewIPv4(const GuiState& state, const CDeviceInfo& device, const std::string& typed);

struct NewIPv4Replies {
    ReplyKind assign = ReplyKind::NoReply;
    SaveRebootReplies save_reboot; // asked for only when the box took the address
};

// Worker side: the new address for the box with this key; once the box took it, save and reboot.
NewIPv4Replies SendNewIPv4(IRequestChannel& channel, const guiwire::DeviceKey& key, const std::string& address);

// GUI side, on the device with this MAC (nothing when it is gone). Answers nothing (an assign
// reply of another tag or code), ID_ASSIGN_FAILED (the box refused or the engine did not answer),
// or ID_PROCESS_ABORT (the box took the address but did not save and restart: the address stays
// pending on the device). On success the device's IPv4 text is the new address, its reboot
// countdown is set and "IP Address Changed: <model> (<MAC>)" is logged: done, and restarting.
RequestOutcome ApplyNewIPv4(GuiState& state, const std::string& mac, const std::string& address,
                            const NewIPv4Replies& replies);

} // namespace zgui
