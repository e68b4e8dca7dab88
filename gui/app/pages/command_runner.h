// How a page's tool bar command runs: refused at once (the user told) while it needs the engine
// and the engine is away; one that needs the engine goes through the window's gate and, when it
// had to wait for a box's answer, runs on the rows that were selected when it was given.
#pragma once

#include "pipe/engine_link.h"
#include "message_display.h"
#include "files/language_texts.h"
#include "window/main_texts.h"

#include <functional>

namespace zgui {
class QtRowList;
class WindowGate;

class CommandRunner {
public:
    CommandRunner(const EngineLink& engine_link, WindowGate& gate, IMessageDisplay& messages,
                  const LanguageTexts& texts);

    // Runs `handler` as command `which` on the selection of `rows`.
    void Run(MainText which, QtRowList& rows, const std::function<void()>& handler);

private:
    const EngineLink& engine_link_;
    WindowGate& gate_;
    IMessageDisplay& messages_;
    const LanguageTexts& texts_;
};

} // namespace zgui
