// The start of a firmware update (see firmware_start.h).
#include "settings/firmware_start.h"

#include "model/model_lookups.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace zgui {

// Checks a firmware file, asks the box and the engine to start the update, and turns their replies
// into device state and a message. SendFirmwareStart touches no GuiState and only gathers a
// FirmwareReplies. ApplyFirmwareStart reads that in the order the requests were made, so the
// earliest refusal picks the message.
bool FirmwareFileUsable(const std::string& path, const char** refusal)
{
    *refusal = "ID_UNABLE_OPEN_FW";
    if (path.empty() || path.size() > guiwire::FIRMWARE_PATH_MAX)
        return false;
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; S_ISREG then refuses it.
    // Using fstat on the descriptor judges the very file that was opened.
    plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_size == 0) {
        *refusal = "ID_FW_NOT_LEGAL";
        return false;
    }
    *refusal = nullptr;
    return true;
}

FirmwareReplies SendFirmwareStart(IRequestChannel& channel, const CDeviceInfo& device, bool use_ipv6,
                                  const std::string& path)
{
    FirmwareReplies replies;
    const guiwire::DeviceKey key = KeyOf(device, use_ipv6);
    replies.alive = Exchange(channel, guiwire::GUI_REQ_DEVICE_ALIVE_QUERY, KeyPayload(key)).kind;
    // Only an explicit refusal stops here. After NoReply the sequence goes on, and
    // ApplyFirmwareStart leaves Alive as it was.
    if (replies.alive == ReplyKind::Refused)
        return replies;
    replies.auth = RequestConfigAuth(channel, device, use_ipv6);
    if (replies.auth == ConfigAuth::Refused)
        return replies;
    const Reply reply = Exchange(channel, guiwire::GUI_REQ_FIRMWARE_UPDATE, guiwire::encode_firmware_update(key, path));
    uint8_t status = 0;
    replies.update_answered = reply.kind == ReplyKind::Accepted
        && guiwire::decode_reply_firmware(reply.payload.data(), reply.payload.size(), &status, &replies.result,
                                          &replies.upload_seconds, &replies.reboot_seconds);
    // A reply that was refused, missing or undecodable counts as not started, so the configuration
    // is released then too. After a start it stays held.
    if (!replies.update_answered || replies.result != guiwire::FIRMWARE_STARTED)
        ReleaseConfigAuth(channel, device, use_ipv6);
    return replies;
}

FirmwareStart ApplyFirmwareStart(GuiState& state, const std::string& mac, const FirmwareReplies& replies,
                                 const LanguageTexts& texts)
{
    auto refuse = [&](const char* key) { return FirmwareStart { false, texts(key) }; };
    CDeviceInfo* device = FindDeviceByMac(state, mac);
    // The device is looked up again by MAC. When it is gone, the result has an empty message but
    // started is false, so callers must test started.
    if (!device)
        return {};
    if (replies.alive == ReplyKind::Accepted) {
        device->Alive = 1;
    } else if (replies.alive == ReplyKind::Refused) {
        device->Alive = 0;
        return refuse("ID_UNABLE_CONNECT");
    }
    if (replies.auth == ConfigAuth::Refused)
        return refuse("ID_UNABLE_UPDATE_FW_CLOSE_WEB");
    if (replies.update_answered && replies.result == guiwire::FIRMWARE_STARTED) {
        device->UploadCountdown = replies.upload_seconds;
        device->RebootCountdown = replies.reboot_seconds;
        FirmwareStart start { true, "" };
        // With 30 and 40 seconds the upload wait opens, with 0 and 40 the reboot wait. With 0 and
        // 0 the update started but wait is false, and wait_mode means nothing.
        start.wait = replies.upload_seconds != 0 || replies.reboot_seconds != 0;
        start.wait_mode = replies.upload_seconds != 0 ? JobMode::UploadWait : JobMode::RebootWait;
        return start;
    }
    if (replies.update_answered && replies.result == guiwire::FIRMWARE_CANNOT_OPEN)
        return refuse("ID_UNABLE_OPEN_FW");
    if (replies.update_answered && replies.result == guiwire::FIRMWARE_NOT_VALID)
        return refuse("ID_FW_NOT_LEGAL");
    return refuse("ID_FW_UPDATE_REFUSED");
}

} // namespace zgui
