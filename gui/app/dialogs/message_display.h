// The modal message boxes of the window and the dialogs (a box with the single button OK). The Qt
// boxes implement it (qt_messages.h); widget tests put a recording fake in their place.
#pragma once

#include "window/gui_interfaces.h"

#include <string>
#include <vector>

namespace zgui {

class IMessageDisplay {
public:
    virtual ~IMessageDisplay() = default;
    virtual void ShowMessage(MessageKind kind, const std::string& text) = 0;

    // The boxes the core asked for, in order.
    void ShowMessages(const std::vector<WindowMessage>& messages)
    {
        for (const WindowMessage& message : messages)
            ShowMessage(message.kind, message.text);
    }
};

} // namespace zgui
