// An engine stand-in on a real SOCK_SEQPACKET socket, for the pipe client's tests: tells each new
// connection whether it is served, as the engine does, serves one GUI at a time, keeps every
// message it receives, answers each well-formed request through a handler (whose messages may be
// malformed on purpose), sends messages nobody asked for, drops the GUI, goes away and comes
// back, answers every GUI that another one is served, or leaves the socket file of a killed
// engine.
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
    // From now on every new connection is told that another GUI is served, and closed.
    void MakeBusy();
    // Goes away as a killed engine does: the socket file stays, and nobody listens on it.
    void LeaveStaleSocket();
    // From now on new connections are accepted and told nothing.
    void MakeSilent();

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
    std::vector<plat::UniqueFd> unanswered_; // connections of a silent engine
    bool busy_ = false;
    bool silent_ = false;
    Handler handler_;
    std::vector<Bytes> received_;
};

} // namespace zgui::fakes
