// What the dialogs work with, handed to each by the dialogs' owner (DialogManager): the GUI's
// lists, the pipe to the engine, the language file (each dialog reads it through the LanguageTexts of
// the language it opens in), and the main window's services.
#pragma once

#include "message_display.h"
#include "model/gui_state.h"
#include "files/language_texts.h"
#include "pipe/request_channel.h"
#include "window/view_context.h"

namespace zgui {

class SettingsJobRunner;
class WindowGate;
class WindowNotices;

struct DialogContext {
    GuiState& state;
    IRequestChannel& channel;
    const LanguageFile& language_file;
    IInfoLog& log;
    const ViewContext& view_context; // which page and address family the window shows
    IMessageDisplay& messages;       // modal message boxes
    WindowNotices& notices;          // what the main window hears of the device page
    SettingsJobRunner& jobs;         // the settings jobs and the box requests (they wait on a box)
    WindowGate& gate;                // what asks the engine on the window's thread goes through it

    // Whether device requests carry the selected device's IPv6 address.
    bool UseIPv6() const { return view_context.UseIPv6(); }
};

} // namespace zgui
