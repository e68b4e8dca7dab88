// How a page's tool bar command runs (see command_runner.h).
#include "command_runner.h"

#include "engine/request_gate.h"
#include "engine/row_selection.h"
#include "qt_row_list.h"
#include "window_gate.h"

#include <memory>

namespace zgui {

CommandRunner::CommandRunner(const zgui::EngineLink& engine_link, zgui::WindowGate& gate,
                             zgui::IMessageDisplay& messages, const zgui::LanguageTexts& texts)
    : engine_link_(engine_link), gate_(gate), messages_(messages), texts_(texts)
{
}

void CommandRunner::Run(zgui::MainText which, QtRowList& rows, const std::function<void()>& handler)
{
    const std::string refusal = engine_link_.Refusal(which);
    if (!refusal.empty()) {
        messages_.ShowMessage(nullptr, zgui::MessageKind::Error, texts_(refusal));
        return;
    }
    if (!zgui::CommandNeedsEngine(which)) {
        handler();
        return;
    }
    auto waited = std::make_shared<bool>(false);
    const auto run = [this, which, handler, waited, &rows,
                      given = zgui::RowSelection::Take(rows, zgui::CommandListOf(which))] {
        // The engine went while the command waited: the user was told then, in the same words.
        if (!engine_link_.Refusal(which).empty())
            return;
        if (*waited)
            given.Restore(rows);
        handler();
    };
    if (gate_.Run(zgui::CommandGateWork(which), run) == zgui::GateAnswer::Waits)
        *waited = true;
}

} // namespace zgui
