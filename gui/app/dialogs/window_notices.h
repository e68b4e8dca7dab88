// What the dialogs and the configure flows tell the main window about the device page, as signals
// it connects to: a device's row changed (redraw the rows), a box began to count a restart or an
// upload down (run the page's countdown). It outlives every dialog, so an answer that comes after
// its dialog closed still reaches the window.
#pragma once

#include <QObject>

namespace zgui {

class WindowNotices final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void TellDeviceRowsChanged();
    void TellCountdownStarted();

signals:
    void DeviceRowsChanged();
    void CountdownStarted();
};

} // namespace zgui
