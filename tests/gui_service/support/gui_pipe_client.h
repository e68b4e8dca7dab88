// A test client of the GUI pipe that speaks the frames exactly as the GUI does: one frame per
// request with tag = code, one reply picked by its tag (search results: every reply up to the
// closing one).
#pragma once

#include "gui_frame.h"
#include "unique_fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ztest {

struct GuiFrame {
    uint8_t tag = 0;
    uint8_t code = 0;
    std::vector<uint8_t> payload;
    size_t size = 0; // the whole message
};

class GuiPipeClient {
public:
    // Connects to `path`, trying until it exists or `timeout_ms` has passed.
    bool connect(const std::string& path, int timeout_ms = 10000);
    // One connect attempt to `path`: "" when it connected, else why not (ECONNREFUSED's text
    // when the engine serves another GUI).
    std::string connect_once(const std::string& path);
    void close() { fd_.reset(); }
    bool connected() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    bool send(uint8_t tag, uint8_t code, const std::vector<uint8_t>& payload);
    bool send_raw(const std::vector<uint8_t>& message);
    // The next frame, or nothing when none came in time or the engine closed the pipe.
    std::optional<GuiFrame> receive(int timeout_ms);
    // The next frame whose tag is `tag`; frames with other tags are dropped.
    std::optional<GuiFrame> receive_tag(uint8_t tag, int timeout_ms);

    // One request (tag = code) and its reply; the reply's code and length are checked by the
    // caller. Nothing when no reply came in time.
    std::optional<GuiFrame> request(uint8_t code, const std::vector<uint8_t>& payload,
                                    int timeout_ms = 60000);
    // GUI_REQ_SEARCH_RESULT_QUERY: every reply up to and including the one whose more flag is
    // not 1 (or whose status is not 1).
    std::vector<GuiFrame> search_results(int timeout_ms = 60000);

    // True when the engine closed its end within `timeout_ms`.
    bool closed_by_engine(int timeout_ms);

private:
    plat::UniqueFd fd_;
};

} // namespace ztest
