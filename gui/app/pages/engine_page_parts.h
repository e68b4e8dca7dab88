// What the COM page and the monitor page take of the window: both ask the engine about COM ports
// through the window's gate and open the dialogs of the dialog manager.
#pragma once

#include "files/language_texts.h"
#include "message_display.h"
#include "model/gui_state.h"
#include "engine/request_channel.h"
#include "window/view_context.h"

namespace zgui {
class DialogManager;
class WindowGate;

struct EnginePageParts {
    zgui::GuiState& state;
    zgui::IRequestChannel& channel;
    const zgui::LanguageTexts& texts;
    const zgui::ViewContext& view_context; // the page the window shows
    zgui::WindowGate& gate;
    zgui::DialogManager& dialogs;
    zgui::IMessageDisplay& messages;
};

} // namespace zgui
