// The port-monitor page's list: one row per port of every monitor target, with the port's
// operating mode, whether its box answers, its connection, peers, serial settings, line signals,
// counters and COM number; the row's check box is the port's monitor flag. The build makes the
// rows, the refresh rewrites them in place after a poll and logs each box that is lost or comes
// back. A row carries its target's address and its port number as its key and is found again by
// it.
#pragma once

#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/row_list.h"

#include <functional>
#include <string>

namespace zgui {

enum MonitorColumn {
    MON_COL_NO = 0,
    MON_COL_TYPE,
    MON_COL_MAC,
    MON_COL_IP,
    MON_COL_PORT,
    MON_COL_OP_MODE,
    MON_COL_ALIVE,
    MON_COL_CONNECTION,
    MON_COL_REMOTE,
    MON_COL_SERIAL,
    MON_COL_LINES,
    MON_COL_COUNT_MONITOR,
    MON_COL_COUNT_BOOT,
    MON_COL_COM,
    MON_COL_DEVICE_NAME,
    MON_COL_PORT_NAME,
    MONITOR_COLUMNS,
};

// The cell texts of one port (the build's forms: every value has a text).
std::string MonitorOpModeText(int32_t op_mode);
std::string MonitorConnectionText(int32_t state);
std::string MonitorRemoteText(const CMonitorPortInfo& port); // "[address:port] " per peer in use
std::string MonitorSerialText(const CMonitorPortInfo& port); // "115200,N,8,1,No flowctrl"
std::string MonitorLineText(uint32_t line_status);           // "RTS,dtr,CTS,dsr,dcd"
std::string MonitorComText(const CMonitorPortInfo& port, const LanguageTexts& texts);

// How a row is drawn: dim while monitoring is off or its box unchecked, yellow while its "Alive"
// cell reads not alive, else normal.
RowStyle MonitorRowStyle(bool monitoring, bool checked, const std::string& alive_cell, const LanguageTexts& texts);

// Empties the list and adds one row per port of every target, numbered from 1 across targets,
// each checked as its port's monitor flag. With no target left, monitoring ends
// (state.MonitorRunning goes false).
void RebuildMonitorList(GuiState& state, IRowList& rows, const LanguageTexts& texts);

// Rewrites the rows of monitored ports in place from their targets (rows without a target or
// port, or whose port is not monitored, keep their texts). An operating mode outside 0 to 8 or a
// connection state outside 0 to 3 leaves its cell as it was. The "Alive" cell changes only when
// it reads the opposite state's text, and each such change goes to `monitor_log` as
// "<model> (<MAC>) Port<n> is lost connection." or "... is alive again.".
void RefreshMonitorList(GuiState& state, IRowList& rows, const LanguageTexts& texts,
                        const std::function<void(const std::string&)>& monitor_log);

// Draws every row as MonitorRowStyle says (after a change of monitoring or of a check box).
void RestyleMonitorList(const GuiState& state, IRowList& rows, const LanguageTexts& texts);

} // namespace zgui
