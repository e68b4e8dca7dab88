// The dialogs' notices to the main window (see window_notices.h).
#include "window_notices.h"

namespace zgui {

void WindowNotices::DeviceRowsChanged() { emit deviceRowsChanged(); }

void WindowNotices::CountdownStarted() { emit countdownStarted(); }

} // namespace zgui
