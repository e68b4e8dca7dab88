// The message boxes of the window and the dialogs (a box with the single button OK). A box stands
// over one window and goes with it; the call returns at once and no event loop waits for the
// answer, so a dialog or the window may go while its box shows. The Qt boxes implement it
// (qt_messages.h); widget tests put a recording fake in their place.
#pragma once

#include "window/gui_interfaces.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace zgui {

class IMessageDisplay {
public:
    using Then = std::function<void()>;

    virtual ~IMessageDisplay() = default;

    // Shows `text` over `over` (a dialog, or a widget of the main window; null: the main window),
    // after the boxes shown before it. The box goes when `over` goes. `then` runs once the user
    // has closed the box, and only while `over` is still there: what must happen whatever the
    // user does is done before the call, never in `then`.
    virtual void ShowMessage(QWidget* over, MessageKind kind, const std::string& text, Then then) = 0;
    void ShowMessage(QWidget* over, MessageKind kind, const std::string& text)
    {
        ShowMessage(over, kind, text, Then {});
    }

    // The boxes the core asked for, in order.
    void ShowMessages(QWidget* over, const std::vector<WindowMessage>& messages)
    {
        for (const WindowMessage& message : messages)
            ShowMessage(over, message.kind, message.text);
    }

    // Closes the box that shows and drops those still to come; no `then` runs (the window closes).
    virtual void CloseAll() = 0;
};

} // namespace zgui
