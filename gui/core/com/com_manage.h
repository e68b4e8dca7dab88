// The COM-number manager's engine requests: the COM numbers in use, and the requests that create,
// rebuild and delete the virtual COM port of one mapping (a box serial port bound to a COM
// number). The bookkeeping of the numbers is the COM mappings' own (com_mappings.h). Each call
// waits for the engine's reply: on the GUI thread only for a few requests (the apply step and
// the engine's return send theirs from a worker, com_port_work.h). None shows a message: the
// callers report.
#pragma once

#include "com/com_mappings.h"
#include "pipe/request_channel.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"

#include <cstdint>
#include <string>

namespace zgui {

// Asks the engine for its COM map and puts it in place of UsedComList (ascending); keeps the list
// as it was, and gives false, when the engine does not answer with a whole map.
bool QueryUsedComPorts(GuiState& state, IRequestChannel& channel);
// The same for mappings of their own (a copy a worker works on).
bool QueryUsedComPorts(ComMappings& mappings, IRequestChannel& channel);

// The information log's line about one port: "<what>: <IP>,Port<box port>,COM<number>", where
// `what` is "COM Port Added" or "COM Port Deleted".
std::string ComPortLogLine(const char* what, const std::string& ip, uint32_t box_port, uint32_t com);

// The COM mappings' requests over the window's channel. Each port the engine makes is logged
// "COM Port Added: ...", each it deletes "COM Port Deleted: ..."; refusals log nothing.
class EngineComPorts final : public IComPortEngine {
public:
    EngineComPorts(IRequestChannel& channel, IInfoLog& log) : channel_(channel), log_(log) {}

    // A create, or a rebuild; true when the engine accepted. False without asking when the mapping
    // cannot be sent (no address, a COM number outside 1 to 256, a box port outside 1 to 8). The
    // engine refuses a create of a number the system already has: only the start-up restore
    // takes such a number over, by a rebuild.
    bool ApplyComMapping(const CComInfo& box, const CComPortInfo& port, bool rebuild) override;
    bool DeleteComPort(uint32_t com, const std::string& ip, uint8_t box_port) override;

private:
    IRequestChannel& channel_;
    IInfoLog& log_;
};

// At start-up, after QueryUsedComPorts: re-applies every enabled mapping of ComMappingList in
// list order (ComMappings::RestoreComMappings), logging each port made.
void RestoreComMappings(GuiState& state, IRequestChannel& channel, IInfoLog& log);

} // namespace zgui
