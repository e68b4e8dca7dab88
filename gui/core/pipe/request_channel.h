// The channel every request of the GUI goes through: one frame sent, one reply taken by its tag.
// The pipe client (pipe_client.h) is the real one; core tests put a scripted fake in its place.
#pragma once

namespace zgui {

// The only channel letter: the GUI pipe to the engine. Any other letter is refused.
constexpr char GUI_CHANNEL = 'G';

class IRequestChannel {
public:
    virtual ~IRequestChannel() = default;

    // Sends one frame: the low 8 bits of tag and code, `length` payload bytes, a trailing zero.
    // Returns `length` when the whole frame was written, -1 when it was not: another channel
    // letter, the channel closed or down, a length below 0 or above 4091, no payload for a
    // length above 0, or the write failed. A reply still queued under the same tag (a late
    // answer to an earlier request that was given up) is discarded first.
    virtual int PipeSend(char channel, int tag, int code, int length, const void* payload) = 0;

    // Takes the oldest reply whose tag is *tag (any reply when *tag is 0), waiting at most the
    // reply bound: sets *tag and *code from it, copies its payload and the trailing zero into
    // `buffer` (at most `max_length` bytes) and returns the payload length. -1, with tag, code
    // and buffer untouched, when nothing came in time, for another channel letter, or while the
    // channel is closed or down.
    virtual int PipeReceive(char channel, int* tag, int* code, unsigned max_length, void* buffer) = 0;
};

} // namespace zgui
