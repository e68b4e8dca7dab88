// The COM-number manager: which COM numbers are taken, and the engine requests that create,
// rebuild and delete the virtual COM port of one mapping (a box serial port bound to a COM
// number). GUI thread only; each call waits for the engine's reply. None shows a message: the
// callers report.
//
// The GUI works with COM1 to COM256, the numbers the engine's COM map reports.
#pragma once

#include "gui_interfaces.h"
#include "gui_state.h"
#include "request_channel.h"

#include <cstdint>
#include <string>

namespace zgui {

// Rebuilds UsedComList (ascending) from the engine's COM map; keeps it as it was, and gives
// false, when the engine does not answer with a whole map.
bool QueryUsedComPorts(GuiState& state, IRequestChannel& channel);

// Asks the engine to create COM port `port.ComPort` for box serial port `port.PortNumber` of the
// box at `box.IP`. True when it did: the port is marked Created and its number joins
// UsedComList. False when the engine refused or did not answer, and without asking when the
// mapping cannot be sent (no address, a COM number outside 1 to 256, a box port outside 1 to
// 8): the port is marked CreateFailed. A number the system already has is refused by the
// engine: only the start-up restore takes such a number over (RestoreComMappings).
bool ApplyComMapping(GuiState& state, IRequestChannel& channel, const CComInfo& box, CComPortInfo& port);

// Asks the engine to delete COM port `com`; true when it did (the number leaves UsedComList).
// False without asking when the number is not in UsedComList.
bool DeleteComPort(GuiState& state, IRequestChannel& channel, uint32_t com);

// The lowest COM number from `start` (1 when 0) up to 256 that is in none of UsedComList,
// PendingComList and ReservedComList; 0 when every one is taken.
uint32_t FindFreeComNumber(const GuiState& state, uint32_t start);

// The information log's line about one port: "<what>: <IP>,Port<box port>,COM<number>", where
// `what` is "COM Port Added" or "COM Port Deleted".
std::string ComPortLogLine(const char* what, const std::string& ip, uint32_t box_port, uint32_t com);

// At start-up, after QueryUsedComPorts: re-applies every enabled mapping of ComMappingList in
// list order. A number the engine still holds (its bridge outlived the last GUI) is rebuilt for
// the mapping, any other created. A number that an earlier mapping of this restore took is not
// applied again: that mapping is marked CreateFailed. Each success adds one information log line
// "COM Port Added: <IP>,Port<box port>,COM<number>"; failures log nothing.
void RestoreComMappings(GuiState& state, IRequestChannel& channel, IInfoLog& log);

} // namespace zgui
