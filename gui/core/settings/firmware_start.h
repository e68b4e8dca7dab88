// The start of a firmware update of one box: the file is checked (an existing, readable, regular
// file that is not empty, whose path the request can carry), the box must answer and grant the
// configuration, then the engine is asked to hand the file to its firmware loader. Once it
// started, the device counts the upload and then the reboot down. The requests wait on the box,
// so they run on a worker (SendFirmwareStart); what their replies mean is decided on the GUI
// thread (ApplyFirmwareStart), whose caller then opens the wait and runs the device page's
// countdown timer.
#pragma once

#include "pipe/gui_request.h"
#include "pipe/request_channel.h"
#include "files/language_texts.h"
#include "jobs/job_mode.h"
#include "model/gui_state.h"
#include "settings/config_auth.h"

#include <cstdint>
#include <string>

namespace zgui {

// A file the update can take. False, with the language key of the refusal in `refusal`, when it
// is missing, not a regular file, not readable, or its path is longer than the request carries
// (ID_UNABLE_OPEN_FW), or when it is empty (ID_FW_NOT_LEGAL): no firmware is in it, so the box
// is not asked and no upload starts.
bool FirmwareFileUsable(const std::string& path, const char** refusal);

struct FirmwareReplies {
    ReplyKind alive = ReplyKind::NoReply;
    ConfigAuth auth = ConfigAuth::NoAnswer; // asked for only when the box answered
    bool update_answered = false;           // the update request got an accepted reply that decoded
    int32_t result = -1;                    // its result, when it did
    uint8_t upload_seconds = 0;
    uint8_t reboot_seconds = 0;
};

// Worker side, on a snapshot of the device: the alive query; unless the box refused it, the
// configuration; unless that was refused, the update of the file at `path`. An update that did
// not start gives the configuration back.
FirmwareReplies SendFirmwareStart(IRequestChannel& channel, const CDeviceInfo& device, bool use_ipv6,
                                  const std::string& path);

// What the user is told ("" when the update started), and the wait that opens.
struct FirmwareStart {
    bool started = false;
    std::string message;
    bool wait = false; // a wait opens (the engine named seconds to wait)
    JobMode wait_mode = JobMode::UploadWait;
};

// GUI side, on the device with this MAC (nothing when it is gone). Refusals, each with its
// message and the device's countdowns untouched: the box does not answer (ID_UNABLE_CONNECT, its
// alive flag cleared); the configuration is held elsewhere (ID_UNABLE_UPDATE_FW_CLOSE_WEB); the
// engine cannot open the file (ID_UNABLE_OPEN_FW) or finds no firmware in it (ID_FW_NOT_LEGAL);
// the engine refuses or does not answer, for instance because its firmware loader is not
// installed (ID_FW_UPDATE_REFUSED). Started: the device's upload and reboot countdowns are the
// engine's seconds; the upload wait opens (the reboot wait when there is no upload to wait for).
FirmwareStart ApplyFirmwareStart(GuiState& state, const std::string& mac, const FirmwareReplies& replies,
                                 const LanguageTexts& texts);

} // namespace zgui
