// The window's and the dialogs' message boxes, recorded in place of being shown (widget tests).
#pragma once

#include "gui_fakes.h"
#include "message_display.h"

namespace zgui::fakes {

class FakeMessageDisplay : public IMessageDisplay, public MessageLog {
public:
    void ShowMessage(MessageKind kind, const std::string& text) override { Record(kind, text); }
};

} // namespace zgui::fakes
