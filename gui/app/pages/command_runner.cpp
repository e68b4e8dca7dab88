// How a page's tool bar command runs (see command_runner.h).
#include "command_runner.h"

#include "pipe/request_gate.h"
#include "pipe/row_selection.h"
#include "qt_row_list.h"
#include "window_gate.h"

#include <memory>

namespace zgui {

CommandRunner::CommandRunner(const EngineLink& engine_link, WindowGate& gate, IMessageDisplay& messages,
                             const LanguageTexts& texts)
    : engine_link_(engine_link), gate_(gate), messages_(messages), texts_(texts)
{}

void CommandRunner::Run(MainText which, QtRowList& rows, const std::function<void()>& handler)
{
    const std::string refusal = engine_link_.Refusal(which);
    if (!refusal.empty()) {
        messages_.ShowMessage(nullptr, MessageKind::Error, texts_(refusal));
        return;
    }
    if (!CommandNeedsEngine(which)) {
        handler();
        return;
    }
    auto waited = std::make_shared<bool>(false);
    const auto run = [this, which, handler, waited, &rows, given = RowSelection::Take(rows, CommandListOf(which))] {
        // The engine went while the command waited: the user was told then, in the same words.
        if (!engine_link_.Refusal(which).empty())
            return;
        if (*waited)
            given.Restore(rows);
        handler();
    };
    if (gate_.Run(CommandGateWork(which), run) == GateAnswer::Waits)
        *waited = true;
}

} // namespace zgui
