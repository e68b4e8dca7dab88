// Logging in to and out of a box (see device_login.h).
#include "device/device_login.h"

#include "model/model_lookups.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "secret.h"

namespace zgui {

// Logs in with an alive query followed by the login itself, logs out with a single request, and
// turns the reply kinds into device fields and messages. The password goes from LoginInput through
// the request into its encoded payload; after an accepted login the device keeps it, and
// ApplyLogout wipes it.
LoginInput::~LoginInput() { secret::wipe(&password); }

LoginReplies SendLogin(IRequestChannel& channel, const LoginInput& input)
{
    LoginReplies replies;
    replies.alive = Exchange(channel, guiwire::GUI_REQ_DEVICE_ALIVE_QUERY, KeyPayload(input.key)).kind;
    // Returning here leaves `login` at NoReply, which ApplyLogin must not read as a failed login;
    // it therefore looks at `alive` first.
    if (replies.alive == ReplyKind::Refused || replies.alive == ReplyKind::NoReply)
        return replies;
    guiwire::LoginRequest request { input.key, LOGIN_USER_NAME, input.password };
    std::vector<uint8_t> payload = guiwire::encode_login(request);
    // The request holds its own copy of the password, no longer needed once the payload is
    // encoded.
    secret::wipe(&request.password);
    const Reply login = Exchange(channel, guiwire::GUI_REQ_LOGIN, payload);
    // The payload contains the password too, but can be wiped only after Exchange has used it.
    secret::wipe(payload.data(), payload.size());
    replies.login = login.kind;
    replies.login_unanswered = login.kind == ReplyKind::Refused && login.status == guiwire::STATUS_NO_ANSWER;
    return replies;
}

RequestOutcome ApplyLogin(GuiState& state, const std::string& mac, const std::string& password,
                          const LoginReplies& replies)
{
    CDeviceInfo* device = FindDeviceByMac(state, mac);
    if (!device)
        return {};
    if (replies.alive == ReplyKind::Refused || replies.alive == ReplyKind::NoReply || replies.login_unanswered) {
        device->Alive = 0;
        return { { "ID_UNABLE_CONNECT", MessageKind::Error, false } };
    }
    // A mismatched alive reply gets this far as well and leaves the flag as it was.
    if (replies.alive == ReplyKind::Accepted)
        device->Alive = 1;
    if (replies.login == ReplyKind::Mismatched)
        return {};
    if (replies.login != ReplyKind::Accepted)
        return { { "ID_LOGIN_ERROR_MSG", MessageKind::Error, false }, "Login Fail: " + DeviceIdentity(*device) };
    // Wiped before the assignment, because assigning to a string does not promise to clear the
    // characters it held.
    secret::wipe(&device->Password);
    device->Password = password;
    device->LoginState = LOGIN_LOGGED_IN;
    return { { "ID_LOGGED_IN_MSG", MessageKind::Information, true }, "Logged in: " + DeviceIdentity(*device) };
}

ReplyKind SendLogout(IRequestChannel& channel, const guiwire::DeviceKey& key)
{
    return Exchange(channel, guiwire::GUI_REQ_LOGOUT, KeyPayload(key)).kind;
}

RequestOutcome ApplyLogout(GuiState& state, const std::string& mac, ReplyKind reply)
{
    CDeviceInfo* device = FindDeviceByMac(state, mac);
    if (!device)
        return {};
    // A mismatched reply counts as a failure here, whereas ApplyLogin passes over it in silence.
    if (reply != ReplyKind::Accepted)
        return { { "ID_LOGOUT_FAILED", MessageKind::Error, false } };
    device->LoginState = LOGIN_REQUIRED;
    secret::wipe(&device->Password);
    return { { "ID_DEVICE_LOGGED_OUT", MessageKind::Information, true }, "Logged out: " + DeviceIdentity(*device) };
}

} // namespace zgui
