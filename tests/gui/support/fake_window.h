// The main window's side of the dialogs' notices (window_notices.h), for dialog tests without a
// window.
#pragma once

#include "device/config_countdown.h"
#include "model/gui_state.h"
#include "window/view_context.h"
#include "window_notices.h"

#include <QObject>

#include <cstdint>

namespace zgui::fakes {

// What the main window does with the dialogs' notices: it redraws the device rows (counted here)
// and runs the device page's countdown, a tick at once and then its timer (`countdown_running`).
class FakeWindow {
public:
    FakeWindow(WindowNotices& notices, GuiState& state, const ViewContext& view_context)
    {
        QObject::connect(&notices, &WindowNotices::DeviceRowsChanged, &guard_, [this] { ++row_redraws; });
        QObject::connect(&notices, &WindowNotices::CountdownStarted, &guard_, [this, &state, &view_context] {
            countdown_running = StartConfigCountdown(state, view_context.Value(), countdown_running).timer_runs;
        });
    }

    int row_redraws = 0;
    bool countdown_running = false;

private:
    QObject guard_; // its connections go with it
};

} // namespace zgui::fakes
