// The GUI pipe test client (see gui_pipe_client.h).
#include "gui_pipe_client.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "plat_seqpacket.h"
#include "wire_bytes.h"

#include <chrono>
#include <poll.h>
#include <thread>

namespace ztest {

// Retries until the path can be connected, and tries at least once even with a timeout of 0. The
// deadline is looked at only between attempts, so a slow attempt can run past it.
bool GuiPipeClient::connect(const std::string& path, int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        std::string error;
        fd_ = plat::seqpacket_connect(path, 2000, &error);
        if (fd_)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string GuiPipeClient::connect_once(const std::string& path)
{
    std::string error;
    fd_ = plat::seqpacket_connect(path, 2000, &error);
    return fd_ ? std::string() : error;
}

bool GuiPipeClient::send(uint8_t tag, uint8_t code, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame;
    // A frame that cannot be encoded is not sent at all, and the result is false as for a failed
    // send.
    return guiwire::encode_frame(tag, code, payload.data(), payload.size(), &frame) && send_raw(frame);
}

bool GuiPipeClient::send_raw(const std::vector<uint8_t>& message)
{
    return fd_ && plat::seqpacket_send(fd_.get(), message.data(), message.size(), 5000) == 1;
}

std::optional<GuiFrame> GuiPipeClient::receive(int timeout_ms)
{
    if (!fd_)
        return std::nullopt;
    pollfd p { fd_.get(), POLLIN, 0 };
    if (::poll(&p, 1, timeout_ms) <= 0)
        return std::nullopt;
    uint8_t buffer[guiwire::GUI_FRAME_MAX];
    ssize_t n = plat::seqpacket_recv(fd_.get(), buffer, sizeof buffer);
    // The smallest frame is 5 bytes: tag, code, two length bytes and one byte after the payload. A
    // count above the buffer is refused before it is used as a size.
    if (n < 5 || size_t(n) > sizeof buffer)
        return std::nullopt;
    GuiFrame f;
    f.tag = buffer[0];
    f.code = buffer[1];
    f.size = size_t(n);
    size_t length = wire::get_le16(buffer + 2);
    // The length field must agree with the message size: a payload of 3 needs exactly 8 bytes.
    if (length + 5 != size_t(n))
        return std::nullopt;
    f.payload.assign(buffer + 4, buffer + 4 + length);
    return f;
}

std::optional<GuiFrame> GuiPipeClient::receive_tag(uint8_t tag, int timeout_ms)
{
    // One deadline for the whole wait, so a stream of frames with other tags cannot stretch it.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        std::optional<GuiFrame> f = receive(int(left));
        if (!f)
            return std::nullopt;
        if (f->tag == tag)
            return f;
    }
}

std::optional<GuiFrame> GuiPipeClient::request(uint8_t code, const std::vector<uint8_t>& payload, int timeout_ms)
{
    // The code doubles as the tag, which is what receive_tag then looks for.
    if (!send(code, code, payload))
        return std::nullopt;
    return receive_tag(code, timeout_ms);
}

std::vector<GuiFrame> GuiPipeClient::search_results(int timeout_ms)
{
    std::vector<GuiFrame> out;
    if (!send(guiwire::GUI_REQ_SEARCH_RESULT_QUERY, guiwire::GUI_REQ_SEARCH_RESULT_QUERY, {}))
        return out;
    for (;;) {
        // The timeout is for each reply, not for the whole list; when one runs out, the results so
        // far are returned.
        std::optional<GuiFrame> f = receive_tag(guiwire::GUI_REQ_SEARCH_RESULT_QUERY, timeout_ms);
        if (!f)
            return out;
        out.push_back(*f);
        // Byte 0 is the status and bytes 1 to 4 the more flag; a payload too short for both ends
        // the list too, after being kept.
        if (f->payload.size() < 5 || f->payload[0] != 1 || wire::get_le32(f->payload.data() + 1) != guiwire::MORE_RECORD)
            return out;
    }
}

bool GuiPipeClient::closed_by_engine(int timeout_ms)
{
    if (!fd_)
        return true;
    pollfd p { fd_.get(), POLLIN | POLLRDHUP, 0 };
    if (::poll(&p, 1, timeout_ms) <= 0)
        return false;
    uint8_t b[8];
    // A hangup alone is not enough: while a sent frame still waits to be read, the read gives a
    // positive count and the answer is false.
    return (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0 && plat::seqpacket_recv(fd_.get(), b, sizeof b, true) <= 0;
}

} // namespace ztest
