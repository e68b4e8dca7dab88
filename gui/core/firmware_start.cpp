// The start of a firmware update (see firmware_start.h).
#include "firmware_start.h"

#include "config_auth.h"
#include "config_countdown.h"
#include "gui_request.h"
#include "model_lookups.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace zgui {

// Runs the requests that hand a firmware file to the engine, strictly in sequence on the calling
// thread. Cheap local checks come first, then the alive query, the configuration hold and the
// update request, so a refusal at one step sends none of the later requests. The device record is
// written along the way, and its countdowns change only after the engine reports a start.
bool FirmwareFileUsable(const std::string& path)
{
    if (path.empty() || path.size() > guiwire::FIRMWARE_PATH_MAX)
        return false;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; fstat then examines the
    // very file that was opened.
    plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    return fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
}

FirmwareStart StartFirmwareUpdate(const std::string& mac, const std::string& path, const LanguageTexts& texts,
                                  FirmwareStartParts& parts)
{
    auto refuse = [&](const char* key) { return FirmwareStart { false, texts(key) }; };
    CDeviceInfo* device = FindDeviceByMac(parts.state, mac);
    if (!device)
        return {}; // removed meanwhile
    if (!FirmwareFileUsable(path))
        return refuse("ID_UNABLE_OPEN_FW");
    const bool use_ipv6 = parts.view.ViewContext() == VIEW_DEVICE_IPV6;
    const std::vector<uint8_t> key = KeyPayload(KeyOf(*device, use_ipv6));

    // Any reply kind other than Accepted or Refused leaves Alive as it was, and the start goes on.
    const Reply alive = Exchange(parts.channel, guiwire::GUI_REQ_DEVICE_ALIVE_QUERY, key);
    if (alive.kind == ReplyKind::Accepted) {
        device->Alive = 1;
    } else if (alive.kind == ReplyKind::Refused) {
        device->Alive = 0;
        return refuse("ID_UNABLE_CONNECT");
    }
    // Only Refused stops here; NoAnswer continues to the update request.
    if (RequestConfigAuth(parts.channel, *device, use_ipv6) == ConfigAuth::Refused)
        return refuse("ID_UNABLE_UPDATE_FW_CLOSE_WEB");

    const Reply reply = Exchange(parts.channel, guiwire::GUI_REQ_FIRMWARE_UPDATE,
                                 guiwire::encode_firmware_update(KeyOf(*device, use_ipv6), path));
    uint8_t status = 0;
    int32_t result = -1;
    uint8_t upload_s = 0;
    uint8_t reboot_s = 0;
    const bool decoded = reply.kind == ReplyKind::Accepted
                         && guiwire::decode_reply_firmware(reply.payload.data(), reply.payload.size(), &status, &result,
                                                           &upload_s, &reboot_s);
    if (decoded && result == guiwire::FIRMWARE_STARTED) {
        device->UploadCountdown = upload_s;
        device->RebootCountdown = reboot_s;
        // The upload wait takes precedence: 30 and 60 open UploadWait, 0 and 60 RebootWait, 0 and
        // 0 no dialog.
        if (upload_s != 0 || reboot_s != 0)
            parts.dialogs.OpenProcessingDialog(upload_s != 0 ? JobMode::UploadWait : JobMode::RebootWait, *device,
                                               texts.language(), "");
        StartConfigCountdown(parts.state, parts.view, parts.countdown);
        return { true, "" };
    }
    // The successful return above skips this release, so the hold outlasts a started update.
    ReleaseConfigAuth(parts.channel, *device, use_ipv6);
    if (decoded && result == guiwire::FIRMWARE_CANNOT_OPEN)
        return refuse("ID_UNABLE_OPEN_FW");
    if (decoded && result == guiwire::FIRMWARE_NOT_VALID)
        return refuse("ID_FW_NOT_LEGAL");
    // Also reached when an accepted reply cannot be decoded.
    return refuse("ID_FW_UPDATE_REFUSED");
}

} // namespace zgui
