// What the bridge tests share: an application on a COM port, a simulated box with only its serial
// side, a private network, self-checking payloads, and a generous bounded wait.
#pragma once

#include "box_serial.h"
#include "eventually.h"
#include "payload.h"
#include "private_network.h"
#include "pty_app.h"

namespace ztest {

using boxsim::SerialBox;
using testbed::pattern;
using testbed::PtyApp;

// Waits for what the bridge does: bounded, and generous for a slow machine under sanitizers.
template <typename Cond>
bool soon(Cond cond)
{
    return testbed::eventually(cond, 20000);
}

} // namespace ztest
