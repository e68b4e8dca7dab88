// The main window's start-up, in its order: ZERN.ini and GUI.ini read, the language chosen, the
// pipe to the engine opened, the COM numbers in use asked, the saved mappings restored, the
// engine's product texts asked (the About dialog shows the version). Qt-free; the window builds
// its widgets first (the restore writes to the information log) and shows the result.
#pragma once

#include "pipe/request_channel.h"
#include "files/gui_options_file.h"
#include "files/language_file.h"
#include "files/own_files.h"
#include "model/gui_state.h"
#include "window/gui_interfaces.h"
#include "window/main_texts.h"

#include <functional>
#include <string>
#include <vector>

namespace zgui {

struct StartupResult {
    GuiOptions options; // all 0 when GUI.ini could not be read
    bool options_read = false;
    LanguageChoice language;
    int pipe_result = -1;       // what opening the pipe gave (PIPE_OPEN_OK: the rest ran)
    std::string product_series; // empty unless the engine answered
    std::string product_version;
    std::string product_extra;
    // What the user is told about ZERN.ini, GUI.ini and their folder, once, in the language
    // chosen (own_files.h).
    std::vector<WindowMessage> file_messages;
};

// Reads the files into `state` (own_files.h), chooses the language, then calls `open_pipe` (giving one of the
// PIPE_OPEN_ values); only when it gave PIPE_OPEN_OK asks the engine: the COM map, the restore
// of every enabled mapping (logged), the product texts.
StartupResult StartUp(GuiState& state, const LanguageFile& language_file, IRequestChannel& channel, IInfoLog& log,
                      const std::function<int()>& open_pipe);

} // namespace zgui
