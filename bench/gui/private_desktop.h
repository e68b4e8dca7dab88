// A desktop of the bench's own on which the window runs with its accessibility bridge on, as a
// screen reader user has it: a private X server (Xvfb), a session bus of its own, the AT-SPI bus
// that bus starts on demand, and a screen reader stand-in, which registers for the events a
// screen reader listens to (objects, windows, focus) and takes every one on a thread of its own.
// Nothing of the user's own desktop or buses is used. Needs Xvfb, dbus-daemon and at-spi2-core.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>

class QThread;

namespace bench {

class ScreenReader;

class PrivateDesktop {
public:
    PrivateDesktop() = default;
    // Ends the screen reader, the session bus (and the AT-SPI bus it started) and the X server.
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // Starts the X server and the session bus in `folder`, and points this process's
    // environment at them (DISPLAY, DBUS_SESSION_BUS_ADDRESS, the xcb platform, the bridge on).
    // False, with `error` set, when one cannot start.
    bool Start(const std::string& folder, std::string* error);
    // Once the QApplication exists: the screen reader joins the AT-SPI bus and registers for its
    // events. False, with `error` set, when the AT-SPI bus cannot be reached.
    bool StartScreenReader(std::string* error);
    // The accessibility events the screen reader has taken so far.
    long EventsTaken() const;
    // Ends the screen reader; before the QApplication goes.
    void StopScreenReader();

private:
    pid_t xvfb_ = -1;
    pid_t session_bus_ = -1;
    std::unique_ptr<QThread> reader_thread_;
    ScreenReader* reader_ = nullptr; // lives on reader_thread_
};

} // namespace bench
