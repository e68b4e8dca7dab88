// GUI pipe frame encoding and checks (see gui_frame.h).
#include "gui_frame.h"

#include "wire_bytes.h"

#include <cstring>

namespace guiwire {

// On failure `out` is left empty. It is cleared before the payload is read, so `payload` must not
// point into it.
bool encode_frame(uint8_t tag, uint8_t code, const uint8_t* payload, size_t length, std::vector<uint8_t>* out)
{
    out->clear();
    if (length > GUI_PAYLOAD_MAX)
        return false;
    // The extra byte stays 0 and is the trailing zero that decode_frame() insists on.
    out->assign(length + GUI_FRAME_HEAD + 1, 0);
    uint8_t* p = out->data();
    p[0] = tag;
    p[1] = code;
    wire::put_le16(p + 2, uint16_t(length));
    // An empty payload may come with a null pointer, which memcpy does not allow even for 0 bytes.
    if (length)
        std::memcpy(p + GUI_FRAME_HEAD, payload, length);
    return true;
}

FrameError decode_frame(const uint8_t* data, size_t size, FrameView* view)
{
    if (size > GUI_FRAME_MAX)
        return FrameError::TooLong;
    // Has to precede the length read below, which would otherwise run past a very short message.
    if (size < GUI_FRAME_HEAD + 1)
        return FrameError::Short;
    size_t length = wire::get_le16(data + 2);
    if (length + GUI_FRAME_HEAD + 1 != size)
        return FrameError::LengthMismatch;
    if (data[size - 1] != 0)
        return FrameError::NoTrailingZero;
    view->tag = data[0];
    view->code = data[1];
    // Points into the caller's buffer, so the view is good only while `data` lives. On an error
    // the view is left untouched.
    view->payload = data + GUI_FRAME_HEAD;
    view->length = length;
    return FrameError::None;
}

const char* frame_error_text(FrameError error)
{
    switch (error) {
    case FrameError::None: return "ok";
    case FrameError::Short: return "shorter than a frame head";
    case FrameError::TooLong: return "longer than 4096 bytes";
    case FrameError::LengthMismatch: return "length field disagrees with the message size";
    case FrameError::NoTrailingZero: return "no zero byte after the payload";
    }
    return "?";
}

std::vector<uint8_t> encode_notice(PipeNotice notice)
{
    const uint8_t kind = uint8_t(notice);
    std::vector<uint8_t> out;
    encode_frame(GUI_NOTICE_TAG, GUI_NOTICE_CODE, &kind, 1, &out);
    return out;
}

bool decode_notice(const uint8_t* data, size_t size, PipeNotice* notice)
{
    FrameView view;
    if (decode_frame(data, size, &view) != FrameError::None || view.tag != GUI_NOTICE_TAG
        || view.code != GUI_NOTICE_CODE || view.length != 1)
        return false;
    // Only listed values become a PipeNotice; another byte gives false and leaves `*notice`
    // unchanged.
    switch (view.payload[0]) {
    case uint8_t(PipeNotice::Served): *notice = PipeNotice::Served; return true;
    case uint8_t(PipeNotice::Busy): *notice = PipeNotice::Busy; return true;
    case uint8_t(PipeNotice::NoneServed): *notice = PipeNotice::NoneServed; return true;
    }
    return false;
}

} // namespace guiwire
