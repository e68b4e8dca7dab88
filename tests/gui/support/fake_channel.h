// A request channel without an engine, for the core's request logic: records every frame sent
// and queues the replies a script gives for it; a receive takes the first queued reply with the
// wanted tag, as the pipe client does, and -1 when there is none (the reply bound ran out).
#pragma once

#include "pipe/request_channel.h"

#include "gui_codes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace zgui::fakes {

using Bytes = std::vector<uint8_t>;

struct SentFrame {
    uint8_t tag = 0;
    uint8_t code = 0;
    Bytes payload;
};

struct ReplyFrame {
    uint8_t tag = 0;
    uint8_t code = 0;
    Bytes payload;
};

// The reply the engine gives to request `code`: its tag, code + 1, the payload.
inline ReplyFrame ReplyTo(uint8_t code, Bytes payload)
{
    return { code, guiwire::reply_code(code), std::move(payload) };
}

class FakeChannel : public IRequestChannel {
public:
    // The replies to one request, queued in order (none: the request goes unanswered). The
    // default accepts everything with a bare status byte.
    std::function<std::vector<ReplyFrame>(const SentFrame&)> script
        = [](const SentFrame& f) { return std::vector<ReplyFrame> { ReplyTo(f.code, { guiwire::STATUS_OK }) }; };
    bool sends_fail = false; // every send fails (a closed or broken pipe)

    int PipeSend(char channel, int tag, int code, int length, const void* payload) override
    {
        if (channel != GUI_CHANNEL || sends_fail || length < 0)
            return -1;
        SentFrame f { uint8_t(tag), uint8_t(code),
                      Bytes(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + length) };
        std::vector<ReplyFrame> replies = script(f);
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(std::move(f));
        queue_.insert(queue_.end(), replies.begin(), replies.end());
        return length;
    }

    int PipeReceive(char channel, int* tag, int* code, unsigned max_length, void* buffer) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (channel != GUI_CHANNEL)
            return -1;
        auto it = std::find_if(queue_.begin(), queue_.end(),
                               [tag](const ReplyFrame& r) { return *tag == 0 || r.tag == uint8_t(*tag); });
        if (it == queue_.end())
            return -1;
        ReplyFrame r = std::move(*it);
        queue_.erase(it);
        *tag = r.tag;
        *code = r.code;
        Bytes with_zero = r.payload;
        with_zero.push_back(0);
        std::memcpy(buffer, with_zero.data(), std::min<size_t>(max_length, with_zero.size()));
        return int(r.payload.size());
    }

    std::vector<SentFrame> sent() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    // The codes sent, in order.
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const SentFrame& f : sent())
            out.push_back(f.code);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SentFrame> sent_;
    std::deque<ReplyFrame> queue_;
};

} // namespace zgui::fakes
