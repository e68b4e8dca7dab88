// One message on the GUI pipe, as both the engine and the GUI write and read it:
// [tag u8][code u8][payload length u16 LE][payload][one zero byte], at most 4096 bytes in all.
// Pure encode and check; no I/O here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace guiwire {

constexpr size_t GUI_FRAME_HEAD = 4;                          // tag, code, length
constexpr size_t GUI_FRAME_MAX = 4096;                        // whole message
constexpr size_t GUI_PAYLOAD_MAX = GUI_FRAME_MAX - GUI_FRAME_HEAD - 1; // 4091

// How long the GUI waits for the reply to one request. It lies above the engine's bound on one
// answer from another engine process, so a stalled role still yields a failure reply in time; a
// request that has waited this long in the engine's queue is no longer awaited and is dropped.
constexpr int GUI_REPLY_BOUND_MS = 40000;

// Writes one frame into `out` (replaced). False, and `out` left empty, when the payload is
// longer than GUI_PAYLOAD_MAX.
bool encode_frame(uint8_t tag, uint8_t code, const uint8_t* payload, size_t length, std::vector<uint8_t>* out);

// A frame checked by decode_frame; `payload` points into the checked message.
struct FrameView {
    uint8_t tag = 0;
    uint8_t code = 0;
    const uint8_t* payload = nullptr;
    size_t length = 0;
};

enum class FrameError {
    None,
    Short,          // fewer bytes than the head and the trailing zero
    TooLong,        // more than GUI_FRAME_MAX bytes
    LengthMismatch, // the length field does not give the message's size
    NoTrailingZero, // the byte after the payload is not zero
};

// Checks one received message. FrameError::None fills `view`.
FrameError decode_frame(const uint8_t* data, size_t size, FrameView* view);

// Readable name of a check failure for log lines.
const char* frame_error_text(FrameError error);

} // namespace guiwire
