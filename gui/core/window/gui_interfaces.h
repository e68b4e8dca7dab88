// What the core hands the widgets besides data: the information log it writes rows to. The Qt
// layer implements it; core tests use the recording fakes of tests/gui/support. It is called on
// the GUI thread. The core calls no window: its decisions, messages included, come back to the
// widgets as data (flows, commands, answers of box requests, messages to show), and the widgets
// open, show and time what they stand for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zgui {

// The information log shown under the lists: one numbered, time-stamped row per call. A sink of
// rows, like a logger, for the steps that write as they go (the start-up, the COM apply step, the
// engine's return, the port monitor).
class IInfoLog {
public:
    virtual ~IInfoLog() = default;
    virtual void AddInfoLog(const std::string& text) = 0;
    // Several rows in order, as one change: a step that logs hundreds at once (every COM port of
    // an import) adds them so, and the window shows them in one go.
    virtual void AddInfoLogs(const std::vector<std::string>& texts)
    {
        for (const std::string& text : texts)
            AddInfoLog(text);
    }
};

// What the main window shows. On the device page the selected box decides whether device
// requests carry its IPv4 or its IPv6 address.
constexpr int32_t VIEW_DEVICE_IPV4 = 1;
constexpr int32_t VIEW_DEVICE_IPV6 = 2;
constexpr int32_t VIEW_COM_MAPPING = 3;
constexpr int32_t VIEW_PORT_MONITOR = 4;

// Whether the device page shows, in either address family.
inline bool DevicePageShows(int32_t view_context)
{
    return view_context == VIEW_DEVICE_IPV4 || view_context == VIEW_DEVICE_IPV6;
}

enum class MessageKind {
    Error,       // refusals and failures
    Information, // results
    Plain,       // a plain box under the program's title
};

// A message box the window shows for the core (a modal box with the single button OK).
struct WindowMessage {
    MessageKind kind = MessageKind::Error;
    std::string text;
};

} // namespace zgui
