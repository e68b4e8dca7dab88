// What the dialogs work with, handed to each by the dialogs' owner (DialogManager): the GUI's
// lists, the pipe to the engine, the language file, and the main window's services.
#pragma once

#include "gui_interfaces.h"
#include "gui_state.h"
#include "language_file.h"
#include "request_channel.h"

namespace zgui {

class SettingsJobRunner;
class WindowGate;

struct DialogContext {
    GuiState& state;
    IRequestChannel& channel;
    const LanguageFile& texts;
    IInfoLog& log;
    IViewContext& view;          // which page and address family the device page shows
    IMessageDisplay& messages;   // modal message boxes
    ICountdownTimer& countdown;  // the device page's reboot and upload countdown timer
    SettingsJobRunner& jobs;     // the settings jobs and the box requests (they wait on a box)
    WindowGate& gate;            // what asks the engine on the window's thread goes through it
};

} // namespace zgui
