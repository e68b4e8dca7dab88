// The end of a configuration: the box saves its settings and reboots, and the device takes a
// pending new address and counts the reboot down. The requests run on a worker (they wait on the
// box), the device changes on the GUI thread; no message is shown and no window opens (the
// callers report, and open the reboot wait).
#pragma once

#include "pipe/gui_request.h"
#include "pipe/request_channel.h"
#include "model/datainfo.h"

#include "gui_records.h"

#include <cstdint>

namespace zgui {

// The reboot's length when the engine's reply does not say it.
constexpr uint8_t DEFAULT_REBOOT_SECONDS = 30;

// What the save and the reboot requests got back.
struct SaveRebootReplies {
    ReplyKind save = ReplyKind::NoReply;
    ReplyKind reboot = ReplyKind::NoReply; // stays NoReply when the save failed: no reboot is asked for
    uint8_t seconds = 0;                   // what the reboot reply names; 0 when it names none

    bool Accepted() const { return save == ReplyKind::Accepted && reboot == ReplyKind::Accepted; }
};

// Worker side: asks the engine to save the box's settings, then, once that was accepted, to
// reboot it; `key` addresses the box.
SaveRebootReplies SendSaveAndReboot(IRequestChannel& channel, const guiwire::DeviceKey& key);

// GUI side. When both were accepted: a pending new IPv4 or IPv6 address takes the place of the
// device's (the box answers at it from now on), and the device's reboot countdown becomes the
// seconds the reboot reply names (30 when it names none); returns true. Returns false, the
// device unchanged, when either request failed.
bool ApplySaveAndReboot(CDeviceInfo& device, const SaveRebootReplies& replies);

} // namespace zgui
