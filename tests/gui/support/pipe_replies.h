// For tests that drive a pipe through the GUI's own client: bounds fit for a test, and one reply
// taken by its tag with the tag, code and payload it came with.
#pragma once

#include "pipe/pipe_client.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zgui::fakes {

inline PipeBounds TestPipeBounds(int connect_ms = 10000, int reply_ms = 5000)
{
    PipeBounds b;
    b.connect_ms = connect_ms;
    b.reply_ms = reply_ms;
    b.retry_ms = 10;
    b.retry_max_ms = 50;
    return b;
}

struct PipeReply {
    int length = -1; // of the payload; -1 when no reply came
    int tag = 0;
    int code = 0;
    std::vector<uint8_t> payload;
};

// The next reply with tag `tag` (0: any), as PipeReceive gives it with a buffer of a whole frame.
inline PipeReply ReceiveReply(PipeClient& pipe, int tag, unsigned max_length = 4096)
{
    PipeReply r;
    r.tag = tag;
    std::vector<uint8_t> buffer(4096, 0xEE);
    r.length = pipe.PipeReceive(GUI_CHANNEL, &r.tag, &r.code, max_length, buffer.data());
    if (r.length >= 0)
        r.payload.assign(buffer.begin(), buffer.begin() + std::min<int>(r.length, 4096));
    return r;
}

} // namespace zgui::fakes
