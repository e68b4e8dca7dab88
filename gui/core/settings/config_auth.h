// The configuration authorisation the device settings dialog holds while it is open: asked for
// when it opens (the engine refuses it while the box's web console is in use) and given back
// when it closes, unless the box is already restarting. Both wait on the box: they run on a
// worker (as box requests, box_request.h), over a snapshot of the device.
#pragma once

#include "pipe/request_channel.h"
#include "model/datainfo.h"

namespace zgui {

enum class ConfigAuth {
    Granted,
    Refused,  // the box is being configured elsewhere: the dialog shows its hint
    NoAnswer, // another reply or none: the dialog shows nothing
};

ConfigAuth RequestConfigAuth(IRequestChannel& channel, const CDeviceInfo& device, bool use_ipv6);

// Sends the release (its reply is not judged) unless the device's reboot countdown runs.
void ReleaseConfigAuth(IRequestChannel& channel, const CDeviceInfo& device, bool use_ipv6);

} // namespace zgui
