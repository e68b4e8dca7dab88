// The login dialog's step: checks that the box answers, then logs in to it through the engine;
// on success the password and the logged-in state are kept on the dialog's own device. GUI
// thread only; both requests wait for their replies.
#pragma once

#include "dialog_answer.h"
#include "gui_interfaces.h"
#include "request_channel.h"

#include <string>

namespace zgui {

// The user name the login request carries (the engine logs in with the box's own).
constexpr const char* LOGIN_USER_NAME = "root";

// Sends the alive query, then the login, with the device's IPv6 address when `use_ipv6`, else its
// IPv4 address. The box not answering (status not 1, or no reply) sets its alive flag to 0 and
// asks for ID_UNABLE_CONNECT; a refused or unanswered login writes "Login Fail: <model> (<MAC>)"
// and asks for ID_LOGIN_ERROR_MSG; a login reply of another tag or code changes nothing. A
// success stores the password (whole) and login state 2 on `device`, redraws the device list,
// writes "Logged in: <model> (<MAC>)" and answers ID_LOGGED_IN_MSG, done.
DialogAnswer LoginToDevice(CDeviceInfo& device, const std::string& password, IRequestChannel& channel,
                           bool use_ipv6, IInfoLog& log, IViewContext& view);

} // namespace zgui
