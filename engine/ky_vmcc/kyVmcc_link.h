// The box link of one device manager: the TCP management link to its box (port 8889) and the
// loop that turns the top process's requests into box records and the box's replies into
// answers, watching the box's heart-beat. Starting the role and joining the hub is kyVmcc_main's
// job.
#pragma once

#include "kyIpc.h"

#include <cstdint>

// What the link serves.
struct VmccLinkParams {
    KyIpcHook* hook;         // the manager's own hook: requests come in on it, answers go out
    const char* device_name; // "[VMCC_<address>_<port>_<n>_<m>]", starts the manager's log lines
    const char* address;     // the box: IPv4 text, or IPv6 text with an optional "%<scope>"
    uint16_t port;
};

// A box address a manager may be started for: a numeric IPv4 text, or an IPv6 text with an
// optional "%<scope>", at most 39 characters.
bool vmcc_box_address_ok(const char* text);

// Connects to the box and serves the top process until REQ_TERMINATE_PROGRAM (or until the hub
// link ends). When the box cannot be reached, every request is refused until the top process
// ends the manager or none comes for a while. 0 after a served link, 1 when the box was not
// reached.
int tcp_cont_init(const VmccLinkParams& params);
