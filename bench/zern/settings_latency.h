// How long an application's settings change takes to reach the box as a control message, through
// the bridge: on a quiet port and on one that another handle streams to the box meanwhile, each
// with EXTPROC in the port's local flags (the change is reported by the pty) and with it cleared
// (as a program does that sets c_lflag = 0).
#pragma once

#include "box_serial.h"

#include <string>

namespace zbench {

struct Percentiles {
    double p50_us = 0, p99_us = 0;
    int rounds = 0; // changes seen at the box (of those asked for)
};

struct SettingsLatency {
    Percentiles quiet, streaming;                 // EXTPROC set
    Percentiles quiet_cleared, streaming_cleared; // EXTPROC cleared
};

// `rounds` changes in each case, on the COM port at `path` linked to port `index` of `box`.
SettingsLatency settings_latency(const std::string& path, boxsim::SerialBox& box, int index, int rounds);

} // namespace zbench
