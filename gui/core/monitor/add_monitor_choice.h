// What the add-device dialog decides in monitor mode: every checked found box becomes a
// port-monitor target, its ports carrying the COM numbers they are mapped to. The whole choice is
// checked before anything is added, so a refusal changes no list. GUI thread only.
#pragma once

#include "device/add_device_choice.h"
#include "pipe/request_channel.h"
#include "model/gui_state.h"

#include <string>
#include <vector>

namespace zgui {

struct AddMonitorAnswer {
    std::string message_key; // the refusal to show; "" when the boxes were added
    int added = 0;           // targets appended to MonitorTargetList
};

// OK in monitor mode (`rows` all rows as shown, the checked ones chosen). Refuses, the first that
// applies, with the checks of every mode (CheckFoundChoice); ID_SAME_IP6 / ID_SAME_IP4 when a
// checked box's shown address is already a target (compared normalised). Otherwise appends one
// target per checked box in row order: its search number, model and MAC, the shown address and
// its kind, its port count, and per box port the COM number of the enabled mapping of that
// address and port (0 when there is none). While the monitor runs, each new target is started in
// the engine (the reply is awaited; a refused start leaves the target to show no data). A row
// whose box is no longer among the found boxes adds nothing.
AddMonitorAnswer AddCheckedMonitors(GuiState& state, IRequestChannel& channel, const std::vector<AddDeviceRow>& rows,
                                    bool use_ipv6);

} // namespace zgui
