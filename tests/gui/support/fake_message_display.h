// The window's and the dialogs' message boxes, recorded in place of being shown (widget tests).
// Each box counts as answered at once: what follows its answer runs before ShowMessage returns,
// unless the test holds the answers back (`hold`), to give them later with AnswerAll.
#pragma once

#include "gui_fakes.h"
#include "message_display.h"

#include <utility>
#include <vector>

namespace zgui::fakes {

class FakeMessageDisplay : public IMessageDisplay, public MessageLog {
public:
    using IMessageDisplay::ShowMessage;
    void ShowMessage(QWidget*, MessageKind kind, const std::string& text, Then then) override
    {
        Record(kind, text);
        if (!then)
            return;
        if (hold)
            held.push_back(std::move(then));
        else
            then();
    }
    void CloseAll() override
    {
        ++closed_all;
        held.clear();
    }
    // Answers the boxes held back, in order.
    void AnswerAll()
    {
        std::vector<Then> answers = std::move(held);
        held.clear();
        for (Then& then : answers)
            then();
    }

    bool hold = false;
    std::vector<Then> held;
    int closed_all = 0;
};

} // namespace zgui::fakes
