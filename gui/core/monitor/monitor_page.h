// The port-monitor page's decisions over its list: the list itself (one row per port of every
// monitor target, with the port's operating mode, whether its box answers, its connection, peers,
// serial settings, line signals, counters and COM number; the row's check box is the port's
// monitor flag), what the selection enables, its commands (remove the selected targets, go, stop,
// take the COM mappings as targets), the check boxes the user clicks (not those the page writes
// itself), and the 3-second poll that asks the engine for each target's port data: it runs
// exactly while monitoring is on (state.MonitorRunning), and a tick redraws the list only while
// the page shows. Rows are found by the target and port each carries (its key), never by their
// texts; whether a row shows its box alive is kept here, not read back from the row. The list is
// monitor_page.cpp, the commands and the poll monitor_page_commands.cpp. Every request waits for
// its reply on the GUI thread, within the reply bound. GUI thread only.
#pragma once

#include "pipe/request_channel.h"
#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"
#include "window/main_texts.h"
#include "window/row_list.h"
#include "window/view_context.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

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

// Sends a monitor request (`code`: start, stop, query) for the target with its 44-byte payload;
// true when accepted.
bool AskMonitor(IRequestChannel& channel, uint8_t code, const CMonitorInfo& target);

struct MonitorPageParts {
    GuiState& state;
    IRowList& rows; // the monitor list
    IRequestChannel& channel;
    const LanguageTexts& texts;
    IInfoLog& info_log;                                  // started, stopped, refused starts
    std::function<void(const std::string&)> monitor_log; // boxes lost and back
    const ViewContext& view_context;
};

class MonitorPage {
public:
    explicit MonitorPage(MonitorPageParts parts) : p_(std::move(parts)) {}

    // Whether Remove Target is enabled: while some row is selected.
    bool RemoveEnabled() const { return AnyRowSelected(p_.rows); }
    // Whether the poll timer runs: exactly while monitoring is on.
    bool PollRuns() const { return p_.state.MonitorRunning; }

    // Empties the list and adds one row per port of every target, numbered from 1 across
    // targets, each checked as its port's monitor flag. With no target left, monitoring ends.
    void RebuildMonitorList();
    // Rewrites the rows of monitored ports in place from their targets after a poll (rows without
    // a target or port, or whose port is not monitored, keep their texts). An operating mode
    // outside 0 to 8 or a connection state outside 0 to 3 leaves its cell as it was. A row whose
    // box turned lost or came back since the row last showed it goes to the monitor log once, as
    // "<model> (<MAC>) Port<n> is lost connection." or "... is alive again.".
    void RefreshMonitorList();
    // A row's check box changed: when the user changed it, the first row, in order, whose check
    // box differs from its port's monitor flag gives the flag its state, and the rows are drawn
    // again. Changes the page makes itself while it writes rows are not the user's. Nothing is
    // sent.
    void CheckChanged();

    // Remove Target: every target a selected row stands for leaves the list. While monitoring,
    // each is first stopped in the engine (once, however many of its rows are selected); from the
    // first refused stop on, no target of this command is removed (stops are still sent). The
    // list is built again.
    void RemoveTargets();
    // Go: every target is marked alive and started in the engine. Monitoring goes on when the
    // engine accepted at least one start; "Port Monitor Started." is logged only then. Each
    // refused start is logged as "Port Monitor Start Failed: <address>". The list is built again.
    void Go();
    // Stop: every target is stopped in the engine (the replies do not matter: the monitor stops
    // here either way), monitoring goes off and "Port Monitor Stopped." is logged.
    void Stop();
    // Load Configured COM Port: each COM mapping whose address is not yet a target becomes one,
    // its ports carrying their COM numbers (0 for a disabled mapping). Nothing is sent. Returns
    // the message to show.
    std::string LoadComTargets();
    // One tick of the poll: for each target one port query, whose replies (one per port, as long
    // as the part flag says more follow) fill the monitored ports, the box's description and its
    // alive flag; a reply that is not accepted, or shorter than its layout, ends that target's
    // poll for this tick. A target that answers and whose MAC is still unknown is asked for it
    // (an accepted answer without a MAC text leaves it unknown). When a reply was accepted and the
    // page shows, the list is refreshed. Returns whether any reply was accepted.
    bool Tick();

private:
    // The row's target and its port, as the row's key names them; null when either is gone.
    CMonitorInfo* RowTarget(int row) const;
    // Draws every row: dim while monitoring is off or its box unchecked, yellow while it shows
    // its box not alive, else normal.
    void Restyle();

    MonitorPageParts p_;
    bool writing_ = false; // the page itself writes the rows
    // Whether each row (by its target's address and port) shows its box alive.
    std::map<std::pair<std::string, int>, bool> alive_shown_;
};

} // namespace zgui
