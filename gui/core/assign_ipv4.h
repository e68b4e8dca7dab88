// The assign-address dialog's step: gives one box a new IPv4 address through the engine, then
// has it save its settings and restart (the reboot wait opens). The address is checked strictly
// and sent, stored and compared in its normalised form. GUI thread only; each request waits for
// its reply.
#pragma once

#include "dialog_answer.h"
#include "gui_interfaces.h"
#include "gui_state.h"
#include "request_channel.h"

#include <string>

namespace zgui {

struct AssignIPv4Context {
    GuiState& state;
    IRequestChannel& channel;
    IViewContext& view; // the device page: which address family the requests carry
    IProcessingDialogOpener& dialogs;
    IInfoLog& log;
};

// Answers, in this order: ID_INVALID_IP (not an address a box may take), ID_DUPLICATE_IP (another
// device of the page has it; the device's own address is sent), nothing (a reply of another tag
// or code), ID_ASSIGN_FAILED (the box refused or the engine did not answer), ID_PROCESS_ABORT
// (the box took the address but did not save and restart: the address stays pending on the
// device). On success the device's IPv4 text is the new address, its reboot countdown runs, the
// device list is redrawn and "IP Address Changed: <model> (<MAC>)" is logged: done.
DialogAnswer AssignIPv4(CDeviceInfo& device, const std::string& text, const std::string& language,
                        const AssignIPv4Context& context);

} // namespace zgui
