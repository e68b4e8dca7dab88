// Logging in to and out of a box through the engine. The requests wait on the box (a refused
// login costs the engine three seconds), so they run on a worker (the Send functions); what
// their replies mean is decided on the GUI thread (the Apply functions), on the device found
// again by its MAC.
#pragma once

#include "pipe/gui_request.h"
#include "pipe/request_channel.h"
#include "model/gui_state.h"
#include "window/dialog_answer.h"

#include "gui_records.h"

#include <string>

namespace zgui {

// The user name the login request carries (the engine logs in with the box's own).
constexpr const char* LOGIN_USER_NAME = "root";

// What a login sends: the device's key and the typed password, which is wiped when this goes.
struct LoginInput {
    guiwire::DeviceKey key;
    std::string password;

    LoginInput(guiwire::DeviceKey k, std::string p) : key(std::move(k)), password(std::move(p)) {}
    ~LoginInput();
    LoginInput(const LoginInput&) = delete;
    LoginInput& operator=(const LoginInput&) = delete;
};

struct LoginReplies {
    ReplyKind alive = ReplyKind::NoReply;
    ReplyKind login = ReplyKind::NoReply; // also when no login was sent (the box did not answer)
    bool login_unanswered = false;        // refused because the box never answered it (STATUS_NO_ANSWER)
};

// Worker side: the alive query, then, unless the box did not answer it (refused, or no reply),
// the login with the password. A reply of another tag or code to the alive query is passed over:
// the login tells.
LoginReplies SendLogin(IRequestChannel& channel, const LoginInput& input);

// GUI side, on the device with this MAC (nothing happens when it is gone). The box not answering
// the alive query, or taking the login and then never answering it, sets its alive flag to 0 and
// asks for ID_UNABLE_CONNECT; a login the box refused, or one the engine did not answer, logs
// "Login Fail: <model> (<MAC>)" and asks for ID_LOGIN_ERROR_MSG; a login reply of another tag
// or code changes nothing. A success stores the password (whole) and login state 2, logs
// "Logged in: <model> (<MAC>)" and answers ID_LOGGED_IN_MSG, done.
RequestOutcome ApplyLogin(GuiState& state, const std::string& mac, const std::string& password,
                          const LoginReplies& replies);

// Worker side: the logout of the box with this key.
ReplyKind SendLogout(IRequestChannel& channel, const guiwire::DeviceKey& key);

// GUI side, on the device with this MAC. Accepted: the device needs a login again, its kept
// password is wiped, "Logged out: <model> (<MAC>)" is logged and ID_DEVICE_LOGGED_OUT answered
// (information). Anything else: ID_LOGOUT_FAILED, the device as it was.
RequestOutcome ApplyLogout(GuiState& state, const std::string& mac, ReplyKind reply);

} // namespace zgui
