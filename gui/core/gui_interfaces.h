// What the core asks of the widgets: the information log, which page is showing, message boxes,
// opening the processing dialog, and the main window's one-second countdown timer. The Qt layer
// implements each; core tests use the recording fakes of tests/gui/support. All are called on
// the GUI thread.
#pragma once

#include "datainfo.h"
#include "job_mode.h"

#include <cstdint>
#include <string>

namespace zgui {

// The information log shown under the lists: one numbered, time-stamped row per call.
class IInfoLog {
public:
    virtual ~IInfoLog() = default;
    virtual void AddInfoLog(const std::string& text) = 0;
};

// What the main window shows. On the device page the selected box decides whether device
// requests carry its IPv4 or its IPv6 address.
constexpr int32_t VIEW_DEVICE_IPV4 = 1;
constexpr int32_t VIEW_DEVICE_IPV6 = 2;
constexpr int32_t VIEW_COM_MAPPING = 3;
constexpr int32_t VIEW_PORT_MONITOR = 4;

class IViewContext {
public:
    virtual ~IViewContext() = default;
    virtual int32_t ViewContext() const = 0;
    // Rewrites the device list's rows from the devices (addresses, names, countdowns, states).
    virtual void RefreshDeviceList() = 0;
};

enum class MessageKind {
    Error,       // refusals and failures
    Information, // results
    Plain,       // a plain box under the program's title
};

// A modal message box with the single button OK.
class IMessageDisplay {
public:
    virtual ~IMessageDisplay() = default;
    virtual void ShowMessage(MessageKind kind, const std::string& text) = 0;
};

// Opens the processing dialog on one device of the device page (the device stays in its list
// while the dialog is open). `export_path` is the file of a ReadAndExport job, "" otherwise.
class IProcessingDialogOpener {
public:
    virtual ~IProcessingDialogOpener() = default;
    virtual void OpenProcessingDialog(JobMode mode, CDeviceInfo& device, const std::string& language,
                                      const std::string& export_path) = 0;
};

// The main window's one-second timer of reboot and upload countdowns; each tick runs
// ConfigCountdownTick (config_countdown.h).
class ICountdownTimer {
public:
    virtual ~ICountdownTimer() = default;
    virtual void StartCountdownTimer() = 0;
    virtual void StopCountdownTimer() = 0;
    virtual bool CountdownTimerRunning() const = 0;
};

} // namespace zgui
