// The login dialog's step (see device_login.h).
#include "device_login.h"

#include "gui_request.h"
#include "model_helpers.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "secret.h"

namespace zgui {

// Makes two exchanges in turn, alive query and login, and turns each outcome into the answer the
// dialog shows. A refused or unanswered query ends the step before the password is encoded.
DialogAnswer LoginToDevice(CDeviceInfo& device, const std::string& password, IRequestChannel& channel,
                           bool use_ipv6, IInfoLog& log, IViewContext& view)
{
    const guiwire::DeviceKey key = KeyOf(device, use_ipv6);
    Reply alive = Exchange(channel, guiwire::GUI_REQ_DEVICE_ALIVE_QUERY, KeyPayload(key));
    if (alive.kind == ReplyKind::Refused || alive.kind == ReplyKind::NoReply) {
        device.Alive = 0;
        return { "ID_UNABLE_CONNECT", MessageKind::Error, false };
    }
    if (alive.kind == ReplyKind::Accepted)
        device.Alive = 1;
    // A reply of another tag or code is passed over: the login tells.

    guiwire::LoginRequest request { key, LOGIN_USER_NAME, password };
    std::vector<uint8_t> payload = guiwire::encode_login(request);
    // The encoded payload holds its own copy of the password, so the request's copy goes at once
    // and the payload's right after the exchange, ahead of every return below.
    secret::wipe(&request.password);
    Reply login = Exchange(channel, guiwire::GUI_REQ_LOGIN, payload);
    secret::wipe(payload.data(), payload.size());
    // An empty answer: no message and not done, with the stored password and login state as they
    // were.
    if (login.kind == ReplyKind::Mismatched)
        return {};
    if (login.kind != ReplyKind::Accepted) {
        log.AddInfoLog("Login Fail: " + DeviceIdentity(device));
        return { "ID_LOGIN_ERROR_MSG", MessageKind::Error, false };
    }
    // The old text is wiped before the assignment, which may release its buffer uncleared.
    secret::wipe(&device.Password);
    device.Password = password;
    device.LoginState = LOGIN_LOGGED_IN;
    view.RefreshDeviceList();
    log.AddInfoLog("Logged in: " + DeviceIdentity(device));
    return { "ID_LOGGED_IN_MSG", MessageKind::Information, true };
}

} // namespace zgui
