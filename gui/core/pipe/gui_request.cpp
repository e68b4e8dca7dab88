// The request pattern of the GUI (see gui_request.h).
#include "pipe/gui_request.h"

#include "gui_codes.h"
#include "gui_frame.h"

#include <algorithm>

namespace zgui {

Reply Exchange(IRequestChannel& channel, uint8_t code, const std::vector<uint8_t>& payload)
{
    // Using the code as the tag lets the reply be found by it. Success is the length sent, which
    // is 0 for an empty payload, so only a negative result is a failure.
    if (channel.PipeSend(GUI_CHANNEL, code, code, int(payload.size()), payload.data()) < 0)
        return Reply {};
    return ReceiveReply(channel, code);
}

Reply ReceiveReply(IRequestChannel& channel, uint8_t code)
{
    Reply reply;
    int tag = code;
    int reply_code = code; // stays unequal to code + 1 when nothing comes
    std::vector<uint8_t> buffer(guiwire::GUI_FRAME_MAX, 0);
    int length = channel.PipeReceive(GUI_CHANNEL, &tag, &reply_code, unsigned(buffer.size()), buffer.data());
    if (length < 0)
        return reply;
    // The pipe returns the message's full length even when it copied less, so the count is capped
    // to stay inside the buffer.
    reply.payload.assign(buffer.begin(), buffer.begin() + std::min<size_t>(size_t(length), buffer.size()));
    reply.status = buffer[0];
    // Tag and code are judged before the status, so a foreign message whose first byte happens to
    // equal STATUS_OK is not accepted.
    if (tag != code || reply_code != guiwire::reply_code(code) || length < 1)
        reply.kind = ReplyKind::Mismatched;
    else
        reply.kind = reply.status == guiwire::STATUS_OK ? ReplyKind::Accepted : ReplyKind::Refused;
    return reply;
}

guiwire::DeviceKey KeyOf(const CDeviceInfo& device, bool use_ipv6)
{
    return { use_ipv6 ? device.IPv6 : device.IPv4, device.Mac };
}

std::vector<uint8_t> KeyPayload(const guiwire::DeviceKey& key)
{
    // The encoder writes through a bare pointer, so the vector must have its full size first.
    std::vector<uint8_t> payload(guiwire::DEVICE_KEY_SIZE);
    guiwire::encode_device_key(key, payload.data());
    return payload;
}

} // namespace zgui
