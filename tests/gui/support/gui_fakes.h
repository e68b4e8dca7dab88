// Recording fakes of the interfaces the core hands the widgets (gui_interfaces.h), for core tests:
// each keeps what it was asked, in order.
#pragma once

#include "window/gui_interfaces.h"

#include <string>
#include <utility>
#include <vector>

namespace zgui::fakes {

class FakeInfoLog : public IInfoLog {
public:
    void AddInfoLog(const std::string& text) override { lines.push_back(text); }

    std::vector<std::string> lines;
};

// The message boxes the core's answers ask for, as the window would show them.
struct MessageLog {
    void Record(MessageKind kind, const std::string& text) { messages.emplace_back(kind, text); }
    void Record(const std::vector<WindowMessage>& shown)
    {
        for (const WindowMessage& message : shown)
            Record(message.kind, message.text);
    }

    std::vector<std::pair<MessageKind, std::string>> messages;
};

} // namespace zgui::fakes
