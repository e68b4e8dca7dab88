// An engine stand-in on a real SOCK_SEQPACKET socket, for the pipe client's tests: serves one GUI
// at a time, keeps every message it receives, answers each well-formed request through a
// handler (whose messages may be malformed on purpose), sends messages nobody asked for, drops
// the GUI, goes away and comes back, or leaves a socket that refuses every connect (an engine
// busy with another GUI).
#pragma once

#include "joinable_thread.h"
#include "unique_fd.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zgui::fakes {

class FakeEngine {
public:
    using Bytes = std::vector<uint8_t>;
    // The whole messages to send back for one request (none: it goes unanswered).
    using Handler = std::function<std::vector<Bytes>(uint8_t tag, uint8_t code, const Bytes& payload)>;

    explicit FakeEngine(std::string path);
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    // One frame: tag, code, length, payload, the trailing zero.
    static Bytes Frame(uint8_t tag, uint8_t code, const Bytes& payload);

    // Starts listening and serving; false when the socket cannot be made.
    bool Start();
    // Goes away: the GUI's connection ends and the socket file is removed.
    void Stop();
    // Leaves a socket file that nobody listens on, as the engine does while it serves another GUI.
    void MakeBusy();

    // The default answers every request with its tag, code + 1 and status 1.
    void SetHandler(Handler handler);
    // Sends a message to the connected GUI; false when none is connected.
    bool Send(const Bytes& message);
    // Ends the GUI's connection; the engine listens on.
    void DropClient();
    bool WaitForClient(int timeout_ms);
    // Every message received since the start, whole and as received.
    std::vector<Bytes> Received() const;
    // Waits until at least `count` messages were received.
    bool WaitForReceived(size_t count, int timeout_ms) const;

    const std::string& path() const { return path_; }

private:
    void Run();
    void Serve(const Bytes& message);

    const std::string path_;
    plat::UniqueFd listen_fd_;
    plat::UniqueFd wake_;
    plat::JoinableThread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<plat::UniqueFd> client_;
    Handler handler_;
    std::vector<Bytes> received_;
};

} // namespace zgui::fakes
