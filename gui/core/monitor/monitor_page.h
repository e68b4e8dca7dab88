// The port-monitor page's decisions over its list: what the selection enables, its commands
// (remove the selected targets, go, stop, take the COM mappings as targets), the check boxes
// the user clicks (not those the page writes itself), and the poll: it runs exactly while
// monitoring is on, and a tick redraws the list only while the page shows. Rows are found by
// the target and port each carries (its key), never by their texts. The requests and the list
// are monitor_commands.h and monitor_list.h. GUI thread only.
#pragma once

#include "engine/request_channel.h"
#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"
#include "window/main_texts.h"
#include "window/row_list.h"
#include "window/view_context.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zgui {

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

    // One row per port of every target (monitoring ends with no target left).
    void Rebuild();
    // Rewrites the monitored rows after a poll; a box lost or back goes to the monitor log.
    void Refresh();
    // A row's check box changed: when the user changed it, its port's monitor flag follows and
    // the rows are drawn again. Changes the page makes itself while it writes rows are not the
    // user's.
    void CheckChanged();

    // Remove Target: the selected rows' targets leave (stopped first while monitoring).
    void RemoveTargets();
    // Go: every target is started; the list is built again.
    void Go();
    // Stop: every target is stopped and monitoring ends.
    void Stop();
    // Load Configured COM Port: the COM mappings become targets. Returns the message to show.
    std::string LoadComTargets();
    // One tick of the poll: asks the engine for every target; redraws while the page shows.
    void Tick();

private:
    MonitorPageParts p_;
    bool writing_ = false; // the page itself writes the rows
};

} // namespace zgui
