// What the COM page and the monitor page take of the window: both ask the engine about COM ports
// through the window's gate and open the dialogs of the dialog manager.
#pragma once

#include "files/language_texts.h"
#include "message_display.h"
#include "model/gui_state.h"
#include "pipe/request_channel.h"
#include "window/view_context.h"

namespace zgui {
class DialogManager;
class WindowGate;

struct EnginePageParts {
    GuiState& state;
    IRequestChannel& channel;
    const LanguageTexts& texts;
    const ViewContext& view_context; // the page the window shows
    WindowGate& gate;
    DialogManager& dialogs;
    IMessageDisplay& messages;
};

} // namespace zgui
