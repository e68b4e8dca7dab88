// The port-monitor page's commands and its poll: check boxes copied to the ports' monitor flags,
// removing targets, starting and stopping the monitor, the configured COM mappings taken as
// targets, and the 3-second poll that asks the engine for each target's port data. Monitoring is
// on exactly while state.MonitorRunning is true; the window runs its poll timer by it. Every
// request waits for its reply on the GUI thread, within the reply bound.
#pragma once

#include "engine/request_channel.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"
#include "window/row_list.h"

#include <cstdint>
#include <vector>

namespace zgui {

// The 44-byte payload of the monitor requests for one target.
std::vector<uint8_t> MonitorTargetPayload(const CMonitorInfo& target);

// Sends a monitor request (`code`: start, stop, query) for the target; true when accepted.
bool AskMonitor(IRequestChannel& channel, uint8_t code, const CMonitorInfo& target);

// A click or a typed blank in the list: the first row, in order, whose check box differs from its
// port's monitor flag gives the flag its state. True when a flag changed. Nothing is sent.
bool ApplyMonitorChecks(GuiState& state, const IRowList& rows);

// "Remove Target": every target a selected row stands for (its key) leaves the list. While
// monitoring, each is first stopped in the engine (once, however many of its rows are selected);
// from the first refused stop on, no target of this command is removed (stops are still sent). Returns the number removed; the caller rebuilds
// the list.
int RemoveMonitorTargets(GuiState& state, IRequestChannel& channel, const IRowList& rows);

// "Go": every target is marked alive and started in the engine. Monitoring goes on when the
// engine accepted at least one start; "Port Monitor Started." is logged only then. Each refused
// start is logged as "Port Monitor Start Failed: <address>". Returns whether monitoring is on.
bool StartPortMonitor(GuiState& state, IRequestChannel& channel, IInfoLog& log);

// "Stop": every target is stopped in the engine (the replies do not matter: the monitor stops
// here either way), monitoring goes off and "Port Monitor Stopped." is logged.
void StopPortMonitor(GuiState& state, IRequestChannel& channel, IInfoLog& log);

// "Load Configured COM Port": each COM mapping whose address is not yet a target becomes one,
// its ports carrying their COM numbers (0 for a disabled mapping). Nothing is sent. Returns the
// number of targets added.
int LoadComMappingTargets(GuiState& state);

// One tick of the poll while monitoring: for each target one port query, whose replies (one per
// port, as long as the part flag says more follow) fill the monitored ports, the box's
// description and its alive flag; a reply that is not accepted, or shorter than its layout, ends
// that target's poll for this tick. A target that answers and whose MAC is still unknown is asked
// for it (an accepted answer without a MAC text leaves it unknown). Returns whether any reply was accepted (the caller then refreshes the list).
bool PollMonitorTargets(GuiState& state, IRequestChannel& channel);

} // namespace zgui
