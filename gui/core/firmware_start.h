// The start of a firmware update of one box: the file is checked (an existing, readable, regular
// file whose path the request can carry), the box must answer and grant the configuration, then
// the engine is asked to hand the file to its firmware loader. Once it started, the device counts
// the upload and then the reboot down, its upload wait opens and the device page's countdown
// timer runs. GUI thread; each request waits for its reply.
#pragma once

#include "gui_interfaces.h"
#include "gui_state.h"
#include "main_texts.h"
#include "request_channel.h"

#include <string>

namespace zgui {

struct FirmwareStartParts {
    GuiState& state;
    IRequestChannel& channel;
    IViewContext& view; // the address family of the requests; the device list the countdown redraws
    IProcessingDialogOpener& dialogs;
    ICountdownTimer& countdown;
};

// What the user is told ("" when the update started).
struct FirmwareStart {
    bool started = false;
    std::string message;
};

// A file the update can take: false with ID_UNABLE_OPEN_FW's reason when it is missing, not a
// regular file, not readable, or its path is longer than the request carries.
bool FirmwareFileUsable(const std::string& path);

// Starts the update of the device with this MAC from the file at `path`. Refusals, each with its
// message, the device's countdowns untouched: the file (ID_UNABLE_OPEN_FW); the box does not
// answer (ID_UNABLE_CONNECT, its alive flag cleared); the configuration is held elsewhere
// (ID_UNABLE_UPDATE_FW_CLOSE_WEB); the engine cannot open the file (ID_UNABLE_OPEN_FW) or finds no
// firmware in it (ID_FW_NOT_LEGAL); the engine refuses or does not answer, for instance because
// its firmware loader is not installed (ID_FW_UPDATE_REFUSED). A refusal after the configuration
// was granted gives it back.
FirmwareStart StartFirmwareUpdate(const std::string& mac, const std::string& path, const LanguageTexts& texts,
                                  FirmwareStartParts& parts);

} // namespace zgui
