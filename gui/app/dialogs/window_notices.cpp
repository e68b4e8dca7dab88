// The dialogs' notices to the main window (see window_notices.h).
#include "window_notices.h"

namespace zgui {

void WindowNotices::TellDeviceRowsChanged() { emit DeviceRowsChanged(); }

void WindowNotices::TellCountdownStarted() { emit CountdownStarted(); }

} // namespace zgui
