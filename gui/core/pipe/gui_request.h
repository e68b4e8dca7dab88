// One request to the engine as every part of the GUI makes it: tag and code both the request
// code, then the reply with that tag, judged by its tag, code and status byte.
#pragma once

#include "pipe/request_channel.h"
#include "model/datainfo.h"

#include "gui_records.h"

#include <cstdint>
#include <vector>

namespace zgui {

enum class ReplyKind {
    Accepted,   // tag = the request code, code = request code + 1, status 1
    Refused,    // tag and code as above, any other status (STATUS_FAIL, or a login's STATUS_NO_ANSWER)
    Mismatched, // another tag or code, or no status byte at all
    NoReply,    // nothing within the reply bound, or the pipe is down
};

struct Reply {
    ReplyKind kind = ReplyKind::NoReply;
    // The first byte received (the status of a reply that belongs), 0 when nothing came.
    uint8_t status = 0;
    std::vector<uint8_t> payload; // as received, status byte first
};

// Sends one request and waits for its reply (nothing is awaited when the send fails).
Reply Exchange(IRequestChannel& channel, uint8_t code, const std::vector<uint8_t>& payload);
// Waits for the next reply to request `code` (a request answered by several replies).
Reply ReceiveReply(IRequestChannel& channel, uint8_t code);

// The key of per-device requests: the device's IPv6 text when `use_ipv6`, else its IPv4 text,
// and its MAC text.
guiwire::DeviceKey KeyOf(const CDeviceInfo& device, bool use_ipv6);

// The key alone as a payload (58 bytes).
std::vector<uint8_t> KeyPayload(const guiwire::DeviceKey& key);

} // namespace zgui
