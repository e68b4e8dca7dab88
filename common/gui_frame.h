// One message on the GUI pipe, as both the engine and the GUI write and read it:
// [tag u8][code u8][payload length u16 LE][payload][one zero byte], at most 4096 bytes in all.
// Pure encode and check; no I/O here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace guiwire {

constexpr size_t GUI_FRAME_HEAD = 4;                                   // tag, code, length
constexpr size_t GUI_FRAME_MAX = 4096;                                 // whole message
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

// The engine's first word on every new connection, before any reply: whether this GUI is served,
// or another GUI is (the engine then closes the connection). It is a frame of tag 0 and code 0,
// which no reply has (a reply's code is its request's code + 1, and only request 255, tagged 255,
// has reply code 0), carrying one byte, the notice.
enum class PipeNotice : uint8_t {
    Served = 1,     // this GUI is the one the engine serves now
    Busy = 2,       // the engine serves another GUI; this connection ends
    NoneServed = 3, // on the wait socket: no GUI is served now; Busy follows once one is
};
constexpr uint8_t GUI_NOTICE_TAG = 0;
constexpr uint8_t GUI_NOTICE_CODE = 0;
constexpr size_t GUI_NOTICE_SIZE = GUI_FRAME_HEAD + 1 + 1;

// The argument with which the engine starts zerngui. A window the engine starts while another
// window of the user holds the window lock waits on the engine's wait socket (below) and ends
// without showing anything once another window is served, so that the engine serves the open
// window when it reconnects; a window started by hand says that another one is served.
constexpr const char* GUI_STARTED_BY_ENGINE = "--started-by-engine";

// zerngui's exit codes for a window that could not start, which the engine that started it
// explains to its user.
constexpr int GUI_EXIT_NO_DISPLAY = 1;     // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are all unset
constexpr int GUI_EXIT_NO_PIPE_THREAD = 3; // the thread that receives the engine's replies could not be made

// The engine's wait socket beside its GUI pipe: a connection there is never served. It is told
// Busy at once while a GUI is served, else NoneServed, and then Busy as soon as a GUI is served.
// A window that must not take the place of another (the window lock is held) learns so whether
// that other window is served.
inline std::string wait_path_of(const std::string& pipe_path) { return pipe_path + "_WAIT"; }

// The whole message of one notice.
std::vector<uint8_t> encode_notice(PipeNotice notice);

// True when `data` is exactly one well-formed notice of a known kind (then `notice` is set).
bool decode_notice(const uint8_t* data, size_t size, PipeNotice* notice);

} // namespace guiwire
