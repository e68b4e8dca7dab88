// The configuration authorisation (see config_auth.h).
#include "settings/config_auth.h"

#include "pipe/gui_request.h"

#include "gui_codes.h"

namespace zgui {

// Asks for the configuration authorisation and gives it back, each in one exchange on the channel
// keyed by the device and use_ipv6; only the request turns the reply into an outcome.
ConfigAuth RequestConfigAuth(IRequestChannel& channel, const CDeviceInfo& device, bool use_ipv6)
{
    const Reply reply = Exchange(channel, guiwire::GUI_REQ_CFG_AUTH_REQUEST, KeyPayload(KeyOf(device, use_ipv6)));
    switch (reply.kind) {
    case ReplyKind::Accepted: return ConfigAuth::Granted;
    case ReplyKind::Refused: return ConfigAuth::Refused;
    // Any other reply kind ends here, so it is not mistaken for a refusal.
    default: return ConfigAuth::NoAnswer;
    }
}

void ReleaseConfigAuth(IRequestChannel& channel, const CDeviceInfo& device, bool use_ipv6)
{
    if (device.RebootCountdown == 0)
        Exchange(channel, guiwire::GUI_REQ_CFG_AUTH_RELEASE, KeyPayload(KeyOf(device, use_ipv6)));
}

} // namespace zgui
