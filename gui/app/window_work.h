// What the main window's dialogs work with, as the window holds it; its own dialogs' launcher
// (own_dialogs.h) takes it, and so do tests that look into a window.
#pragma once

#include "files/language_texts.h"
#include "model/gui_state.h"
#include "window/view_context.h"

#include <string>

namespace zgui {
class DialogManager;
class SettingsJobRunner;
class WindowGate;

// The GUI's lists, the settings jobs and box requests, the gate, the dialogs' manager, the texts
// of the current language (they follow the language menu), the view the window shows and the
// engine's product version.
struct WindowWork {
    GuiState& state;
    SettingsJobRunner& jobs;
    WindowGate& gate;
    DialogManager& dialogs;
    const LanguageTexts& texts;
    const ViewContext& view;
    const std::string& product_version;

    // The main window's language name, in which its dialogs open.
    const std::string& CurrentLanguage() const { return texts.Language(); }
};

} // namespace zgui
